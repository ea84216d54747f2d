#include "books_check.hpp"

#include <map>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "repository/ledger_order.hpp"
#include "repository/round_model.hpp"

namespace zenvor::testing {

void expect_books_balance(const std::vector<Order>& exchange_orders, const Bot& bot) {
  // The bot's part of each order: all of it, or what had filled when a forced stop handed it over.
  std::map<std::string, std::optional<double>> ours;
  for (const LedgerOrder& row : LedgerOrder::of_bot(bot.id)) {
    if (row.exchange_id.empty()) continue;
    ours[row.exchange_id] = row.handed_over ? std::optional<double>(row.handed_over_filled) : std::nullopt;
  }
  double base_in = 0.0, base_out = 0.0, quote_in = 0.0, quote_out = 0.0;
  for (const Order& o : exchange_orders) {
    auto it = ours.find(o.id);
    if (it == ours.end()) continue;
    FilledPart p = filled_part(o);
    if (it->second && p.filled > 0.0) {
      // A limit order fills at its price: cost and fee grow with the amount filled.
      const double share = *it->second / p.filled;
      p = {*it->second, p.cost * share,
           p.fee ? std::optional<Fee>(Fee{p.fee->currency, p.fee->cost * share}) : std::nullopt};
    }
    const double base_fee = p.fee && p.fee->currency == "BTC" ? p.fee->cost : 0.0;
    const double quote_fee = p.fee && p.fee->currency == "USDT" ? p.fee->cost : 0.0;
    if (o.side == OrderSide::buy) {
      base_in += p.filled - base_fee;
      quote_out += p.cost + quote_fee;
    } else {
      base_out += p.filled + base_fee;
      quote_in += p.cost - quote_fee;
    }
  }
  Position released;
  for (const RoundModel& r : RoundModel::of_bot(bot.id))
    released += Position{r.released_amount, r.released_cost};
  const Position holding = bot.holding;
  const double booked = bot.profit;
  if (bot.direction().is_long()) {
    EXPECT_NEAR(quote_in - quote_out, booked - holding.cost - released.cost, 1e-9) << bot.name << ": quote";
    EXPECT_NEAR(base_in - base_out, holding.amount + released.amount, 1e-9) << bot.name << ": base";
  } else {
    EXPECT_NEAR(base_in - base_out, booked - holding.cost - released.cost, 1e-9) << bot.name << ": base";
    EXPECT_NEAR(quote_in - quote_out, holding.amount + released.amount, 1e-9) << bot.name << ": quote";
  }
}

}  // namespace zenvor::testing
