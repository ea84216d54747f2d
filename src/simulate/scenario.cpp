#include "simulate/scenario.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <fstream>
#include <functional>
#include <limits>
#include <set>

#include "core/currency_code.hpp"
#include "core/setting_ranges.hpp"
#include "exchange/exchanges.hpp"
#include "repository/records.hpp"

namespace zenvor {
namespace {

using nlohmann::json;

// Candle times from this value on are taken for real dates (1973 onwards), not scenario offsets.
constexpr std::int64_t kHistoryMs = 100'000'000'000;

[[noreturn]] void bad(const std::string& field, const std::string& why) {
  throw ScenarioError("scenario field \"" + field + "\": " + why);
}

std::string at(const std::string& base, std::size_t i) {
  return base + "[" + std::to_string(i) + "]";
}

void only_keys(const json& obj, const std::set<std::string>& allowed, const std::string& field) {
  for (const auto& [key, _] : obj.items()) {
    if (!allowed.count(key)) bad(field.empty() ? key : field + "." + key, "unknown field");
  }
}

double number(const json& j, const std::string& field) {
  if (!j.is_number()) bad(field, "a number is expected");
  const double v = j.get<double>();
  if (!std::isfinite(v)) bad(field, "a finite number is expected");
  return v;
}

std::int64_t whole(const json& j, const std::string& field) {
  const double v = number(j, field);
  if (v != std::floor(v) || std::fabs(v) > 9e15) bad(field, "a whole number is expected");
  return j.is_number_integer() ? j.get<std::int64_t>() : static_cast<std::int64_t>(v);
}

std::string text(const json& j, const std::string& field) {
  if (!j.is_string()) bad(field, "a text is expected");
  return j.get<std::string>();
}

bool flag(const json& j, const std::string& field) {
  if (j.is_boolean()) return j.get<bool>();
  if (j.is_number_integer() && (j.get<std::int64_t>() == 0 || j.get<std::int64_t>() == 1))
    return j.get<std::int64_t>() == 1;
  bad(field, "true or false is expected");
}

const json& required(const json& obj, const char* key, const std::string& field) {
  if (!obj.contains(key) || obj.at(key).is_null()) bad(field + "." + key, "is required");
  return obj.at(key);
}

// Bounds a replay finishes within: a month of one bot replays in about 2 s (docs/PERFORMANCE.md), so
// the most, a hundred bots over a year, takes well under an hour; 9e15 ms would take millennia.
constexpr std::int64_t kMaxScenarioMs = 366LL * 24 * 3600 * 1000;
constexpr std::size_t kMaxScenarioBots = 100;

// No real scenario nests deeper than a few levels (a fault list in an array in the object).
constexpr int kMaxScenarioDepth = 32;

// Deepest nesting of arrays and objects, walked without recursion so that no input can exhaust the
// stack. Stops counting once past the limit.
int nesting_depth(const json& root) {
  std::vector<std::pair<const json*, int>> todo{{&root, 1}};
  int deepest = 0;
  while (!todo.empty()) {
    const auto [node, level] = todo.back();
    todo.pop_back();
    if (!node->is_structured()) continue;
    deepest = std::max(deepest, level);
    if (deepest > kMaxScenarioDepth) break;
    for (const json& child : *node) todo.emplace_back(&child, level + 1);
  }
  return deepest;
}

// --- application settings -----------------------------------------------------------------

std::map<std::string, std::string> app_settings(const json& j) {
  std::map<std::string, std::string> out;
  if (j.is_null()) return out;
  if (!j.is_object()) bad("settings", "an object is expected");
  for (const auto& [name, value] : j.items()) {
    const std::string field = "settings." + name;
    if (name == "send_profit" || name == "full_log") {
      out[name] = flag(value, field) ? "True" : "False";
    } else if (name == "time_last_profit") {
      const std::int64_t v = whole(value, field);
      if (v < 0 || v > std::numeric_limits<int>::max()) bad(field, "a whole number of minutes is expected");
      out[name] = std::to_string(v);
    } else if (name == "service_url") {
      out[name] = text(value, field);
    } else {
      bad(field, "unknown setting (send_profit, full_log, time_last_profit or service_url)");
    }
  }
  return out;
}

// --- events -------------------------------------------------------------------------------

const std::map<std::string, std::set<std::string>>& event_fields() {
  static const std::map<std::string, std::set<std::string>> kFields{
      {"start", {"bot"}},
      {"stop", {"bot"}},
      {"resume", {"bot"}},
      {"forced_stop", {"bot"}},
      {"extra_stop", {"bot"}},
      {"reset_profit", {"bot"}},
      {"set", {"bot", "settings"}},
      {"restart", {"down_ms"}},
      {"deposit", {"currency", "amount"}},
      {"withdraw", {"currency", "amount"}},
      {"place_order", {"pair", "side", "type", "amount", "price"}},
      {"cancel_order", {"id"}},
      {"fill", {"id", "amount"}},
      {"stream_down", {"down_ms"}},
  };
  return kFields;
}

void check_bot_settings(const json& j, const std::string& field) {
  if (!j.is_object()) bad(field, "an object of bot_settings columns is expected");
  BotSettingsModel scratch;
  for (const auto& [column, value] : j.items())
    apply_bot_setting(scratch, column, value, field + "." + column);
  if (auto error = check_start_band(scratch.start_price_min, scratch.start_price_max)) bad(field, *error);
}

ScenarioEvent event_of(const json& j, std::size_t i, const Scenario& s) {
  const std::string field = at("events", i);
  if (!j.is_object()) bad(field, "an object is expected");
  ScenarioEvent e;
  e.index = i;
  e.at_ms = whole(required(j, "at_ms", field), field + ".at_ms");
  if (e.at_ms < 0) bad(field + ".at_ms", "must not be negative");
  if (e.at_ms > s.until_ms)
    bad(field + ".at_ms", "comes after until_ms (" + std::to_string(s.until_ms) + ")");
  e.action = text(required(j, "action", field), field + ".action");
  auto fields = event_fields().find(e.action);
  if (fields == event_fields().end()) bad(field + ".action", "unknown action \"" + e.action + "\"");
  std::set<std::string> allowed = fields->second;
  allowed.insert({"at_ms", "action"});
  only_keys(j, allowed, field);

  if (fields->second.count("bot")) {
    const std::int64_t bot = whole(required(j, "bot", field), field + ".bot");
    if (bot < 0 || bot >= static_cast<std::int64_t>(s.bots.size()))
      bad(field + ".bot", "no bot with this index (the scenario has " + std::to_string(s.bots.size()) + ")");
    e.bot = static_cast<int>(bot);
  }
  if (e.action == "extra_stop" && s.bots[static_cast<std::size_t>(e.bot)].strategy != Strategies::LONG) {
    bad(field + ".action", "\"Sell all and stop\" is offered for long bots only");
  }
  if (e.action == "set") {
    e.settings = required(j, "settings", field);
    check_bot_settings(e.settings, field + ".settings");
  }
  if (e.action == "stream_down") required(j, "down_ms", field);
  if ((e.action == "restart" || e.action == "stream_down") && j.contains("down_ms")) {
    e.down_ms = whole(j["down_ms"], field + ".down_ms");
    if (e.down_ms < 0) bad(field + ".down_ms", "must not be negative");
    if (e.action == "restart" && e.at_ms + e.down_ms > s.until_ms)
      bad(field + ".down_ms", "the program would still be down at until_ms");
  }
  if (e.action == "deposit" || e.action == "withdraw" || e.action == "place_order" || e.action == "fill") {
    e.amount = number(required(j, "amount", field), field + ".amount");
    if (!(e.amount > 0.0)) bad(field + ".amount", "must be above 0");
  }
  if (e.action == "deposit" || e.action == "withdraw") {
    e.currency = text(required(j, "currency", field), field + ".currency");
    if (!is_currency_code(e.currency)) bad(field + ".currency", "a currency code is expected");
  }
  if (e.action == "place_order") {
    e.pair = text(required(j, "pair", field), field + ".pair");
    if (!s.market.markets.count(e.pair)) bad(field + ".pair", "not one of the scenario's markets");
    if (!s.market.prices.count(e.pair) && !s.market.candles.count(e.pair))
      bad(field + ".pair", "the pair has no price path or candles");
    e.side = text(required(j, "side", field), field + ".side");
    if (e.side != "buy" && e.side != "sell") bad(field + ".side", "\"buy\" or \"sell\" is expected");
    e.type = j.contains("type") ? text(j["type"], field + ".type") : "limit";
    if (e.type != "limit" && e.type != "market") bad(field + ".type", "\"limit\" or \"market\" is expected");
    if (e.type == "limit") {
      e.price = number(required(j, "price", field), field + ".price");
      if (!(*e.price > 0.0)) bad(field + ".price", "must be above 0");
    } else if (j.contains("price")) {
      bad(field + ".price", "a market order takes no price");
    }
  }
  if (e.action == "cancel_order" || e.action == "fill") {
    const json& id = required(j, "id", field);
    if (id.is_string()) {
      e.order_id = id.get<std::string>();
    } else {
      e.order_id = std::to_string(whole(id, field + ".id"));
    }
  }
  return e;
}

// --- times --------------------------------------------------------------------------------

std::int64_t candle_length(const std::vector<Candle>& candles) {
  std::vector<std::int64_t> times;
  times.reserve(candles.size());
  for (const Candle& c : candles) times.push_back(c.time_ms);
  std::sort(times.begin(), times.end());
  std::int64_t best = 0;
  for (std::size_t i = 1; i < times.size(); ++i) {
    const std::int64_t d = times[i] - times[i - 1];
    if (d > 0 && (best == 0 || d < best)) best = d;
  }
  return best > 0 ? best : 60'000;
}

// Puts the paths and candles on the virtual clock and returns the scenario time where the data end.
std::int64_t place_on_clock(Scenario& s) {
  std::optional<std::int64_t> history;
  for (const auto& [pair, candles] : s.market.candles) {
    for (const Candle& c : candles) {
      if (c.time_ms >= kHistoryMs) history = std::min(history.value_or(c.time_ms), c.time_ms);
    }
  }
  s.epoch_ms = history.value_or(kScenarioEpochMs);
  std::int64_t end = 0;
  for (auto& [pair, path] : s.market.prices) {
    for (PricePoint& p : path) {
      end = std::max(end, p.time_ms);
      p.time_ms += s.epoch_ms;
    }
  }
  for (auto& [pair, candles] : s.market.candles) {
    if (candles.empty()) continue;
    const bool dated =
        std::any_of(candles.begin(), candles.end(), [](const Candle& c) { return c.time_ms >= kHistoryMs; });
    const std::int64_t length = candle_length(candles);
    for (Candle& c : candles) {
      if (!dated) c.time_ms += s.epoch_ms;
      end = std::max(end, c.time_ms + length - s.epoch_ms);
    }
  }
  return end;
}

}  // namespace

void apply_bot_setting(BotSettingsModel& s, const std::string& column, const json& value,
                       const std::string& field) {
  using Real = Shared<double> BotSettingsModel::*;
  static const std::map<std::string, Real> kReals{
      {"first_step", &BotSettingsModel::first_step},
      {"order_step", &BotSettingsModel::order_step},
      {"step_plus", &BotSettingsModel::step_plus},
      {"martingale", &BotSettingsModel::martingale},
      {"profit", &BotSettingsModel::profit},
      {"reload", &BotSettingsModel::reload},
      {"order_size", &BotSettingsModel::order_size},
      {"interval", &BotSettingsModel::interval},
      {"balance_limit_p", &BotSettingsModel::balance_limit_p},
      {"balance_limit_n", &BotSettingsModel::balance_limit_n},
      {"stop_loss", &BotSettingsModel::stop_loss},
      {"trailing_profit", &BotSettingsModel::trailing_profit},
      {"cooldown", &BotSettingsModel::cooldown},
      {"round_timeout", &BotSettingsModel::round_timeout},
      {"start_price_min", &BotSettingsModel::start_price_min},
      {"start_price_max", &BotSettingsModel::start_price_max},
  };
  using Filter = Shared<std::optional<std::string>> BotSettingsModel::*;
  static const std::map<std::string, Filter> kFilters{
      {"filter1", &BotSettingsModel::filter1}, {"filter2", &BotSettingsModel::filter2},
      {"filter3", &BotSettingsModel::filter3}, {"filter4", &BotSettingsModel::filter4},
      {"filter5", &BotSettingsModel::filter5},
  };
  if (auto it = kReals.find(column); it != kReals.end()) {
    const double v = number(value, field);
    if (auto error = check_setting(column, v)) bad(field, *error);
    (s.*(it->second)) = v;
  } else if (auto f = kFilters.find(column); f != kFilters.end()) {
    if (value.is_null()) {
      (s.*(f->second)) = std::nullopt;
    } else {
      (s.*(f->second)) = text(value, field);
    }
  } else if (column == "open_orders" || column == "max_rounds") {
    const std::int64_t v = whole(value, field);
    if (auto error = check_setting(column, static_cast<double>(v))) bad(field, *error);
    (column == "open_orders" ? s.open_orders : s.max_rounds) = static_cast<int>(v);
  } else if (column == "trailing_stop_loss") {
    s.trailing_stop_loss = flag(value, field);
  } else if (column == "stop_loss_then") {
    const std::string then = text(value, field);
    if (then != "stop" && then != "continue") bad(field, "must be \"stop\" or \"continue\"");
    s.stop_loss_then = then;
  } else if (column == "limit_in_percent") {
    s.limit_in_percent = flag(value, field) ? 1 : 0;
  } else if (column == "filters_active") {
    s.filters_active = flag(value, field);
  } else {
    bad(field, "not a column of bot_settings");
  }
}

Scenario parse_scenario(const json& input, const std::filesystem::path& base_dir,
                        const std::map<std::string, std::filesystem::path>& candle_files) {
  if (!input.is_object()) throw ScenarioError("a scenario is a JSON object");
  if (nesting_depth(input) > kMaxScenarioDepth)
    throw ScenarioError("nested deeper than " + std::to_string(kMaxScenarioDepth) + " levels");
  only_keys(
      input,
      {"seed", "until_ms", "exchange", "markets", "balances", "prices", "candles", "weight_limit_per_minute",
       "stream", "stream_latency_ms", "faults", "settings", "bots", "events"},
      "");
  // A copy only when candle files change the market data.
  json patched;
  if (!candle_files.empty()) patched = input;
  const json& j = candle_files.empty() ? input : patched;
  for (const auto& [named, file] : candle_files) {
    json& p = patched;
    std::string pair = named;
    if (pair.empty()) {
      // No pair named: the scenario's only market.
      if (!p.contains("markets") || !p["markets"].is_object() || p["markets"].size() != 1)
        throw ScenarioError("--candles: the scenario has not exactly one market; write --candles PAIR=FILE");
      pair = p["markets"].begin().key();
    }
    if (!p.contains("markets") || !p["markets"].is_object() || !p["markets"].contains(pair))
      throw ScenarioError("--candles: " + pair + " is not one of the scenario's markets");
    if (p.contains("prices") && p["prices"].is_object()) p["prices"].erase(pair);
    if (p.contains("candles") && !p["candles"].is_object()) p["candles"] = json::object();
    p["candles"][pair] = std::filesystem::absolute(file).string();
  }

  Scenario s;
  try {
    s.market = SimConfig::from_json(j, base_dir);
  } catch (const std::invalid_argument& e) {
    throw ScenarioError(e.what());
  } catch (const json::exception& e) {
    throw ScenarioError(std::string("a value of the wrong kind in the market data: ") + e.what());
  }
  const auto& names = Exchanges::available();
  if (std::find(names.begin(), names.end(), s.market.exchange_id) == names.end())
    bad("exchange", "unknown exchange \"" + s.market.exchange_id + "\"");
  if (s.market.markets.empty()) bad("markets", "at least one market is needed");
  for (const auto& [pair, _] : s.market.markets) {
    const auto slash = pair.find('/');
    if (!is_currency_code(pair.substr(0, slash)) || !is_currency_code(pair.substr(slash + 1)))
      bad("markets." + pair, "a pair is two currency codes (letters and digits) joined by \"/\"");
  }
  if (s.market.weight_limit_per_minute <= 0) bad("weight_limit_per_minute", "must be above 0");
  for (const auto& [pair, _] : s.market.prices) {
    if (!s.market.markets.count(pair)) bad("prices." + pair, "not one of the scenario's markets");
  }
  for (const auto& [pair, _] : s.market.candles) {
    if (!s.market.markets.count(pair)) bad("candles." + pair, "not one of the scenario's markets");
  }
  if (j.contains("seed")) s.seed = whole(j["seed"], "seed");

  const std::int64_t data_end = place_on_clock(s);
  if (j.contains("until_ms")) {
    s.until_ms = whole(j["until_ms"], "until_ms");
    if (s.until_ms <= 0) bad("until_ms", "must be above 0");
  } else {
    s.until_ms = data_end;
    if (s.until_ms <= 0) bad("until_ms", "is required when no price path or candles set the end");
  }
  if (s.until_ms > kMaxScenarioMs)
    bad("until_ms", "a replay covers at most 366 days (" + std::to_string(kMaxScenarioMs) + " ms)");
  s.settings = app_settings(j.value("settings", json()));

  const json bots = j.value("bots", json::array());
  if (!bots.is_array()) bad("bots", "an array is expected");
  if (bots.size() > kMaxScenarioBots)
    bad("bots", "a replay runs at most " + std::to_string(kMaxScenarioBots) + " bots");
  for (std::size_t i = 0; i < bots.size(); ++i) {
    const std::string field = at("bots", i);
    const json& b = bots[i];
    if (!b.is_object()) bad(field, "an object is expected");
    only_keys(b, {"pair", "strategy", "settings"}, field);
    ScenarioBot bot;
    bot.pair = text(required(b, "pair", field), field + ".pair");
    if (!s.market.markets.count(bot.pair)) bad(field + ".pair", "not one of the scenario's markets");
    if (!s.market.prices.count(bot.pair) && !s.market.candles.count(bot.pair))
      bad(field + ".pair", "the pair has no price path or candles");
    if (b.contains("strategy")) {
      const auto strategy = strategy_from_name(text(b["strategy"], field + ".strategy"));
      if (!strategy) bad(field + ".strategy", "\"LONG\" or \"SHORT\" is expected");
      bot.strategy = *strategy;
    }
    if (b.contains("settings")) {
      bot.settings = b["settings"];
      check_bot_settings(bot.settings, field + ".settings");
    }
    s.bots.push_back(std::move(bot));
  }

  const json events = j.value("events", json::array());
  if (!events.is_array()) bad("events", "an array is expected");
  for (std::size_t i = 0; i < events.size(); ++i) s.events.push_back(event_of(events[i], i, s));
  std::stable_sort(s.events.begin(), s.events.end(),
                   [](const ScenarioEvent& a, const ScenarioEvent& b) { return a.at_ms < b.at_ms; });
  return s;
}

Scenario load_scenario(const std::filesystem::path& file,
                       const std::map<std::string, std::filesystem::path>& candle_files) {
  const std::string shown = file.string();
  std::error_code ec;
  if (!std::filesystem::is_regular_file(file, ec)) {
    throw ScenarioError(shown +
                        (std::filesystem::exists(file, ec) ? ": not a regular file" : ": cannot be read"));
  }
  std::ifstream in(file, std::ios::binary);
  if (!in) throw ScenarioError(shown + ": cannot be read");
  json j;
  try {
    // Refused while reading, before a hostile file builds its whole tree.
    const json::parser_callback_t depth = [](int level, json::parse_event_t, const json&) {
      if (level > kMaxScenarioDepth)
        throw ScenarioError("nested deeper than " + std::to_string(kMaxScenarioDepth) + " levels");
      return true;
    };
    j = json::parse(in, depth);
  } catch (const ScenarioError& e) {
    throw ScenarioError(shown + ": " + e.what());
  } catch (const json::exception& e) {
    // Syntax errors, and numbers too large for a double ("1e400").
    throw ScenarioError(shown + ": not valid JSON: " + e.what());
  }
  try {
    return parse_scenario(j, file.parent_path(), candle_files);
  } catch (const ScenarioError& e) {
    throw ScenarioError(shown + ": " + e.what());
  }
}

}  // namespace zenvor
