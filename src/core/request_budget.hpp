// The request budget of an exchange: how much of its request limits the bots use, how many more bots
// of given settings would fit, and when starting one more calls for a warning. Pure functions of
// figures the adapter keeps in memory, so the window may call them on every tick; `budget_inputs`
// gathers those figures without asking the exchange.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "exchange/client/rate_usage.hpp"

namespace zenvor {

class Bot;
class Exchange;

// Past this share of a limit the bots of an exchange have little room left for bursts (a round that
// starts places all its orders at once), and requests begin to queue.
inline constexpr double kBudgetWarnShare = 0.8;

// One bot's own requests on the exchange rule they weigh most on, as weight a minute.
struct BotLoad {
  std::string rule;
  double per_minute = 0.0;
};

// The estimate for one bot on `exchange_id` that pauses `interval_s` between its passes, with its
// account's order feed serving the bots' pairs (`stream_up`: the stream, or while it is down the
// account's one shared poll) or each bot asking for its own orders; none for an exchange without
// figures (Paper).
std::optional<BotLoad> estimate_bot_load(const std::string& exchange_id, double interval_s, bool stream_up);

// What the window shows for one exchange.
struct RequestBudget {
  RateUsage tightest;            // the rule with the highest share of its limit used in the last minute
  double per_bot = 0.0;          // weight a minute one more bot would add (0: not known)
  bool measured = false;         // per_bot from the bots at work, else from the estimate
  std::optional<int> more_bots;  // how many more bots fit below kBudgetWarnShare of the limit
};

// `running_bots`: the exchange's bots at work now; `stream_up`: the account's order feed serves them;
// `estimate`: one bot of the settings in question. A bot is measured as its share of the usage only
// while each bot asks for its own orders: on the feed a bot asks for little, the account's shared
// requests (tickers, balances, the feed's poll) make most of the usage, and the estimate stands.
// None when the exchange reports no limits or has no estimate (Paper, which limits nothing).
std::optional<RequestBudget> request_budget(const std::vector<RateUsage>& usage, int running_bots,
                                            bool stream_up, const std::optional<BotLoad>& estimate);

// Before Start: the rule's weight a minute with the bot added, and its limit, when that passes
// kBudgetWarnShare of the limit.
struct StartWarning {
  std::string rule;
  double with_bot = 0.0;
  double limit = 0.0;
};
std::optional<StartWarning> start_warning(const std::vector<RateUsage>& usage, const BotLoad& estimate);

// "Requests: 600 of 6000 weight/min (10 %); room for about 7 more bots": the bots that fit are those
// of the settings in question, below kBudgetWarnShare of the limit.
std::string budget_line(const RequestBudget& budget);
// The same in few words, for a line beside other controls: "Requests 10 %, 7 more bots fit".
std::string budget_brief(const RequestBudget& budget);
// The question before Start, with the figures.
std::string start_warning_text(const StartWarning& warning, const std::string& exchange_name);

// What an adapter and the bots of its exchange show of the budget now: the usage report, how many
// bots work on it and whether its order feed serves the pairs it listens to (one is enough).
struct BudgetInputs {
  std::vector<RateUsage> usage;
  int running_bots = 0;
  bool stream_up = false;
};
BudgetInputs budget_inputs(const Exchange& adapter, const std::vector<std::shared_ptr<Bot>>& bots);

}  // namespace zenvor
