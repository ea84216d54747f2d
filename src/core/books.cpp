#include "core/books.hpp"

#include <algorithm>

#include <spdlog/fmt/fmt.h>

#include "core/bot_text.hpp"

namespace zenvor {

namespace {
constexpr double kRounding = 1e-10;  // relative

double fee_in(const FilledPart& part, const std::string& currency) {
  return part.fee && part.fee->currency == currency ? part.fee->cost : 0.0;
}
}  // namespace

FilledPart filled_part(const Order& order) {
  // Some answers report a closed order without its filled amount: it filled whole.
  const double filled =
      order.status == OrderStatus::closed && order.filled == 0.0 ? order.amount : order.filled;
  return {filled, order.cost, order.fee};
}

Position entry_position(const Direction& dir, const PairCurrencies& pair, const FilledPart& part) {
  const double base_fee = fee_in(part, pair.base);
  const double quote_fee = fee_in(part, pair.quote);
  if (dir.is_long()) return {part.filled - base_fee, part.cost + quote_fee};
  return {part.cost - quote_fee, part.filled + base_fee};
}

ExitPart exit_part(const Direction& dir, const PairCurrencies& pair, const FilledPart& part) {
  const double base_fee = fee_in(part, pair.base);
  const double quote_fee = fee_in(part, pair.quote);
  if (dir.is_long()) return {part.filled + base_fee, part.cost - quote_fee};
  return {part.cost + quote_fee, part.filled - base_fee};
}

Booking book(const std::vector<Position>& lots, const ExitPart& out) {
  Booking b;
  double to_use = out.used;
  for (const Position& lot : lots) {
    if (lot.amount <= 0.0) continue;
    // Sums of fills differ from their parts in the last bits: such a difference is no position.
    const bool whole = to_use >= lot.amount * (1.0 - kRounding);
    const double used = whole ? lot.amount : std::max(0.0, to_use);
    to_use -= used;
    if (whole) {
      b.sold += lot;
    } else if (used > lot.amount * kRounding) {
      const double cost = lot.cost * (used / lot.amount);
      b.sold += Position{used, cost};
      b.carried += Position{lot.amount - used, lot.cost - cost};
    } else {
      b.carried += lot;
    }
  }
  b.profit = out.proceeds - b.sold.cost;
  return b;
}

TakeProfitFigures take_profit_figures(const TakeProfitContext& c, const Position& held) {
  TakeProfitFigures f;
  double price = 0.0;
  double amount = 0.0;
  if (held.amount > 0.0 && held.cost > 0.0) {
    const double with_profit = held.cost + held.cost * c.profit_percent / 100.0;
    if (c.dir.is_long()) {
      price = c.price_to_precision(with_profit / held.amount);
      amount = c.amount_to_precision(held.amount);
    } else {
      price = c.price_to_precision(held.amount / with_profit);
      amount = price > 0.0 ? c.amount_to_precision(held.amount / price) : 0.0;
    }
  }
  auto none = [&](std::string note) {
    f.note = std::move(note);
    return f;
  };
  if (amount == 0.0 || price == 0.0) {
    return none(fmt::format("take_profit_price == {}  take_profit_amount == {}", num(price), num(amount)));
  }
  const MarketLimits& lim = c.limits;
  if (lim.amount.min && amount < *lim.amount.min) {
    return none(fmt::format("limits {} < {}", num(amount), num(*lim.amount.min)));
  }
  if (lim.amount.max && *lim.amount.max > 0.0 && amount > *lim.amount.max) amount = *lim.amount.max;
  if (lim.price.min && price < *lim.price.min) {
    return none(fmt::format("limits {} < {}", num(price), num(*lim.price.min)));
  }
  if (lim.price.max && *lim.price.max > 0.0 && price > *lim.price.max) price = *lim.price.max;
  if (lim.cost.min && amount * price < *lim.cost.min) return none("limits cost");
  if (lim.cost.max && *lim.cost.max > 0.0 && amount * price > *lim.cost.max) {
    amount = c.amount_to_precision(*lim.cost.max / price);
  }
  f.price = price;
  f.amount = amount;
  return f;
}

}  // namespace zenvor
