#include "core/grid_builder.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "common/number_format.hpp"

namespace zenvor {
namespace {

// The market of the worked example: prices rounded up to 2 decimals, amounts cut to 3, minimum
// cost 5, no other limits.
Market example_market() {
  Market m;
  m.symbol = "BTC/USDT";
  m.base = "BTC";
  m.quote = "USDT";
  m.precision.price = 2;
  m.precision.amount = 3;
  m.limits.cost.min = 5;
  return m;
}

// A grid with the default bot settings, start price 100 and limit 1000.
std::shared_ptr<GridModel> example_grid() {
  auto grid = std::make_shared<GridModel>();
  const BotSettingsModel defaults;
  grid->first_step = defaults.first_step;
  grid->order_step = defaults.order_step;
  grid->step_plus = defaults.step_plus;
  grid->martingale = defaults.martingale;
  grid->order_size = defaults.order_size;
  grid->profit = defaults.profit;
  grid->start_price = 100.0;
  grid->balance_limit = 1000.0;
  return grid;
}

struct Builder {
  explicit Builder(Strategies strategy, Market market = example_market()) {
    GridContext ctx;
    ctx.market = std::make_shared<const Market>(std::move(market));
    ctx.strategy = strategy;
    ctx.base_currency = "BTC";
    ctx.stake_currency = "USDT";
    ctx.log = [this](const std::string& line) { screen.push_back(line); };
    ctx.log_file = [this](const std::string& line) { file.push_back(line); };
    ctx.rows_mutex = &rows_mutex;
    builder = std::make_unique<GridBuilder>(std::move(ctx));
  }
  GridBuilder& operator*() { return *builder; }
  GridBuilder* operator->() { return builder.get(); }

  std::vector<std::string> screen;
  std::vector<std::string> file;
  Mutex rows_mutex;
  std::unique_ptr<GridBuilder> builder;
};

struct Level {
  double price;
  double amount;
  double profit_price;
};

void expect_levels(const GridModel& grid, const std::vector<Level>& levels) {
  ASSERT_EQ(grid.rows.size(), levels.size());
  for (std::size_t i = 0; i < levels.size(); ++i) {
    const RowModel& row = grid.rows[i];
    EXPECT_EQ(row.step, static_cast<int>(i + 1));
    EXPECT_EQ(shortest_decimal(row.price), shortest_decimal(levels[i].price)) << "level " << i + 1;
    EXPECT_EQ(shortest_decimal(row.amount), shortest_decimal(levels[i].amount)) << "level " << i + 1;
    EXPECT_EQ(shortest_decimal(row.profit_price), shortest_decimal(levels[i].profit_price))
        << "level " << i + 1;
    EXPECT_DOUBLE_EQ(row.cost, row.price * row.amount);
    const double prev_sum = i == 0 ? 0.0 : grid.rows[i - 1].sum_cost;
    EXPECT_DOUBLE_EQ(row.sum_cost, prev_sum + row.cost);
  }
}

TEST(GridBuilder, WorkedExampleLong) {
  Builder b(Strategies::LONG);
  auto grid = example_grid();
  ASSERT_TRUE(b->_reset_rows(*grid, true));
  expect_levels(*grid, {{99.9, 0.34, 100.4},
                        {99.31, 0.401, 100.08},
                        {98.32, 0.473, 99.59},
                        {96.95, 0.558, 98.91},
                        {95.21, 0.658, 98.04},
                        {93.12, 0.776, 96.96},
                        {90.7, 0.915, 95.67},
                        {87.98, 1.079, 94.17},
                        {84.99, 1.273, 92.45},
                        {81.77, 1.502, 90.52},
                        {78.34, 1.772, 88.37}});
  EXPECT_DOUBLE_EQ(grid->rows[0].cost, 33.966);
  // The 12th level (74.74, 2.09) would take the total cost past the limit.
  EXPECT_EQ(b->_next_price(*grid, 78.34, 12), 74.74);
  EXPECT_EQ(b->_next_amount(*grid, 1.772, 12), 2.09);
  EXPECT_GT(grid->total_cost + 74.74 * 2.09, 1000.0);
  EXPECT_DOUBLE_EQ(grid->total_cost, grid->rows.back().sum_cost);
  EXPECT_DOUBLE_EQ(grid->total_amount, 9.747);
  EXPECT_DOUBLE_EQ(grid->rows[0].profit, 33.966 * 0.5 / 100);

  // Progress lines: the reset on screen, every level and the end in the file.
  EXPECT_EQ(b.screen, std::vector<std::string>{"Reset grid rows"});
  ASSERT_EQ(b.file.size(), 12u);
  EXPECT_EQ(b.file[0], "Row[step:1 amount:0.34 price:99.9 cost:33.966]");
  EXPECT_EQ(b.file[1], "Row[step:2 amount:0.401 price:99.31 cost:" + shortest_decimal(99.31 * 0.401) + "]");
  EXPECT_EQ(b.file[11], "End rows\n");
}

TEST(GridBuilder, WorkedExampleShort) {
  Builder b(Strategies::SHORT);
  auto grid = example_grid();  // the limit is 1000 of the base currency now
  ASSERT_TRUE(b->_reset_rows(*grid, false));
  expect_levels(*grid, {{100.1, 34, 99.61},
                        {100.71, 40.12, 99.94},
                        {101.72, 47.341, 100.44},
                        {103.15, 55.862, 101.13},
                        {105.01, 65.917, 102.04},
                        {107.33, 77.782, 103.19},
                        {110.13, 91.782, 104.62},
                        {113.44, 108.302, 106.33},
                        {117.3, 127.796, 108.38},
                        {121.76, 150.799, 110.79},
                        {126.88, 177.942, 113.6}});
  EXPECT_DOUBLE_EQ(grid->total_amount, 977.643);
  // A preview build writes only the end line.
  EXPECT_TRUE(b.screen.empty());
  EXPECT_EQ(b.file, std::vector<std::string>{"End rows\n"});
}

TEST(GridBuilder, LimitsShapeTheLadder) {
  struct Case {
    const char* what;
    Strategies strategy;
    void (*market)(Market&);
    void (*grid)(GridModel&);
    std::vector<double> prices;  // empty: the build fails with "Calculated rows < 2"
    double first_amount;
  };
  const Case cases[] = {
      {"minimum price: the first level beyond it sits on it and ends the ladder",
       Strategies::LONG,
       [](Market& m) { m.limits.price.min = 99.0; },
       [](GridModel&) {},
       {99.9, 99.31, 99.0},
       0.34},
      {"maximum price, short",
       Strategies::SHORT,
       [](Market& m) { m.limits.price.max = 101.0; },
       [](GridModel&) {},
       {100.1, 100.71, 101.0},
       34},
      {"a maximum price of 0 is no maximum",
       Strategies::SHORT,
       [](Market& m) { m.limits.price.max = 0.0; },
       [](GridModel& g) { g.balance_limit = 80.0; },
       {100.1, 100.71, 101.72, 103.15, 105.01, 107.33, 110.13, 113.44, 117.3, 121.76, 126.88},
       2.72},
      {"a first cost below the minimum grows by tenths of a point of order_size",
       Strategies::LONG,
       [](Market& m) { m.limits.cost.min = 50.0; },
       [](GridModel& g) { g.martingale = 0.0; },
       {99.9, 99.31, 98.32},
       0.51},
      {"the raised amount is kept: 90 x 0.093 = 8.37, but 8.37 / 90 would truncate to 0.092",
       Strategies::LONG,
       [](Market& m) { m.limits.cost.min = 8.37; },
       [](GridModel& g) {
         g.start_price = 90.09;
         g.balance_limit = 100.0;
       },
       {90.0, 89.46, 88.57, 87.34, 85.77, 83.89, 81.71},
       0.093},
      {"a maximum cost at or below the first cost replaces it",
       Strategies::LONG,
       [](Market& m) { m.limits.cost.max = 20.0; },
       [](GridModel& g) { g.martingale = 0.0; },
       {99.9,  99.31, 98.32, 96.95, 95.21, 93.12, 90.7,  87.98, 84.99, 81.77, 78.34, 74.74, 71.01,
        67.18, 63.29, 59.37, 55.46, 51.58, 47.77, 44.05, 40.44, 36.97, 33.65, 30.49, 27.51},
       0.2},
      {"the raise compares the untruncated first cost: 34 passes, its truncated 33.966 is refused",
       Strategies::LONG,
       [](Market& m) { m.limits.cost.min = 34.0; },
       [](GridModel&) {},
       {},
       0},
      {"minimum and maximum amount clamp without a precision step",
       Strategies::LONG,
       [](Market& m) {
         m.limits.amount.min = 0.35;
         m.limits.amount.max = 0.45;
       },
       [](GridModel& g) { g.balance_limit = 130.0; },
       {99.9, 99.31, 98.32},
       0.35},
      {"a zero budget on a market with a minimum cost ends the raising and fails",
       Strategies::SHORT,
       [](Market& m) { m.limits.cost.min = 5.0; },
       [](GridModel& g) { g.balance_limit = 0.0; },
       {},
       0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Market market = example_market();
    c.market(market);
    Builder b(c.strategy, market);
    auto grid = example_grid();
    c.grid(*grid);
    const bool built = b->_reset_rows(*grid, false);
    if (c.prices.size() < 2) {
      EXPECT_FALSE(built);
      EXPECT_EQ(grid->error.get(), "Calculated rows < 2");
      EXPECT_TRUE(grid->rows.empty());
      continue;
    }
    ASSERT_TRUE(built);
    std::vector<double> prices;
    for (const auto& row : grid->rows) prices.push_back(row.price);
    EXPECT_EQ(prices, c.prices);
    EXPECT_EQ(grid->rows[0].amount, c.first_amount);
  }
}

TEST(GridBuilder, FailedBuildsSayWhy) {
  struct Case {
    const char* what;
    Strategies strategy;
    double limit;
    std::optional<std::string> error;  // none: no market, no text
  };
  const Case cases[] = {
      {"long budget below the minimum cost", Strategies::LONG, 4.5, "USDT limit < 5"},
      {"short budget below the minimum amount", Strategies::SHORT, 0.0005, "BTC limit < 0.001"},
      {"a budget that fits one level", Strategies::LONG, 6.0, "Calculated rows < 2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Market market = example_market();
    market.limits.amount.min = 0.001;
    Builder b(c.strategy, market);
    auto grid = example_grid();
    grid->balance_limit = c.limit;
    grid->rows.resize(3);  // a previous round's rows
    EXPECT_FALSE(b->_reset_rows(*grid, true));
    EXPECT_EQ(grid->error.get(), c.error);
    EXPECT_TRUE(grid->rows.empty());
    EXPECT_EQ(b.screen, (std::vector<std::string>{"Reset grid rows", *c.error}));
    EXPECT_EQ(grid->total_cost, 0.0);
  }

  // No market yet: nothing is touched and no text is set; a success keeps an old text.
  Builder none(Strategies::LONG);
  none->context().market = nullptr;
  auto grid = example_grid();
  grid->rows.resize(3);
  EXPECT_FALSE(none->_reset_rows(*grid, true));
  EXPECT_EQ(grid->rows.size(), 3u);
  EXPECT_FALSE(grid->error.get().has_value());
  EXPECT_FALSE(none->_next_row(*grid, RowModel{}));
  Builder b(Strategies::LONG);
  grid->error = std::string("Calculated rows < 2");
  EXPECT_TRUE(b->_reset_rows(*grid, false));
  EXPECT_EQ(grid->error.get(), "Calculated rows < 2");
}

// Flat ladder: every level at 100 with the same amount, so the budget of 1000 decides alone. At 50 %
// two levels would use it exactly.
TEST(GridBuilder, BudgetTestIsStrict) {
  Market market = example_market();
  market.limits.cost.min.reset();
  for (const auto& [order_size, levels] : {std::pair{50.0, 0u}, std::pair{49.99, 2u}}) {
    Builder b(Strategies::LONG, market);
    auto grid = example_grid();
    grid->first_step = 0.0;
    grid->order_step = 0.0;
    grid->step_plus = 0.0;
    grid->martingale = 0.0;
    grid->order_size = order_size;
    EXPECT_EQ(b->_reset_rows(*grid, false), levels > 0) << order_size;
    EXPECT_EQ(grid->rows.size(), levels) << order_size;
  }
}

TEST(GridBuilder, LadderIsBounded) {
  // A flat ladder with a budget for a million levels stops at the level bound.
  Market market = example_market();
  market.limits.cost.min.reset();
  Builder flat(Strategies::SHORT, market);
  auto grid = example_grid();
  grid->order_step = 0.0;
  grid->step_plus = 0.0;
  grid->martingale = 0.0;
  grid->order_size = 0.0001;
  ASSERT_TRUE(flat->_reset_rows(*grid, false));
  EXPECT_EQ(grid->rows.size(), static_cast<std::size_t>(GridBuilder::kMaxLevels));

  // A short ladder without a maximum price runs its prices out of range; it ends before that.
  Market no_precision;
  Builder growing(Strategies::SHORT, no_precision);
  grid = example_grid();
  grid->martingale = 0.0;
  grid->order_size = 0.0001;
  grid->balance_limit = 1e9;
  ASSERT_TRUE(growing->_reset_rows(*grid, false));
  EXPECT_LT(grid->rows.size(), static_cast<std::size_t>(GridBuilder::kMaxLevels));
  for (const auto& row : grid->rows) {
    ASSERT_TRUE(std::isfinite(row.price) && std::isfinite(row.cost) && std::isfinite(row.sum_cost));
  }
  EXPECT_TRUE(std::isfinite(grid->total_cost));
}

TEST(GridBuilder, StartPriceZeroTakesTheCurrentPrice) {
  Builder b(Strategies::LONG);
  b->context().current_price = [] { return 100.0; };
  auto grid = example_grid();
  grid->start_price = 0.0;
  ASSERT_TRUE(b->_reset_rows(*grid, false));
  EXPECT_EQ(grid->rows[0].price, 99.9);
  EXPECT_EQ(grid->rows.size(), 11u);

  b->context().current_price = [] { return 0.0; };  // no price seen yet
  EXPECT_FALSE(b->_reset_rows(*grid, false));
  EXPECT_EQ(grid->error.get(), "Calculated rows < 2");
}

TEST(GridBuilder, ProfitCountsFeesAndFills) {
  Order filled;
  filled.status = OrderStatus::closed;
  filled.cost = 100.0;
  Order open;
  open.status = OrderStatus::open;
  auto row = [](double price, double amount, std::optional<Order> order) {
    RowModel r;
    r.price = price;
    r.amount = amount;
    r.cost = price * amount;
    r.order = std::move(order);
    return r;
  };

  // Long: a fee in base lowers the amount that can be sold; a fee in stake is not counted.
  Builder long_bot(Strategies::LONG);
  auto grid = example_grid();
  filled.fee = Fee{"BTC", 0.001};
  open.fee = Fee{"USDT", 0.5};
  grid->rows = {row(100, 1, filled), row(90, 1, open)};
  long_bot->_recalculate_profit(*grid);
  EXPECT_EQ(grid->rows[0].profit_price, 100.61);  // 100.5 / 0.999, rounded up
  EXPECT_EQ(grid->rows[1].profit_price, 95.53);   // 190.95 / 1.999
  EXPECT_DOUBLE_EQ(grid->rows[1].profit, 0.95);
  EXPECT_DOUBLE_EQ(grid->total_cost, 190.0);
  EXPECT_DOUBLE_EQ(grid->total_amount, 1.999);
  EXPECT_DOUBLE_EQ(grid->current_total_cost, 100.0);
  EXPECT_DOUBLE_EQ(grid->current_total_amount, 0.999);

  // Short: a fee in stake lowers the stake received, for the totals and for the filled cost.
  Builder short_bot(Strategies::SHORT);
  filled.fee = Fee{"USDT", 0.1};
  grid->rows = {row(100, 1, filled), row(110, 1, std::nullopt)};
  short_bot->_recalculate_profit(*grid);
  EXPECT_EQ(grid->rows[0].profit_price, 99.41);  // 99.9 / 1.005
  EXPECT_DOUBLE_EQ(grid->rows[0].profit, 0.005);
  EXPECT_DOUBLE_EQ(grid->current_total_cost, 99.9);
  EXPECT_DOUBLE_EQ(grid->current_total_amount, 1.0);
  EXPECT_DOUBLE_EQ(grid->total_cost, 209.9);
}

TEST(GridBuilder, PlaygroundGrid) {
  BotSettingsModel settings;
  Builder b(Strategies::LONG);

  // Percent limit: 50 % of 2000 is the worked example's 1000.
  settings.balance_limit_p = 50.0;
  PlaygroundGrid preview = b->get_playground_grid(settings, 2000.0, 100.0);
  ASSERT_TRUE(preview.grid);
  EXPECT_FALSE(preview.error);
  EXPECT_EQ(preview.grid->balance_limit.get(), 1000.0);
  EXPECT_EQ(preview.grid->start_balance.get(), 2000.0);
  EXPECT_EQ(preview.grid->rows.size(), 11u);
  EXPECT_EQ(preview.grid->order_size.get(), 3.4);

  // Absolute limit from the settings passed in.
  settings.limit_in_percent = 0;
  settings.balance_limit_n = 1000.0;
  preview = b->get_playground_grid(settings, 5.0, 100.0);
  EXPECT_EQ(preview.grid->balance_limit.get(), 1000.0);
  EXPECT_EQ(preview.grid->rows.size(), 11u);

  // A failed build still returns the grid, without rows and with its reason.
  settings.balance_limit_n = 3.0;
  preview = b->get_playground_grid(settings, 5.0, 100.0);
  ASSERT_TRUE(preview.grid);
  EXPECT_TRUE(preview.grid->rows.empty());
  EXPECT_EQ(preview.grid->error.get(), "USDT limit < 5");
  EXPECT_TRUE(b.screen.empty());

  // An adapter that does not work gives no grid and the bot's error text.
  b->context().exchange_good = [] { return false; };
  preview = b->get_playground_grid(settings, 5.0, 100.0);
  EXPECT_FALSE(preview.grid);
  EXPECT_EQ(preview.error, "Exchange API not working");
}

// A reader that takes the rows mutex sees either no rows or a whole ladder, never part of one.
TEST(GridBuilderConcurrency, ReadersNeverSeeAHalfBuiltLadder) {
  Builder b(Strategies::LONG);
  auto grid = example_grid();
  std::atomic<bool> done{false};
  std::atomic<int> partial{0};
  std::thread reader([&] {
    while (!done.load()) {
      std::lock_guard lock(b.rows_mutex);
      const std::size_t n = grid->rows.size();
      if (n != 0 && n != 11) ++partial;
    }
  });
  for (int i = 0; i < 300; ++i) ASSERT_TRUE(b->_reset_rows(*grid, true));
  done = true;
  reader.join();
  EXPECT_EQ(partial.load(), 0);
}

}  // namespace
}  // namespace zenvor
