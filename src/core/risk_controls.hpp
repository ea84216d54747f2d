// The risk controls as pure arithmetic: the stop-loss trigger, the trailing take profit, the round
// timeout and the start price band, from the prices, positions and times handed in.
// Plain functions over values: no state, no exchange, no store; safe from any thread.
#pragma once

#include <cstdint>

#include "core/books.hpp"

namespace zenvor {

// The held position's average entry price in quote per base (long: quote paid per base held; short:
// quote held per base given); 0 without a position.
double average_entry_price(const Direction& dir, const Position& held);

// `best` carried on to `price` when that is better for the position (higher for long, lower for
// short); a `best` of 0 (none yet) becomes `price`.
double follow_best(const Direction& dir, double best, double price);

// The price at which the round exits at a loss: `percent` below the average entry price for long,
// above it for short. With `trailing`, `percent` from `best` (the best price since the first fill)
// where that is nearer, so the trigger only ever moves in the position's favour. 0: off.
double stop_loss_price(const Direction& dir, double percent, double average, double best, bool trailing);

// Whether `price` is at or past a stop-loss `trigger` (0: never).
bool stop_loss_hit(const Direction& dir, double trigger, double price);

// What a position of `held` would lose (in the budget's currency) if it were closed at market at the
// stop-loss price, fees aside, with that price.
struct StopLossOutlook {
  double trigger_price = 0.0;
  double loss = 0.0;
};
StopLossOutlook stop_loss_outlook(const Direction& dir, double percent, const Position& held);
// The position of a whole ladder filled, from its levels' summed base `amount` and quote `cost`.
Position ladder_position(const Direction& dir, double amount, double cost);

// The trailing take profit at one look at the price.
enum class TrailingAction {
  wait,                  // the take-profit price is not reached yet, or the price has not fallen back
  market_exit,           // fallen `percent` back from its best: exit at market
  limit_at_take_profit,  // fallen back to the take-profit price itself: sell there as a limit order
};
struct TrailingStep {
  double best = 0.0;        // best price since the take-profit price was reached; 0: not reached yet
  double exit_price = 0.0;  // where the bot exits from now on; 0: not reached yet
  TrailingAction action = TrailingAction::wait;
};
// `best` is the stored best price (0: the take-profit price was never reached); the look that first
// reaches the take-profit price never exits.
TrailingStep trail_take_profit(const Direction& dir, double percent, double take_profit_price, double best,
                               double price);

// Whether a round that has held a position since `since_ms` has passed its timeout of `hours`
// (0: off; a `since_ms` of 0: no position yet).
bool round_timed_out(double hours, std::int64_t since_ms, std::int64_t now_ms);

// Whether a new round may start at `price`: within [min, max], either end 0 being open. An unknown
// price (0) is never inside a band that is set.
bool in_start_band(double min, double max, double price);

}  // namespace zenvor
