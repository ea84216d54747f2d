#include "repository/history_format.hpp"

#include <array>
#include <cstdio>
#include <ctime>
#include <ostream>

#include "common/number_format.hpp"

namespace zenvor {

namespace {

constexpr std::array<std::pair<std::string_view, const char*>, 13> kEndTexts{{
    {"take_profit", "Take profit"},
    {"trailing_take_profit", "Trailing take profit"},
    {"stop_loss", "Stop loss"},
    {"timeout", "Timeout"},
    {"reload", "Reload"},
    {"stopped", "Stopped"},
    {"forced_stop", "Forced stop"},
    {"extra_stop", "Sell all"},
    {"nothing_recovered", "Recovered: nothing held"},
    {"resumed_take_profit_closed", "Recovered: take profit filled"},
    {"error", "Error"},
    {"running", "Running"},
    {"", "Running"},
}};

DbValue time_or_null(std::int64_t ms) {
  return ms == 0 ? DbValue{} : DbValue(iso_utc(ms));
}

}  // namespace

std::string iso_utc(std::int64_t ms) {
  std::int64_t seconds = ms / 1000;
  std::int64_t rest = ms % 1000;
  if (rest < 0) {
    rest += 1000;
    --seconds;
  }
  const std::time_t t = static_cast<std::time_t>(seconds);
  std::tm tm{};
  char text[40];
  if (!gmtime_r(&t, &tm) || !std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &tm))
    return std::to_string(ms);
  char out[48];
  std::snprintf(out, sizeof out, "%s.%03dZ", text, static_cast<int>(rest));
  return out;
}

bool is_short(const HistoryBot& bot) {
  return bot.strategy == "SHORT";
}

std::string profit_currency(const HistoryBot& bot) {
  return is_short(bot) ? bot.base_currency : bot.stake_currency;
}

double profit_in_quote(const HistoryBot& bot, const RoundModel& round) {
  return is_short(bot) ? round.profit * round.end_price : round.profit;
}

std::string end_reason_text(std::string_view end_reason) {
  for (const auto& [name, text] : kEndTexts) {
    if (name == end_reason) return text;
  }
  return std::string(end_reason);
}

Fields round_fields(const HistoryBot& bot, const HistoryRound& h) {
  const RoundModel& r = h.round;
  const bool ended = r.end_at_ms != 0;
  return {
      {"bot_id", r.bot_id},
      {"pair", bot.base_currency + "/" + bot.stake_currency},
      {"strategy", bot.strategy},
      {"round", std::int64_t{r.round}},
      {"start", time_or_null(r.start_at_ms)},
      {"end", time_or_null(r.end_at_ms)},
      {"duration_s", ended ? DbValue(static_cast<double>(r.end_at_ms - r.start_at_ms) / 1000.0) : DbValue{}},
      {"end_reason", ended ? r.end_reason : std::string("running")},
      {"levels_filled", std::int64_t{h.levels_filled}},
      {"bought_amount", r.bought_amount},
      {"bought_cost", r.bought_cost},
      {"sold_amount", r.sold_amount},
      {"sold_proceeds", r.sold_proceeds},
      {"fee_base", r.fee_base},
      {"fee_quote", r.fee_quote},
      {"profit", r.profit},
      {"profit_currency", profit_currency(bot)},
      {"end_price", ended ? DbValue(r.end_price) : DbValue{}},
      {"profit_quote", ended ? DbValue(profit_in_quote(bot, r)) : DbValue{}},
      {"carried_amount", r.carried_amount},
      {"carried_cost", r.carried_cost},
      {"released_amount", r.released_amount},
      {"released_cost", r.released_cost},
  };
}

Fields order_fields(const RoundModel& round, const LedgerOrder& o) {
  return {
      {"bot_id", o.bot_id},
      {"round", std::int64_t{round.round}},
      {"order", o.id},
      {"role", std::string(to_name(o.role))},
      {"step", std::int64_t{o.step}},
      {"pair", o.pair},
      {"side", o.side},
      {"type", o.type},
      {"price", o.price},
      {"amount", o.amount},
      {"filled", o.filled},
      {"cost", o.cost},
      {"fee", o.fee ? DbValue(o.fee->cost) : DbValue{}},
      {"fee_currency", o.fee ? DbValue(o.fee->currency) : DbValue{}},
      {"status", std::string(to_name(o.status))},
      {"exchange_id", o.exchange_id},
      {"client_order_id", o.client_order_id},
      {"handed_over", std::int64_t{o.handed_over ? 1 : 0}},
      {"created", time_or_null(o.created_at_ms)},
      {"updated", time_or_null(o.updated_at_ms)},
  };
}

std::string csv_cell(const DbValue& value) {
  if (const auto* i = std::get_if<std::int64_t>(&value)) return std::to_string(*i);
  if (const auto* d = std::get_if<double>(&value)) return shortest_decimal(*d);
  const auto* s = std::get_if<std::string>(&value);
  if (!s) return {};
  if (s->find_first_of(",\"\r\n") == std::string::npos) return *s;
  std::string out = "\"";
  for (char c : *s) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

std::string csv_header(const Fields& row) {
  std::string out;
  for (const auto& [name, value] : row) (out += out.empty() ? "" : ",") += name;
  return out + "\n";
}

std::string csv_line(const Fields& row) {
  std::string out;
  bool first = true;
  for (const auto& [name, value] : row) {
    if (!first) out += ',';
    first = false;
    out += csv_cell(value);
  }
  return out + "\n";
}

void write_rounds_csv(std::ostream& out, const std::vector<HistoryRound>& rounds,
                      const std::function<HistoryBot(std::int64_t bot_id)>& bot_of) {
  out << csv_header(round_fields({}, {}));
  for (const auto& r : rounds) out << csv_line(round_fields(bot_of(r.round.bot_id), r));
}

void write_orders_csv(std::ostream& out, const History& history, const std::vector<HistoryRound>& rounds) {
  out << csv_header(order_fields({}, {}));
  for (const auto& r : rounds) {
    for (const auto& o : history.orders_of_round(r.round.id)) out << csv_line(order_fields(r.round, o));
  }
}

}  // namespace zenvor
