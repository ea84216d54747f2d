// Grid builder and market rules: building whole ladders and one precision call.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "core/grid_builder.hpp"
#include "exchange/market_rules.hpp"

namespace {

using namespace zenvor;

Market two_and_three_decimals(std::optional<double> min_cost) {
  Market m;
  m.symbol = "BTC/USDT";
  m.precision.price = 2;
  m.precision.amount = 3;
  m.limits.cost.min = min_cost;
  return m;
}

GridBuilder long_builder(Market market) {
  GridContext ctx;
  ctx.market = std::make_shared<const Market>(std::move(market));
  ctx.strategy = Strategies::LONG;
  ctx.base_currency = "BTC";
  ctx.stake_currency = "USDT";
  return GridBuilder(std::move(ctx));
}

void build(benchmark::State& state, const GridBuilder& builder, GridModel& grid, std::size_t levels) {
  for (auto _ : state) {
    const bool built = builder._reset_rows(grid, false);
    benchmark::DoNotOptimize(built);
    benchmark::DoNotOptimize(grid.rows.data());
  }
  if (grid.rows.size() != levels) state.SkipWithError("unexpected number of levels");
  state.counters["levels"] = static_cast<double>(grid.rows.size());
}

// The worked example: default settings, start price 100, limit 1000, minimum cost 5: 11 levels.
void BM_GridWorkedExample(benchmark::State& state) {
  const GridBuilder builder = long_builder(two_and_three_decimals(5.0));
  GridModel grid;
  grid.first_step = 0.1;
  grid.order_step = 0.2;
  grid.step_plus = 0.4;
  grid.martingale = 18.0;
  grid.order_size = 3.4;
  grid.profit = 0.5;
  grid.start_price = 100.0;
  grid.balance_limit = 1000.0;
  build(state, builder, grid, 11);
}
BENCHMARK(BM_GridWorkedExample);

// Narrow even steps and a small fixed size: 200 levels from 99.9 down to 82.87.
void BM_Grid200Levels(benchmark::State& state) {
  const GridBuilder builder = long_builder(two_and_three_decimals(std::nullopt));
  GridModel grid;
  grid.first_step = 0.1;
  grid.order_step = 0.1;
  grid.step_plus = 0.0;
  grid.martingale = 0.0;
  grid.order_size = 0.547;
  grid.profit = 0.5;
  grid.start_price = 100.0;
  grid.balance_limit = 10000.0;
  build(state, builder, grid, 200);
}
BENCHMARK(BM_Grid200Levels);

// One call per iteration over a spread of inputs, most of them off the grid.
std::vector<double> inputs() {
  std::vector<double> v;
  for (int i = 1; i <= 256; ++i) v.push_back(i * 0.7391 + i * i * 0.00013);
  return v;
}

template <double (*Rule)(const Market&, PrecisionMode, double)>
void precision_call(benchmark::State& state, PrecisionMode mode, double precision, bool amount) {
  Market m;
  (amount ? m.precision.amount : m.precision.price) = precision;
  const std::vector<double> values = inputs();
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(Rule(m, mode, values[i++ & 255]));
  }
}

void BM_AmountToPrecision_DecimalPlaces(benchmark::State& state) {
  precision_call<amount_to_precision>(state, PrecisionMode::decimal_places, 3, true);
}
void BM_AmountToPrecision_TickSize(benchmark::State& state) {
  precision_call<amount_to_precision>(state, PrecisionMode::tick_size, 0.001, true);
}
void BM_PriceToPrecision_DecimalPlaces(benchmark::State& state) {
  precision_call<price_to_precision>(state, PrecisionMode::decimal_places, 2, false);
}
void BM_PriceToPrecision_TickSize(benchmark::State& state) {
  precision_call<price_to_precision>(state, PrecisionMode::tick_size, 0.01, false);
}
BENCHMARK(BM_AmountToPrecision_DecimalPlaces);
BENCHMARK(BM_AmountToPrecision_TickSize);
BENCHMARK(BM_PriceToPrecision_DecimalPlaces);
BENCHMARK(BM_PriceToPrecision_TickSize);

}  // namespace
