// CPU cost of one pass of the round cycle: a 30-level long grid with 2 open entries and 200 orders in
// the fetched list, on the simulated exchange in virtual time (the waits cost no real time).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>

#include "common/clock.hpp"
#include "common/logging.hpp"
#include "core/bot.hpp"
#include "core/grid_builder.hpp"
#include "exchange/exchanges.hpp"
#include "exchange/sim/sim_exchange.hpp"
#include "repository/records.hpp"
#include "settings/settings.hpp"

namespace zenvor {
namespace {

constexpr int kLevels = 30;
constexpr int kListedOrders = 200;

SimMarket btc_usdt() {
  return spot_market("BTC", "USDT", 2, 5, 5.0);
}

void tune(BotSettingsModel& s) {
  s.interval = 2.0;
  s.order_size = 1.0;
  s.martingale = 5.0;
  s.step_plus = 0.05;
  s.limit_in_percent = 0;
}

constexpr double kLimit = 10'000.0;

// The first level's size that makes the ladder exactly kLevels long under kLimit.
double order_size_for_levels(const Market& market) {
  GridContext c;
  c.market = std::make_shared<const Market>(market);
  GridBuilder builder(c);
  for (double size = 1.0; size < 5.0; size += 0.01) {
    BotSettingsModel s;
    tune(s);
    s.order_size = size;
    GridModel g;
    g.copy_settings(s);
    g.start_price = 100.0;
    g.balance_limit = kLimit;
    if (builder._reset_rows(g, false) && g.rows.size() == kLevels) return size;
  }
  return 0.0;
}

struct Bench {
  std::filesystem::path dir;
  std::shared_ptr<VirtualClock> clock = std::make_shared<VirtualClock>();
  std::shared_ptr<SimExchange> sim;
  std::shared_ptr<Store> store;
  std::shared_ptr<Settings> settings;
  std::shared_ptr<Exchange> adapter;
  std::shared_ptr<Bot> bot;
  std::optional<VirtualClock::Attach> attach;

  Bench() {
    dir = std::filesystem::temp_directory_path() / "zenvor-round-bench";
    std::filesystem::create_directories(dir);
    logging::set_stdout_mirror(false);
    logging::set_log_dir(dir);
    store = init_db("sqlite://", clock.get());
    SimConfig config;
    config.markets["BTC/USDT"] = btc_usdt();
    config.balances["USDT"] = 1'000'000.0;
    config.balances["BTC"] = 100.0;
    config.prices["BTC/USDT"] = {{clock->now_ms(), 100.0}};
    sim = std::make_shared<SimExchange>(config, clock);
    settings = std::make_shared<Settings>(store, dir);
    settings->set_full_log(false);
    ExchangeEnv env{clock, sim->maker()};
    adapter = Exchanges::exchange_init("binance", "key", "secret", "", env);

    bot = std::make_shared<Bot>();
    bot->exchange_name = "binance";
    bot->base_currency = "BTC";
    bot->stake_currency = "USDT";
    bot->strategy = Strategies::LONG;
    bot->last_activity = clock->now_s();
    Record::add(*store, bot);
    Record::commit(*store);
    auto s = std::make_shared<BotSettingsModel>();
    s->bot_id = bot->id.get();
    tune(*s);
    s->order_size = order_size_for_levels(btc_usdt().market);
    s->balance_limit_n = kLimit;
    Record::add(*store, s);
    Record::commit(*store);
    bot->set_settings(s);
    bot->exchange = adapter;
    bot->set(BotDeps{clock, nullptr, settings, nullptr, nullptr});

    attach.emplace(*clock);
    bot->run_start_bot();
    clock->advance(std::chrono::seconds(60));  // grid built, both entries placed
    // The rest of the list: orders of the round's time that no longer matter.
    for (int i = 0; i < kListedOrders - 2; ++i) {
      const Order o =
          sim->place_order("BTC/USDT", i % 2 ? "sell" : "buy", "limit", 0.2, i % 2 ? 150.0 : 50.0);
      sim->cancel_order(o.id);
    }
    clock->advance(std::chrono::seconds(60));
  }

  ~Bench() {
    bot.reset();
    attach.reset();
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
  }
};

void BM_RoundPass(benchmark::State& state) {
  Bench b;
  const BotSnapshot s = b.bot->snapshot();
  int open = 0;
  for (const RowModel& r : s.rows) open += r.order && r.order->status == OrderStatus::open;
  if (s.rows.size() != kLevels || open != 2 || b.sim->all_orders().size() != kListedOrders) {
    state.SkipWithError("the round is not in the measured shape");
    return;
  }
  std::int64_t passes = 0;
  for (auto _ : state) {
    const int before = b.bot->round_step;
    b.clock->advance(std::chrono::seconds(400));
    passes += b.bot->round_step - before;
  }
  state.counters["passes"] = static_cast<double>(passes);
  state.counters["time_per_pass"] = benchmark::Counter(
      static_cast<double>(passes), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_RoundPass)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace zenvor
