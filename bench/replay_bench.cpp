// Replay: a month of one-minute candles through the whole program (registries, adapter, store, one
// long bot with the default settings) on the simulated exchange, in virtual time; and three days of
// ten pairs with 1 to 100 default long bots, for the cost of a worker pass as the bots grow.
// Set ZENVOR_REPLAY_CSV to a file name to also write the candles as CSV, so that `zenvorctl simulate
// --candles` can be measured on the same data.
#include <sys/resource.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <random>
#include <vector>

#include <nlohmann/json.hpp>

#include "simulate/runner.hpp"
#include "simulate/scenario.hpp"

namespace {

using nlohmann::json;

constexpr int kCandles = 30 * 24 * 60;
constexpr std::int64_t kFirstCandleMs = 1'704'067'200'000;  // 2024-01-01 00:00 UTC

// A random walk around 30000 with about 0.1 % per minute, the same on every platform (the raw
// Mersenne Twister output is fixed by the standard; the distributions are not).
json month_of_candles(int count = kCandles, std::uint32_t seed = 7, double start = 30000.0) {
  std::mt19937 random(seed);
  auto uniform = [&random] { return static_cast<double>(random()) / 4294967296.0 - 0.5; };
  json candles = json::array();
  double price = start;
  for (int i = 0; i < count; ++i) {
    const double open = price;
    const double close = open * (1.0 + 0.004 * uniform());
    const double high = std::max(open, close) * (1.0 + 0.001 * (uniform() + 0.5));
    const double low = std::min(open, close) * (1.0 - 0.001 * (uniform() + 0.5));
    auto cents = [](double v) {
      return static_cast<double>(static_cast<std::int64_t>(v * 100.0 + 0.5)) / 100.0;
    };
    candles.push_back(
        {kFirstCandleMs + i * 60'000LL, cents(open), cents(high), cents(low), cents(close), 1.0});
    price = cents(close);
  }
  return candles;
}

json month_scenario(const json& candles) {
  return {
      {"exchange", "binance"},
      {"markets",
       {{"BTC/USDT",
         {{"precision_mode", "decimal_places"},
          {"precision", {{"price", 2}, {"amount", 5}}},
          {"limits", {{"cost", {{"min", 5}}}}},
          {"maker", 0.001},
          {"taker", 0.001}}}}},
      {"balances", {{"USDT", 10000.0}}},
      {"candles", {{"BTC/USDT", candles}}},
      {"settings", {{"send_profit", false}, {"full_log", false}}},
      {"bots", json::array({{{"pair", "BTC/USDT"}, {"strategy", "LONG"}}})},
      {"events", json::array({{{"at_ms", 0}, {"bot", 0}, {"action", "start"}}})},
  };
}

void write_csv(const json& candles, const char* path) {
  std::ofstream out(path);
  out << "time_ms,open,high,low,close,volume\n";
  for (const auto& c : candles) {
    // Each number in its shortest round-trip text, so that the file replays the same path.
    out << c[0].dump() << "," << c[1].dump() << "," << c[2].dump() << "," << c[3].dump() << "," << c[4].dump()
        << "," << c[5].dump() << "\n";
  }
}

void BM_Replay30DaysOneMinuteCandles(benchmark::State& state) {
  const json candles = month_of_candles();
  if (const char* csv = std::getenv("ZENVOR_REPLAY_CSV")) write_csv(candles, csv);
  const zenvor::Scenario scenario = zenvor::parse_scenario(month_scenario(candles));
  nlohmann::ordered_json report;
  for (auto _ : state) {
    report = zenvor::run_scenario(scenario);
    benchmark::DoNotOptimize(report);
  }
  const auto& bot = report["bots"][0];
  state.counters["rounds"] = static_cast<double>(bot["rounds"].size());
  state.counters["passes"] = report["exchange"]["requests"]["fetch_orders"].get<double>();
  state.counters["profit"] = bot["profit"].get<double>();
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  state.counters["peak_rss_MB"] = static_cast<double>(usage.ru_maxrss) / 1024.0;  // kilobytes on Linux
}
BENCHMARK(BM_Replay30DaysOneMinuteCandles)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

// Ten pairs of three days of one-minute candles; bot i trades pair i % 10 with the default settings.
json bots_scenario(int bots) {
  json markets = json::object(), candles = json::object(), list = json::array(), events = json::array();
  for (int p = 0; p < 10; ++p) {
    const std::string pair = "C" + std::to_string(p) + "/USDT";
    markets[pair] = {{"precision_mode", "decimal_places"},
                     {"precision", {{"price", 2}, {"amount", 5}}},
                     {"limits", {{"cost", {{"min", 5}}}}},
                     {"maker", 0.001},
                     {"taker", 0.001}};
    candles[pair] = month_of_candles(3 * 24 * 60, 11 + static_cast<std::uint32_t>(p), 100.0 * (p + 1));
  }
  for (int i = 0; i < bots; ++i) {
    list.push_back({{"pair", "C" + std::to_string(i % 10) + "/USDT"}, {"strategy", "LONG"}});
    events.push_back({{"at_ms", 0}, {"bot", i}, {"action", "start"}});
  }
  return {{"exchange", "binance"},
          {"markets", markets},
          {"balances", {{"USDT", 10000.0 * bots}}},
          {"weight_limit_per_minute", 1000000000},
          {"candles", candles},
          {"settings", {{"send_profit", false}, {"full_log", false}}},
          {"bots", list},
          {"events", events}};
}

void BM_Replay3DaysTenPairs(benchmark::State& state) {
  const int bots = static_cast<int>(state.range(0));
  const zenvor::Scenario scenario = zenvor::parse_scenario(bots_scenario(bots));
  nlohmann::ordered_json report;
  double seconds = 0.0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    report = zenvor::run_scenario(scenario);
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    benchmark::DoNotOptimize(report);
  }
  const double passes = report["exchange"]["requests"]["fetch_orders"].get<double>();
  state.counters["bots"] = bots;
  state.counters["passes"] = passes;
  state.counters["us_per_pass"] = seconds * 1e6 / (passes * static_cast<double>(state.iterations()));
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  state.counters["peak_rss_MB"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
}
BENCHMARK(BM_Replay3DaysTenPairs)
    ->Arg(1)
    ->Arg(10)
    ->Arg(100)
    ->Unit(benchmark::kSecond)
    ->Iterations(1)
    ->UseRealTime();

// 100 default bots on one Binance account (ten pairs) over one day with the order-update stream, at
// Binance's weight limit: the heaviest minute, the weight a bot costs an hour and the longest time
// from a fill to its take-profit order. Arg 1: the stream is down for an hour at noon.
void BM_Replay100BotsOneDayStream(benchmark::State& state) {
  json scenario = bots_scenario(100);
  constexpr std::int64_t kDayMs = 24 * 3'600'000LL;
  for (auto& [pair, candles] : scenario["candles"].items()) {
    json day = json::array();
    for (const auto& c : candles) {
      if (c[0].get<std::int64_t>() < kFirstCandleMs + kDayMs) day.push_back(c);
    }
    candles = day;
  }
  scenario["weight_limit_per_minute"] = 6000;
  scenario["stream"] = true;
  if (state.range(0) == 1) {
    scenario["events"].push_back({{"at_ms", kDayMs / 2}, {"action", "stream_down"}, {"down_ms", 3'600'000}});
  }
  const zenvor::Scenario parsed = zenvor::parse_scenario(scenario);
  nlohmann::ordered_json report;
  for (auto _ : state) {
    report = zenvor::run_scenario(parsed);
    benchmark::DoNotOptimize(report);
  }
  std::int64_t latency = 0;
  std::int64_t rounds = 0;
  for (const auto& bot : report["bots"]) {
    for (const auto& round : bot["rounds"]) {
      ++rounds;
      for (const auto& ms : round["take_profit_latency_ms"])
        latency = std::max(latency, ms.get<std::int64_t>());
    }
  }
  state.counters["max_weight_per_minute"] = report["exchange"]["max_weight_per_minute"].get<double>();
  state.counters["weight_per_bot_hour"] = report["exchange"]["weight_per_bot_hour"].get<double>();
  state.counters["max_take_profit_latency_ms"] = static_cast<double>(latency);
  state.counters["rounds"] = static_cast<double>(rounds);
}
BENCHMARK(BM_Replay100BotsOneDayStream)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kSecond)
    ->Iterations(1)
    ->UseRealTime();

}  // namespace
