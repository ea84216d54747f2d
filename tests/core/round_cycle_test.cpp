// Rounds of a bot against the simulated exchange in virtual time: fills, the take-profit order,
// foreign orders, reloads and the stop states.
#include <gtest/gtest.h>

#include <algorithm>

#include "bot_harness.hpp"

namespace zenvor::testing {
namespace {

// Worked example: start price 100, limit 1000 USDT, default grid settings.
constexpr double kL1Price = 99.9, kL1Amount = 0.34;
constexpr double kL2Price = 99.31, kL2Amount = 0.401;
constexpr double kL3Price = 98.32, kL3Amount = 0.473;

[[maybe_unused]] std::vector<Order> of_side(const std::vector<Order>& all, const std::string& side) {
  std::vector<Order> out;
  std::copy_if(all.begin(), all.end(), std::back_inserter(out),
               [&](const Order& o) { return o.side == side; });
  return out;
}

[[maybe_unused]] int count_status(const std::vector<Order>& all, const std::string& status) {
  return static_cast<int>(
      std::count_if(all.begin(), all.end(), [&](const Order& o) { return o.status == status; }));
}

[[maybe_unused]] bool has_log(const Bot& bot, const std::string& line) {
  auto logs = bot.logs();
  return std::find(logs.begin(), logs.end(), line) != logs.end();
}

TEST(RoundCycle, FillRoadPlacesReplacesAndBooksTheTakeProfit) {
  BotHarness h;
  h.prices({{0, 100.0},
            {60, 100.0},
            {70, kL1Price},
            {200, kL1Price},
            {210, kL2Price},
            {400, kL2Price},
            {410, 100.08}});
  auto bot = h.add_bot();
  bot->run_start_bot();

  h.advance(300);
  auto all = h.orders();
  ASSERT_GE(all.size(), 6u);
  struct Expected {
    const char* side;
    double price;
    double amount;
  };
  const Expected road[] = {{"buy", kL1Price, kL1Amount}, {"buy", kL2Price, kL2Amount}, {"sell", 100.4, 0.34},
                           {"buy", kL3Price, kL3Amount}, {"sell", 100.08, 0.741},      {"buy", 96.95, 0.558}};
  for (std::size_t i = 0; i < std::size(road); ++i) {
    EXPECT_EQ(all[i].side, road[i].side) << i;
    EXPECT_EQ(all[i].price, road[i].price) << i;
    EXPECT_EQ(all[i].amount, road[i].amount) << i;
  }
  EXPECT_EQ(all[2].status, "canceled");
  EXPECT_EQ(all[4].status, "open");
  EXPECT_EQ(all.size(), std::size(road)) << "nothing else placed while the two fills are worked";
  EXPECT_EQ(h.stored_grid(bot->id, "take_profit_order_id"), all[4].id);

  h.advance(200);
  all = h.orders();
  EXPECT_EQ(all[4].status, "closed");
  EXPECT_NEAR(bot->last_profit, 0.36997, 1e-9);
  EXPECT_NEAR(bot->profit, 0.36997, 1e-9);
  EXPECT_NEAR(std::stod(*h.stored_bot(bot->id, "profit")), 0.36997, 1e-9);
  EXPECT_EQ(all[3].status, "canceled") << "the booking cancels the round's open entries";
  EXPECT_EQ(all[5].status, "canceled");
  ASSERT_EQ(h.reports.size(), 1u);
  EXPECT_EQ(h.reports[0].amount, 0.741);
  EXPECT_EQ(h.reports[0].price, 100.08);
  EXPECT_EQ(h.reports[0].exchange, "binance");
  EXPECT_EQ(h.reports[0].pair, "BTC/USDT");
  EXPECT_EQ(h.reports[0].strategy, "LONG");
  EXPECT_EQ(h.reports[0].start_price, 100.0);
  // The next round is under way with a grid at the new price.
  EXPECT_EQ(bot->round.get(), 2);
  EXPECT_EQ(h.stored_grid(bot->id, "start_price"), "100.08");
}

}  // namespace
}  // namespace zenvor::testing
