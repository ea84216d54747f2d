#include "books_check.hpp"

#include <algorithm>
#include <string>

#include <gtest/gtest.h>

#include "repository/ledger_order.hpp"
#include "repository/round_model.hpp"

namespace zenvor::testing {

void expect_books_balance(const std::vector<Order>& exchange_orders, const Bot& bot) {
  std::vector<std::string> ids;
  for (const LedgerOrder& row : LedgerOrder::of_bot(bot.id)) {
    if (!row.handed_over && !row.exchange_id.empty()) ids.push_back(row.exchange_id);
  }
  double base_in = 0.0, base_out = 0.0, quote_in = 0.0, quote_out = 0.0;
  for (const Order& o : exchange_orders) {
    if (std::find(ids.begin(), ids.end(), o.id) == ids.end()) continue;
    const FilledPart p = filled_part(o);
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
