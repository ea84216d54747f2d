// The price chart's model: which grid levels are drawn in which style, which lines stand, and where
// the round's fills are marked.
#include <gtest/gtest.h>

#include "app/bot_page/price_chart_model.hpp"
#include "core/bot.hpp"

namespace zenvor::app {
namespace {

Order order(const char* id, OrderStatus status, double price, double filled, std::int64_t at_ms) {
  Order o;
  o.id = id;
  o.status = status;
  o.price = price;
  o.amount = 1.0;
  o.filled = filled;
  o.timestamp_ms = at_ms;
  return o;
}

RowModel row(int step, double price, std::optional<Order> o) {
  RowModel r;
  r.step = step;
  r.price = price;
  r.order = std::move(o);
  return r;
}

TEST(PriceChartModel, LevelsTakeTheStyleOfTheirOrders) {
  BotSnapshot s;
  s.grid.emplace();
  s.grid->reload_price = 100.5;
  s.rows = {
      row(1, 99.9, order("1", OrderStatus::closed, 99.9, 1.0, 1000)),
      row(2, 99.31, order("2", OrderStatus::open, 99.31, 0.4, 2000)),  // bought in part, still resting
      row(3, 98.32, order("3", OrderStatus::open, 98.32, 0.0, 3000)),
      row(4, 97.0, order("4", OrderStatus::canceled, 97.0, 0.0, 3000)),  // cancelled with nothing bought
      row(5, 95.5, std::nullopt)};
  FillTimes seen;
  const ChartLines lines = chart_lines(s, seen, 9000);
  const std::vector<ChartLevel> want = {{1, 99.9, LevelStyle::filled},
                                        {2, 99.31, LevelStyle::filled},
                                        {3, 98.32, LevelStyle::open},
                                        {4, 97.0, LevelStyle::planned},
                                        {5, 95.5, LevelStyle::planned}};
  EXPECT_EQ(lines.levels, want);
  EXPECT_FALSE(lines.reload) << "a grid with fills is never rebuilt";
  EXPECT_FALSE(lines.take_profit);
  EXPECT_FALSE(lines.stop_loss);
  s.stop_loss_price = 94.9;
  EXPECT_EQ(chart_lines(s, seen, 9000).stop_loss, 94.9);
}

// Which of the take-profit and reload lines stand, by what the round has.
TEST(PriceChartModel, TakeProfitAndReloadLines) {
  struct Case {
    const char* what;
    bool filled;
    std::optional<Order> take_profit_order;
    double take_profit_price;
    std::optional<double> take_profit;
    std::optional<double> reload;
  };
  const Case cases[] = {
      {"no fills: the reload price", false, std::nullopt, 0.0, std::nullopt, 100.5},
      {"a take-profit order: its price", true, order("9", OrderStatus::open, 100.4, 0.0, 5000), 100.41, 100.4,
       std::nullopt},
      {"figures, no order yet: the figures", true, std::nullopt, 100.41, 100.41, std::nullopt},
  };
  for (const Case& c : cases) {
    BotSnapshot s;
    s.grid.emplace();
    s.grid->reload_price = 100.5;
    s.grid->take_profit_price = c.take_profit_price;
    s.grid->take_profit_order = c.take_profit_order;
    if (c.take_profit_order) s.grid->take_profit_order_id = c.take_profit_order->id;
    s.rows = {row(
        1, 99.9,
        order("1", c.filled ? OrderStatus::closed : OrderStatus::open, 99.9, c.filled ? 1.0 : 0.0, 1000))};
    FillTimes seen;
    const ChartLines lines = chart_lines(s, seen, 9000);
    EXPECT_EQ(lines.take_profit, c.take_profit) << c.what;
    EXPECT_EQ(lines.reload, c.reload) << c.what;
  }
}

// Fills seen at the chart's first look are marked at their order's time, later ones when seen; the
// take-profit order's sold part is a mark of its own.
TEST(PriceChartModel, FillsAreMarkedWhenTheyHappenedAsFarAsTheChartKnows) {
  BotSnapshot s;
  s.grid.emplace();
  s.rows = {row(1, 99.9, order("1", OrderStatus::closed, 99.9, 1.0, 1000)),
            row(2, 99.31, order("2", OrderStatus::open, 99.31, 0.0, 2000))};
  FillTimes seen;
  EXPECT_EQ(chart_lines(s, seen, 5000).fills, (std::vector<ChartFill>{{"1", 1000, 99.9, true}}));

  s.rows[1].order->filled = 0.2;
  s.grid->take_profit_order = order("3", OrderStatus::open, 100.4, 0.5, 3000);
  s.grid->take_profit_order_id = "3";
  const std::vector<ChartFill> want = {
      {"1", 1000, 99.9, true}, {"2", 8000, 99.31, true}, {"3", 8000, 100.4, false}};
  EXPECT_EQ(chart_lines(s, seen, 8000).fills, want);
  EXPECT_EQ(chart_lines(s, seen, 9000).fills, want) << "a fill keeps the time it was first seen";

  BotSnapshot no_round;
  EXPECT_EQ(chart_lines(no_round, seen, 9000), ChartLines{});
}

}  // namespace
}  // namespace zenvor::app
