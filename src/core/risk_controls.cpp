#include "core/risk_controls.hpp"

#include <algorithm>

namespace zenvor {

double average_entry_price(const Direction& dir, const Position& held) {
  if (held.amount <= 0.0 || held.cost <= 0.0) return 0.0;
  return dir.is_long() ? held.cost / held.amount : held.amount / held.cost;
}

double follow_best(const Direction& dir, double best, double price) {
  if (price <= 0.0) return best;
  if (best <= 0.0) return price;
  return dir.is_long() ? std::max(best, price) : std::min(best, price);
}

double stop_loss_price(const Direction& dir, double percent, double average, double best, bool trailing) {
  if (percent <= 0.0 || average <= 0.0) return 0.0;
  const double below = 1.0 - percent / 100.0;
  const double above = 1.0 + percent / 100.0;
  const double from_average = dir.is_long() ? average * below : average * above;
  if (!trailing || best <= 0.0) return from_average;
  const double from_best = dir.is_long() ? best * below : best * above;
  return dir.is_long() ? std::max(from_average, from_best) : std::min(from_average, from_best);
}

bool stop_loss_hit(const Direction& dir, double trigger, double price) {
  if (trigger <= 0.0 || price <= 0.0) return false;
  return dir.is_long() ? price <= trigger : price >= trigger;
}

StopLossOutlook stop_loss_outlook(const Direction& dir, double percent, const Position& held) {
  StopLossOutlook o;
  o.trigger_price = stop_loss_price(dir, percent, average_entry_price(dir, held), 0.0, false);
  if (o.trigger_price <= 0.0) return o;
  // Long: the base sold at the trigger brings in less quote than it cost. Short: the quote held buys
  // back less base than was sold for it.
  const double back = dir.is_long() ? held.amount * o.trigger_price : held.amount / o.trigger_price;
  o.loss = held.cost - back;
  return o;
}

Position ladder_position(const Direction& dir, double amount, double cost) {
  return dir.is_long() ? Position{amount, cost} : Position{cost, amount};
}

TrailingStep trail_take_profit(const Direction& dir, double percent, double take_profit_price, double best,
                               double price) {
  TrailingStep step;
  step.best = best;
  if (percent <= 0.0 || take_profit_price <= 0.0 || price <= 0.0) return step;
  if (best <= 0.0 && !dir.reached(price, take_profit_price)) return step;
  step.best = follow_best(dir, best, price);
  const double fallen =
      dir.is_long() ? step.best * (1.0 - percent / 100.0) : step.best * (1.0 + percent / 100.0);
  // Never an exit on the losing side of the take-profit price: there the bot sells at that price.
  const bool beyond = dir.reached(fallen, take_profit_price);
  step.exit_price = beyond ? fallen : take_profit_price;
  // The look that reaches the take-profit price only starts the trail; later ones may exit.
  if (best <= 0.0) return step;
  if (dir.reached(price, step.exit_price) && price != step.exit_price) return step;  // still above (long)
  step.action = beyond ? TrailingAction::market_exit : TrailingAction::limit_at_take_profit;
  return step;
}

bool round_timed_out(double hours, std::int64_t since_ms, std::int64_t now_ms) {
  if (hours <= 0.0 || since_ms <= 0) return false;
  return static_cast<double>(now_ms - since_ms) >= hours * 3'600'000.0;
}

bool in_start_band(double min, double max, double price) {
  if (min <= 0.0 && max <= 0.0) return true;
  if (price <= 0.0) return false;
  return (min <= 0.0 || price >= min) && (max <= 0.0 || price <= max);
}

}  // namespace zenvor
