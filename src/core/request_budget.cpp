#include "core/request_budget.hpp"

#include <algorithm>
#include <cmath>

#include "core/bot.hpp"
#include "core/setting_ranges.hpp"
#include "exchange/exchange.hpp"

namespace zenvor {
namespace {

// What one bot asks for on its own, per exchange. Measured with `zenvorctl simulate` on
// bench/one_bot_hour.json and bench/one_bot_hour_stream.json (one default long bot on BTC/USDT, one
// hour, nine rounds, the Binance weights of the simulated exchange; the second with `"stream": true`;
// docs/PERFORMANCE.md has the figures):
// - polled, each pass reads the pair's order history: 1,443 reads of weight 20 an hour with a 2 s
//   pause, and a heaviest minute of 600 = 30 passes x 20, so a pass every pause at the peak;
// - with the stream up the passes read the pushed updates: four order-history reads an hour (the
//   feed reads each pair again every quarter hour) and the bot's orders, 46 placed and 25
//   cancelled, about 1.2 a minute. While the stream is down the feed's one poll of the account's
//   open orders serves every bot, so a bot then costs the same.
// The tickers and balances are the adapter's, shared by all its bots, and left out here. A pass's
// read costs, per exchange, what its connector books for the history requests of one pair.
struct PassCost {
  const char* exchange_id;
  const char* rule;    // the limit the pass's order read weighs on
  double read_weight;  // one pass's order read on that limit
  bool orders_count;   // placing and cancelling count on the same limit
};
constexpr PassCost kPassCosts[] = {
    {"binance", "weight", 20, true},  // allOrders
    {"okx", "history", 1, false},     // orders-history (orders-pending has its own, looser limit)
    {"bybit", "orders", 2, false},    // realtime and history
    {"gate", "orders", 2, false},     // open and finished
    {"huobi", "history", 1, false},   // history (open orders have their own limit of the same size)
    {"kucoin", "private", 4, true},   // active and done, weight 2 each
};
constexpr double kOrderRequestsPerMinute = 1.2;  // 71 an hour
constexpr double kReconciliationsPerMinute = 4.0 / 60.0;

double share(const RateUsage& u) {
  const double limit = u.limit_per_minute();
  return limit > 0.0 ? double(u.used_last_minute) / limit : 0.0;
}

const RateUsage* find_rule(const std::vector<RateUsage>& usage, const std::string& rule) {
  auto it = std::find_if(usage.begin(), usage.end(), [&](const RateUsage& u) { return u.rule == rule; });
  return it == usage.end() ? nullptr : &*it;
}

std::string whole(double v) {
  return std::to_string(std::llround(v));
}

}  // namespace

std::optional<BotLoad> estimate_bot_load(const std::string& exchange_id, double interval_s, bool stream_up) {
  const auto* cost = std::find_if(std::begin(kPassCosts), std::end(kPassCosts),
                                  [&](const PassCost& c) { return exchange_id == c.exchange_id; });
  if (cost == std::end(kPassCosts)) return std::nullopt;
  // The bot holds the pause within the setting's range whatever the record says.
  const SettingRange& range = *setting_range("interval");
  const double pause_s = std::isfinite(interval_s) ? std::clamp(interval_s, range.min, range.max) : range.min;
  const double reads_per_minute = stream_up ? kReconciliationsPerMinute : 60.0 / pause_s;
  const double orders = cost->orders_count ? kOrderRequestsPerMinute : 0.0;
  return BotLoad{cost->rule, cost->read_weight * reads_per_minute + orders};
}

std::optional<RequestBudget> request_budget(const std::vector<RateUsage>& usage, int running_bots,
                                            bool stream_up, const std::optional<BotLoad>& estimate) {
  if (usage.empty() || !estimate) return std::nullopt;
  // The highest share wins; with nothing used yet, the rule the bots' estimate weighs on.
  const RateUsage* tightest = find_rule(usage, estimate->rule);
  if (!tightest) tightest = &usage.front();
  for (const RateUsage& u : usage) {
    if (share(u) > share(*tightest)) tightest = &u;
  }
  RequestBudget budget;
  budget.tightest = *tightest;
  const RateUsage* room_on = nullptr;
  if (running_bots > 0 && !stream_up && tightest->used_last_minute > 0) {
    budget.per_bot = double(tightest->used_last_minute) / running_bots;
    budget.measured = true;
    room_on = tightest;
  } else if (estimate->per_minute > 0.0) {
    room_on = find_rule(usage, estimate->rule);
    if (room_on) budget.per_bot = estimate->per_minute;
  }
  if (room_on && budget.per_bot > 0.0) {
    const double room = kBudgetWarnShare * room_on->limit_per_minute() - double(room_on->used_last_minute);
    budget.more_bots = std::max(0, static_cast<int>(std::floor(room / budget.per_bot)));
  }
  return budget;
}

std::optional<StartWarning> start_warning(const std::vector<RateUsage>& usage, const BotLoad& estimate) {
  const RateUsage* rule = find_rule(usage, estimate.rule);
  if (!rule) return std::nullopt;
  const double with_bot = double(rule->used_last_minute) + estimate.per_minute;
  const double limit = rule->limit_per_minute();
  if (with_bot <= kBudgetWarnShare * limit) return std::nullopt;
  return StartWarning{rule->rule, with_bot, limit};
}

std::string budget_line(const RequestBudget& budget) {
  const RateUsage& u = budget.tightest;
  std::string line =
      "Requests: " + whole(double(u.used_last_minute)) + " of " + whole(u.limit_per_minute()) + " weight/min";
  if (u.rule != "weight") line += " on " + u.rule;
  line += " (" + whole(share(u) * 100.0) + " %)";
  if (budget.more_bots) {
    line += *budget.more_bots == 0 ? "; no room for more bots"
                                   : "; room for about " + std::to_string(*budget.more_bots) + " more bots";
  }
  return line;
}

std::string budget_brief(const RequestBudget& budget) {
  std::string line = "Requests " + whole(share(budget.tightest) * 100.0) + " %";
  if (budget.more_bots) {
    line += *budget.more_bots == 0 ? ", no room for more bots"
                                   : ", " + std::to_string(*budget.more_bots) + " more bots fit";
  }
  return line;
}

std::string start_warning_text(const StartWarning& warning, const std::string& exchange_name) {
  const std::string on = warning.rule == "weight" ? "" : " (" + warning.rule + ")";
  return "With this bot, the bots would use about " + whole(warning.with_bot) + " of " +
         whole(warning.limit) + " weight per minute on " + exchange_name + on + ", " +
         whole(warning.with_bot / warning.limit * 100.0) + " % of the limit and above " +
         whole(kBudgetWarnShare * 100.0) +
         " %: requests may queue and every bot of the exchange slow down. Start it anyway?";
}

BudgetInputs budget_inputs(const Exchange& adapter, const std::vector<std::shared_ptr<Bot>>& bots) {
  BudgetInputs in{adapter.rate_usage()};
  const std::string id = adapter.id();
  for (const auto& bot : bots) {
    if (!bot || bot->exchange_name != id) continue;
    const State state = bot->state;
    if (state == State::RUNNING || state == State::STOPPING) ++in.running_bots;
  }
  const std::vector<std::string> pairs = adapter.listened_pairs();
  in.stream_up =
      std::any_of(pairs.begin(), pairs.end(), [&](const std::string& p) { return adapter.holds_orders(p); });
  return in;
}

}  // namespace zenvor
