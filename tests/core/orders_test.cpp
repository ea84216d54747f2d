// Placing and cancelling: refused exit orders, and cancellations retried through temporary failures.
#include <gtest/gtest.h>

#include <algorithm>

#include "bot_harness.hpp"

namespace zenvor::testing {
namespace {

TEST(Orders, ExitOrdersWithoutAmountOrLimitPriceAreNotPlaced) {
  struct Case {
    double amount;
    double price;
    bool market;
    const char* log;  // none: placed
  };
  const Case cases[] = {
      {0.0, 100.0, false, "amount == 0.0"},
      {0.1, 0.0, false, "not market and price == 0.0"},
      {0.1, 0.0, true, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.log ? c.log : "market");
    BotHarness h;
    h.sim->deposit("BTC", 1.0);
    auto bot = h.add_bot();
    const auto placed = bot->execute_exit_order(c.amount, c.price, c.market);
    if (c.log) {
      EXPECT_FALSE(placed.has_value());
      EXPECT_TRUE(h.orders().empty());
      EXPECT_EQ(bot->logs().back(), c.log);
    } else {
      ASSERT_TRUE(placed.has_value());
      EXPECT_EQ(placed->type, OrderType::market);
      EXPECT_EQ(placed->status, OrderStatus::closed);
      EXPECT_EQ(h.orders().size(), 1u);
    }
  }
}

TEST(Orders, CancellationRetriesTemporaryFailuresUntilAccepted) {
  SimConfig config = btc_usdt_market();
  for (int n = 1; n <= 3; ++n)
    config.faults.push_back(SimFault{"cancel_order", n, 0, ClientErrorKind::network, false, ""});
  BotHarness h(config);
  auto bot = h.add_bot();
  bot->run_start_bot();
  h.advance(30);
  bot->run_stop_bot();
  h.advance(120);
  EXPECT_EQ(bot->state.get(), State::STOPPED);
  const auto logs = bot->logs();
  std::vector<std::string> cancel_lines;
  std::copy_if(logs.begin(), logs.end(), std::back_inserter(cancel_lines), [](const std::string& l) {
    return l.rfind("Could not cancel order.", 0) == 0 || l.rfind("Order canceled #", 0) == 0;
  });
  ASSERT_GE(cancel_lines.size(), 4u);
  for (int n = 1; n <= 3; ++n) {
    EXPECT_EQ(
        cancel_lines[n - 1].rfind("Could not cancel order. NetworkError(" + std::to_string(n) + "): ", 0), 0u)
        << cancel_lines[n - 1];
  }
  EXPECT_EQ(cancel_lines[3], "Order canceled #1");
  const auto all = h.orders();
  EXPECT_EQ(
      std::count_if(all.begin(), all.end(), [](const Order& o) { return o.status == OrderStatus::canceled; }),
      2);
}

}  // namespace
}  // namespace zenvor::testing
