// zenvorctl history: the rounds of a trade.db's bots, newest first, with their orders, read from the
// file opened read-only (never migrated, never given a table). A store from before the rounds were
// kept reads as an empty history.
#include <cstdio>
#include <ctime>
#include <iostream>
#include <map>
#include <string>

#include <nlohmann/json.hpp>

#include "args.hpp"
#include "commands.hpp"
#include "exceptions/exceptions.hpp"
#include "repository/history.hpp"
#include "repository/history_format.hpp"

namespace zenvorctl {
namespace {

using json = nlohmann::ordered_json;
using zenvor::Fields;
using zenvor::History;
using zenvor::HistoryBot;

// "2023-11-14", "2023-11-14T08:30", "2023-11-14T08:30:15" (a space for the T and a trailing Z
// allowed), in UTC. A date alone given as --until takes in the whole of that day.
std::int64_t parse_date(const std::string& name, const std::string& text) {
  int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
  int used = 0;
  bool ok = false;
  bool date_only = false;
  if (std::sscanf(text.c_str(), "%4d-%2d-%2d%n", &y, &mo, &d, &used) == 3 && used == 10) {
    const std::string rest = text.substr(10);
    if (rest.empty()) {
      ok = date_only = true;
    } else if (rest[0] == 'T' || rest[0] == ' ') {
      int n = 0;
      std::string tail;
      if (std::sscanf(rest.c_str() + 1, "%2d:%2d:%2d%n", &h, &mi, &s, &n) == 3 && n == 8) {
        tail = rest.substr(9);
      } else if (std::sscanf(rest.c_str() + 1, "%2d:%2d%n", &h, &mi, &n) == 2 && n == 5) {
        tail = rest.substr(6);
      } else {
        tail = "bad";
      }
      ok = tail.empty() || tail == "Z";
    }
  }
  std::tm tm{};
  tm.tm_year = y - 1900;
  tm.tm_mon = mo - 1;
  tm.tm_mday = d;
  tm.tm_hour = h;
  tm.tm_min = mi;
  tm.tm_sec = s;
  const std::time_t t = ok ? timegm(&tm) : static_cast<std::time_t>(-1);
  // timegm moves 2023-02-30 to March: a date that does not exist comes back changed.
  ok = ok && y >= 1970 && tm.tm_year == y - 1900 && tm.tm_mon == mo - 1 && tm.tm_mday == d &&
       tm.tm_hour == h && tm.tm_min == mi && tm.tm_sec == s;
  if (!ok) {
    throw UsageError("--" + name + " " + text + ": not a date (YYYY-MM-DD or YYYY-MM-DDTHH:MM[:SS], UTC)");
  }
  std::int64_t ms = static_cast<std::int64_t>(t) * 1000;
  if (date_only && name == "until") ms += 24 * 3600 * 1000;
  return ms;
}

json to_json(const Fields& fields) {
  json out = json::object();
  for (const auto& [name, value] : fields) {
    if (const auto* i = std::get_if<std::int64_t>(&value)) {
      out[name] = *i;
    } else if (const auto* d = std::get_if<double>(&value)) {
      out[name] = *d;
    } else if (const auto* s = std::get_if<std::string>(&value)) {
      out[name] = *s;
    } else {
      out[name] = nullptr;
    }
  }
  return out;
}

}  // namespace

int run_history(const Words& words, std::ostream& out, std::ostream& err) {
  const Args args(words, {"db", "bot", "since", "until"}, {"json", "csv", "orders"});
  if (!args.positional().empty()) throw UsageError("unexpected argument '" + args.positional().front() + "'");
  if (args.flag("json") == args.flag("csv")) throw UsageError("give one of --json and --csv");
  if (args.flag("orders") && !args.flag("csv")) throw UsageError("--orders goes with --csv");
  zenvor::HistoryFilter filter;
  filter.bot_id = args.whole("bot", 1, INT64_MAX);
  if (const auto since = args.get("since")) filter.since_ms = parse_date("since", *since);
  if (const auto until = args.get("until")) filter.until_ms = parse_date("until", *until);
  if (filter.since_ms && filter.until_ms && *filter.since_ms >= *filter.until_ms)
    throw UsageError("--since must come before --until");
  const std::filesystem::path path = store_file(args);

  std::optional<History> opened;
  try {
    opened = History::open_file(path.string());
  } catch (const zenvor::OperationalException& e) {
    throw Failure(e.what());
  }
  const History& history = *opened;
  std::map<std::int64_t, HistoryBot> bots;
  std::vector<zenvor::HistoryRound> rounds;
  try {
    for (auto& b : history.bots()) bots.emplace(b.id, std::move(b));
    const bool ledger = history.has_ledger();
    if (!ledger && bots.empty())
      throw Failure(path.string() + " is not a store of bots: it has no table bots");
    // A deleted bot's rounds stay in the store, so a bot is known by its rounds too.
    if (filter.bot_id && !bots.count(*filter.bot_id) &&
        history.count_rounds({filter.bot_id, std::nullopt, std::nullopt}) == 0) {
      throw Failure("no bot " + std::to_string(*filter.bot_id) + " in " + path.string());
    }
    if (!ledger) {
      err << "zenvorctl history: " << path.string()
          << " was written before rounds were kept: the history is empty\n";
    }
    rounds = history.rounds(filter);
  } catch (const zenvor::OperationalException& e) {
    throw Failure("Cannot read the database file '" + path.string() + "': " + e.what());
  }
  const auto bot_of = [&](std::int64_t id) {
    const auto it = bots.find(id);
    return it != bots.end() ? it->second : HistoryBot{};
  };

  if (args.flag("json")) {
    json list = json::array();
    for (const auto& r : rounds) {
      json row = to_json(zenvor::round_fields(bot_of(r.round.bot_id), r));
      json orders = json::array();
      for (const auto& o : history.orders_of_round(r.round.id))
        orders.push_back(to_json(order_fields(r.round, o)));
      row["orders"] = std::move(orders);
      list.push_back(std::move(row));
    }
    out << json{{"rounds", list}}.dump(2, ' ', false, json::error_handler_t::replace) << "\n";
  } else if (args.flag("orders")) {
    zenvor::write_orders_csv(out, history, rounds);
  } else {
    zenvor::write_rounds_csv(out, rounds, bot_of);
  }
  out << std::flush;
  return 0;
}

int cmd_history(const Words& words) {
  return run_history(words, std::cout, std::cerr);
}

}  // namespace zenvorctl
