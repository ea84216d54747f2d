// Exchange adapter and simulated exchange: cached reads from many threads while the caches are
// swapped, and the simulated exchange's order history.
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include <benchmark/benchmark.h>

#include "common/clock.hpp"
#include "common/logging.hpp"
#include "exchange/exchange.hpp"
#include "exchange/sim/sim_exchange.hpp"

namespace zenvor {
namespace {

constexpr std::int64_t kT0 = 1'700'000'000'000;

SimConfig bench_market() {
  SimConfig config;
  for (const char* pair : {"BTC/USDT", "ETH/USDT", "SOL/USDT", "XRP/USDT"}) {
    SimMarket m;
    m.market.precision.amount = 4;
    m.market.precision.price = 2;
    config.markets[pair] = m;
    config.prices[pair] = {{kT0, 100.0}, {kT0 + 86'400'000, 120.0}};
  }
  config.balances = {{"USDT", 1'000'000.0}, {"BTC", 10.0}, {"ETH", 10.0}};
  config.weight_limit_per_minute = 2'000'000'000;
  return config;
}

// One adapter shared by the reading threads, and a thread that replaces both caches every
// millisecond (the refresher does it every 31 and 61 seconds) through the client, with no lock held.
struct SharedAdapter {
  SharedAdapter() {
    logging::set_stdout_mirror(false);
    std::string pattern = (std::filesystem::temp_directory_path() / "zenvor-bench-XXXXXX").string();
    if (mkdtemp(pattern.data())) log_dir = pattern;
    logging::set_log_dir(log_dir);
    sim = std::make_shared<SimExchange>(bench_market(), clock);
    adapter = std::make_unique<Exchange>("binance", "k", "s", "", ExchangeEnv{clock, sim->maker()});
    for (const char* pair : {"BTC/USDT", "ETH/USDT", "SOL/USDT", "XRP/USDT"}) adapter->get_price(pair);
    adapter->balance_refresh();
    swapper = std::thread([this] {
      while (!stop.load()) {
        adapter->tickers_refresh(true);
        adapter->balance_refresh(true);
        swaps.fetch_add(1);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    });
  }
  ~SharedAdapter() {
    stop.store(true);
    swapper.join();
    adapter.reset();
    logging::reset();
    std::error_code ignored;
    if (!log_dir.empty()) std::filesystem::remove_all(log_dir, ignored);
  }
  std::filesystem::path log_dir;
  std::shared_ptr<VirtualClock> clock = std::make_shared<VirtualClock>(kT0);
  std::shared_ptr<SimExchange> sim;
  std::unique_ptr<Exchange> adapter;
  std::atomic<bool> stop{false};
  std::atomic<std::int64_t> swaps{0};
  std::thread swapper;
};

SharedAdapter& shared_adapter() {
  static SharedAdapter s;
  return s;
}

void BM_AdapterCachedReads(benchmark::State& state) {
  Exchange& ex = *shared_adapter().adapter;
  const std::int64_t swaps_before = shared_adapter().swaps.load();
  double sum = 0.0;
  for (auto _ : state) {
    sum += ex.get_price("ETH/USDT");
    sum += ex.get_balance("USDT");
  }
  benchmark::DoNotOptimize(sum);
  state.SetItemsProcessed(state.iterations() * 2);  // one price and one balance read
  if (state.thread_index() == 0) {
    state.counters["cache_swaps"] = static_cast<double>(shared_adapter().swaps.load() - swaps_before);
  }
}
BENCHMARK(BM_AdapterCachedReads)->Threads(1)->Threads(8)->UseRealTime();

void BM_SimFetchOrders(benchmark::State& state) {
  auto clock = std::make_shared<VirtualClock>(kT0);
  auto sim = std::make_shared<SimExchange>(bench_market(), clock);
  auto client = sim->client(ClientConfig{});
  const auto orders = state.range(0);
  for (std::int64_t i = 0; i < orders; ++i) {
    // Resting far below the market, with client order ids as the engine sends them.
    client->create_order(OrderRequest{"BTC/USDT", "limit", "buy", 0.01,
                                      50.0 + static_cast<double>(i % 40) * 0.01,
                                      "zv-17-" + std::to_string(i) + "-entry"});
    if (i % 3 == 0) client->cancel_order(std::to_string(i + 1), "BTC/USDT");
  }
  for (auto _ : state) {
    auto history = client->fetch_orders("BTC/USDT", kT0);
    benchmark::DoNotOptimize(history.data());
  }
  state.SetItemsProcessed(state.iterations() * orders);
}
BENCHMARK(BM_SimFetchOrders)->Arg(1000)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace zenvor
