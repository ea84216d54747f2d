// zenvorctl stats: what the bots of a trade.db earned, per day, bot or pair and per currency, from the
// rounds the store keeps. The file is opened read-only: never written, migrated or given a table.
#include <iostream>
#include <string>

#include <nlohmann/json.hpp>

#include "args.hpp"
#include "commands.hpp"
#include "common/clock.hpp"
#include "common/number_format.hpp"
#include "core/round_statistics.hpp"
#include "exceptions/exceptions.hpp"
#include "repository/history.hpp"

namespace zenvorctl {
namespace {

using json = nlohmann::ordered_json;
using zenvor::ProfitSum;

json sum_fields(json line, const ProfitSum& s) {
  line["currency"] = s.currency;
  line["profit"] = s.profit;
  line["rounds"] = s.rounds;
  line["won"] = s.won;
  line["lost"] = s.lost;
  return line;
}

json bot_json(const zenvor::BotFigures& f) {
  return {{"id", f.bot.id},
          {"name", f.bot.name},
          {"exchange", f.bot.exchange},
          {"pair", f.bot.pair()},
          {"strategy", std::string(zenvor::to_name(f.bot.strategy))},
          {"currency", f.sum.currency},
          {"profit", f.sum.profit},
          {"rounds", f.sum.rounds},
          {"won", f.sum.won},
          {"lost", f.sum.lost},
          {"average_round_duration_s", f.average_duration_s},
          {"open_amount", f.open.amount},
          {"open_cost", f.open.cost},
          {"max_drawdown", f.max_drawdown},
          {"max_drawdown_percent", f.max_drawdown_percent}};
}

json profit_lines(const zenvor::Statistics& s, const std::string& by) {
  json lines = json::array();
  if (by == "bot") {
    for (const auto& f : s.per_bot) {
      lines.push_back(sum_fields({{"bot", f.bot.id}, {"name", f.bot.name}}, f.sum));
    }
  } else {
    for (const ProfitSum& p : by == "day" ? s.per_day : s.per_pair)
      lines.push_back(sum_fields({{by, p.key}}, p));
  }
  return lines;
}

json report_json(const zenvor::Statistics& s, const std::string& by, std::optional<std::int64_t> since_ms) {
  json currencies = json::array();
  for (const ProfitSum& c : s.per_currency) currencies.push_back(sum_fields(json::object(), c));
  json open = json::array();
  for (const ProfitSum& o : s.open_capital) open.push_back({{"currency", o.currency}, {"cost", o.profit}});
  json bots = json::array();
  for (const auto& f : s.per_bot) bots.push_back(bot_json(f));
  return {{"since", since_ms ? json(zenvor::utc_iso_time(*since_ms)) : json(nullptr)},
          {"by", by},
          {"profit", profit_lines(s, by)},
          {"currencies", currencies},
          {"rounds", s.rounds},
          {"won", s.won},
          {"lost", s.lost},
          {"average_round_duration_s", s.average_duration_s},
          {"open_positions", open},
          {"bots", bots}};
}

void print_text(const json& r) {
  const std::string by = r["by"].get<std::string>();
  std::cout << (by == "day"   ? "DAY (UTC)"
                : by == "bot" ? "BOT"
                              : "PAIR")
            << "  CURRENCY  PROFIT  ROUNDS  WON  LOST\n";
  for (const auto& line : r["profit"]) {
    const std::string key = by == "bot" ? line["name"].get<std::string>() : line[by].get<std::string>();
    std::cout << key << "  " << line["currency"].get<std::string>() << "  "
              << zenvor::shortest_decimal(line["profit"].get<double>()) << "  " << line["rounds"] << "  "
              << line["won"] << "  " << line["lost"] << "\n";
  }
  for (const auto& c : r["currencies"]) {
    std::cout << "total " << c["currency"].get<std::string>() << ": "
              << zenvor::shortest_decimal(c["profit"].get<double>()) << "\n";
  }
  std::cout << "rounds won " << r["won"] << ", lost " << r["lost"] << ", average round "
            << zenvor::shortest_decimal(r["average_round_duration_s"].get<double>()) << " s\n";
  for (const auto& o : r["open_positions"]) {
    std::cout << "in open positions: " << zenvor::shortest_decimal(o["cost"].get<double>()) << " "
              << o["currency"].get<std::string>() << "\n";
  }
}

}  // namespace

int cmd_stats(const Words& words) {
  const Args args(words, {"db", "since", "by"}, {"json"});
  if (!args.positional().empty()) throw UsageError("unexpected argument '" + args.positional().front() + "'");
  const std::string by = args.get("by").value_or("day");
  if (by != "day" && by != "bot" && by != "pair")
    throw UsageError("--by takes day, bot or pair, not '" + by + "'");
  std::optional<std::int64_t> since_ms;
  if (const auto since = args.get("since")) since_ms = parse_date("since", *since);
  const std::filesystem::path path = store_file(args);

  zenvor::StatsPeriod period;
  if (since_ms) period.since_ms = *since_ms;
  zenvor::StatsInput input;
  try {
    const zenvor::History history = zenvor::History::open_file(path.string());
    if (!history.has_ledger()) {
      if (history.bots().empty())
        throw Failure(path.string() + " is not a store of bots: it has no table bots");
      std::cerr << path.string() << " keeps no round history (written by an older version): no figures\n";
    }
    input = zenvor::load_statistics_input(history, period.since_ms);
  } catch (const zenvor::OperationalException& e) {
    throw Failure(e.what());
  }
  const json report = report_json(zenvor::compute_statistics(input, period), by, since_ms);
  if (args.flag("json")) {
    std::cout << report.dump(-1, ' ', false, json::error_handler_t::replace) << "\n";
  } else {
    print_text(report);
  }
  return 0;
}

}  // namespace zenvorctl
