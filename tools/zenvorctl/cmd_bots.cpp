// zenvorctl bots: the bots of a trade.db with their settings, read through the store as the program
// opens it at start-up, from an in-memory copy (so an old file is migrated on the way there, and the
// file itself is never written).
#include <ctime>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "args.hpp"
#include "commands.hpp"
#include "common/number_format.hpp"
#include "exceptions/exceptions.hpp"
#include "repository/records.hpp"
#include "repository/sqlite_db.hpp"

namespace zenvorctl {
namespace {

using json = nlohmann::ordered_json;  // keys in column order
using zenvor::BotModel;
using zenvor::BotSettingsModel;

json optional_text(const std::optional<std::string>& v) {
  return v ? json(*v) : json(nullptr);
}

json settings_json(const BotSettingsModel& s) {
  const auto bot_id = s.bot_id.get();
  return {{"id", s.id.get()},
          {"bot_id", bot_id ? json(*bot_id) : json(nullptr)},
          {"open_orders", s.open_orders.get()},
          {"first_step", s.first_step.get()},
          {"order_step", s.order_step.get()},
          {"step_plus", s.step_plus.get()},
          {"martingale", s.martingale.get()},
          {"profit", s.profit.get()},
          {"reload", s.reload.get()},
          {"order_size", s.order_size.get()},
          {"interval", s.interval.get()},
          {"limit_in_percent", s.limit_in_percent.get()},
          {"balance_limit_p", s.balance_limit_p.get()},
          {"balance_limit_n", s.balance_limit_n.get()},
          {"filter1", optional_text(s.filter1.get())},
          {"filter2", optional_text(s.filter2.get())},
          {"filter3", optional_text(s.filter3.get())},
          {"filter4", optional_text(s.filter4.get())},
          {"filter5", optional_text(s.filter5.get())},
          {"filters_active", s.filters_active.get() ? 1 : 0},
          {"stop_loss", s.stop_loss.get()},
          {"trailing_stop_loss", s.trailing_stop_loss.get() ? 1 : 0},
          {"stop_loss_then", s.stop_loss_then.get()},
          {"trailing_profit", s.trailing_profit.get()},
          {"cooldown", s.cooldown.get()},
          {"max_rounds", s.max_rounds.get()},
          {"round_timeout", s.round_timeout.get()},
          {"start_price_min", s.start_price_min.get()},
          {"start_price_max", s.start_price_max.get()}};
}

json bot_json(BotModel& bot) {
  const auto settings = bot.settings();
  return {{"id", bot.id.get()},
          {"exchange_name", bot.exchange_name},
          {"base_currency", bot.base_currency},
          {"stake_currency", bot.stake_currency},
          {"strategy", bot.strategy ? json(std::string(zenvor::to_name(*bot.strategy))) : json(nullptr)},
          {"state", std::string(zenvor::to_name(bot.state.get()))},
          {"profit", bot.profit.get()},
          {"last_activity", bot.last_activity.get()},
          {"settings", settings ? settings_json(*settings) : json(nullptr)}};
}

// Stored text as the terminal may show it: control characters (C0, DEL and the two-byte C1 ones) are
// written as \xNN, so that no stored name can move the cursor or retitle the terminal.
std::string printable(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    const bool c1 =
        c == 0xC2 && i + 1 < text.size() && (static_cast<unsigned char>(text[i + 1]) & 0xE0) == 0x80;
    if (c < 0x20 || c == 0x7F || c1) {
      const unsigned char shown = c1 ? static_cast<unsigned char>(text[++i]) : c;
      static const char kHex[] = "0123456789abcdef";
      out += "\\x";
      out += kHex[shown >> 4];
      out += kHex[shown & 0xF];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

// Numeric columns holding something other than a number (text, a blob, null) are read as 0; each is
// named on stderr so that the listing does not pass it off as a stored 0.
void warn_not_numbers(zenvor::db::Connection& file) {
  struct Table {
    const char* name;
    std::vector<const char*> columns;
  };
  const Table tables[] = {
      {"bots", {"profit", "last_activity"}},
      {"bot_settings",
       {"open_orders", "first_step", "order_step", "step_plus", "martingale", "profit", "reload",
        "order_size", "interval", "limit_in_percent", "balance_limit_p", "balance_limit_n"}},
  };
  for (const auto& t : tables) {
    for (const char* column : t.columns) {
      // Names from the fixed list above only; values are quoted and cut by SQLite itself.
      const std::string sql = std::string("SELECT id, substr(quote(") + column + "), 1, 40) FROM " + t.name +
                              " WHERE typeof(" + column + ") NOT IN ('integer', 'real') ORDER BY id";
      std::vector<std::vector<zenvor::DbValue>> rows;
      try {
        rows = file.query(sql);
      } catch (const zenvor::OperationalException&) {
        continue;  // an old file without the column: the migration adds it with its default
      }
      for (const auto& row : rows) {
        zenvor::RowReader r(row);
        const std::int64_t id = r.integer();
        std::cerr << "warning: " << t.name << " row " << id << ", column " << column << ": "
                  << printable(r.text()) << " is not a number; shown as 0\n";
      }
    }
  }
}

std::string utc_time(std::int64_t seconds) {
  const std::time_t t = static_cast<std::time_t>(seconds);
  std::tm tm{};
  char text[32];
  if (!gmtime_r(&t, &tm) || !std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &tm))
    return std::to_string(seconds);
  return text;
}

// "name value" pairs of the settings, in column order, for the readable listing.
std::string settings_line(const json& s) {
  if (s.is_null()) return "no settings";
  std::string line;
  for (const auto& [name, value] : s.items()) {
    if (name == "id" || name == "bot_id" || value.is_null()) continue;
    std::string text = value.is_number_float() ? zenvor::shortest_decimal(value.get<double>())
                       : value.is_string()     ? value.get<std::string>()
                                               : value.dump();
    line += (line.empty() ? "" : ", ") + name + " " + text;
  }
  return line;
}

void print_table(const json& bots, const std::filesystem::path& path) {
  if (bots.empty()) {
    std::cout << "No bots in " << path.string() << "\n";
    return;
  }
  std::vector<std::vector<std::string>> rows{
      {"ID", "EXCHANGE", "PAIR", "STRATEGY", "STATE", "PROFIT", "LAST ACTIVITY (UTC)"}};
  for (const auto& b : bots) {
    rows.push_back(
        {std::to_string(b["id"].get<std::int64_t>()), printable(b["exchange_name"].get<std::string>()),
         printable(b["base_currency"].get<std::string>() + "/" + b["stake_currency"].get<std::string>()),
         b["strategy"].is_null() ? "-" : b["strategy"].get<std::string>(), b["state"].get<std::string>(),
         zenvor::shortest_decimal(b["profit"].get<double>()),
         utc_time(b["last_activity"].get<std::int64_t>())});
  }
  std::vector<std::size_t> width(rows[0].size(), 0);
  for (const auto& r : rows)
    for (std::size_t i = 0; i < r.size(); ++i) width[i] = std::max(width[i], r[i].size());
  for (std::size_t n = 0; n < rows.size(); ++n) {
    std::string line;
    for (std::size_t i = 0; i < rows[n].size(); ++i) {
      line += rows[n][i];
      if (i + 1 < rows[n].size()) line += std::string(width[i] - rows[n][i].size() + 2, ' ');
    }
    std::cout << line << "\n";
    if (n > 0) std::cout << "    settings: " << printable(settings_line(bots[n - 1]["settings"])) << "\n";
  }
}

}  // namespace

int cmd_bots(const Words& words) {
  const Args args(words, {"db"}, {"json"});
  if (!args.positional().empty()) throw UsageError("unexpected argument '" + args.positional().front() + "'");
  const std::filesystem::path path = store_file(args);

  // Opening creates the store's tables in a database that lacks them; this command only reads, so a
  // SQLite file of some other program is refused as it is.
  std::int64_t bots_tables = 0;
  try {
    zenvor::db::Connection probe(path.string(), zenvor::db::Connection::Mode::read_only);
    const auto rows =
        probe.query("SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = 'bots'");
    bots_tables = zenvor::RowReader(rows.at(0)).integer();
    if (bots_tables != 0) warn_not_numbers(probe);
  } catch (const zenvor::OperationalException& e) {
    throw Failure("Cannot open the database file '" + path.string() + "': " + e.what());
  }
  if (bots_tables == 0) throw Failure(path.string() + " is not a store of bots: it has no table bots");

  const auto store = zenvor::init_db_copy(path.string());
  json bots = json::array();
  for (const auto& bot : BotModel::get_all(*store)) bots.push_back(bot_json(*bot));

  if (args.flag("json")) {
    // Stored text that is not UTF-8 (a blob) is shown with replacement characters rather than refused.
    std::cout << json{{"bots", bots}}.dump(-1, ' ', false, json::error_handler_t::replace) << "\n";
  } else {
    print_table(bots, path);
  }
  return 0;
}

}  // namespace zenvorctl
