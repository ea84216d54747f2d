// The statistics page's work over 100 bots x 1,000 rounds: the sums alone, and reading the rounds from
// a trade.db with them and summing (what the page and `zenvorctl stats` do).
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include "core/round_statistics.hpp"
#include "repository/records.hpp"
#include "repository/round_model.hpp"
#include "repository/sqlite_db.hpp"

namespace zenvor {
namespace {

constexpr int kBots = 100;
constexpr int kRoundsPerBot = 1000;
constexpr std::int64_t kStartMs = 1'700'000'000'000;

// Bots on three pairs, long and short, on two exchanges; rounds of 20 minutes to a few hours over
// about 100 days, a tenth of them lost, some rebuilt before any fill.
StatsInput sample_input() {
  StatsInput in;
  const char* bases[] = {"BTC", "ETH", "SOL"};
  for (int b = 0; b < kBots; ++b) {
    StatsBot bot;
    bot.id = b + 1;
    bot.base = bases[b % 3];
    bot.quote = "USDT";
    bot.strategy = b % 4 == 3 ? Strategies::SHORT : Strategies::LONG;
    bot.exchange = b % 2 ? "okx" : "binance";
    bot.name = "bot" + std::to_string(b + 1);
    in.bots.push_back(bot);
    std::int64_t t = kStartMs + b * 60'000;
    for (int r = 0; r < kRoundsPerBot; ++r) {
      RoundModel round;
      round.bot_id = bot.id;
      round.round = r + 1;
      round.start_at_ms = t;
      t += 1'200'000 + (r * 7919 % 12) * 600'000;
      round.end_at_ms = r + 1 == kRoundsPerBot ? 0 : t;
      round.bought_amount = r % 9 == 0 ? 0.0 : 0.01;
      round.profit = round.bought_amount == 0.0 ? 0.0 : (r % 10 == 0 ? -0.4 : 0.3 + (r % 5) * 0.01);
      round.max_drawdown = (r % 13) * 0.1;
      round.max_drawdown_cost = 100.0;
      in.rounds.push_back(round);
    }
    in.open.push_back({bot.id, {0.01, 300.0}});
  }
  return in;
}

void BM_StatisticsSums(benchmark::State& state) {
  const StatsInput in = sample_input();
  for (auto _ : state) {
    benchmark::DoNotOptimize(compute_statistics(in, StatsPeriod{kStartMs}));
  }
  state.counters["rounds"] = static_cast<double>(in.rounds.size());
}
BENCHMARK(BM_StatisticsSums)->Unit(benchmark::kMillisecond);

void BM_StatisticsFromStore(benchmark::State& state) {
  const auto dir = std::filesystem::temp_directory_path() / "zenvor_statistics_bench";
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  const StatsInput in = sample_input();
  auto writing = init_db("sqlite:///" + (dir / "trade.db").string());
  skip_db_flushes(*writing);
  for (const StatsBot& b : in.bots) {
    auto bot = std::make_shared<BotModel>();
    bot->exchange_name = b.exchange;
    bot->base_currency = b.base;
    bot->stake_currency = b.quote;
    bot->strategy = b.strategy;
    bot->last_activity = 1;
    Record::add(*writing, bot);
  }
  Record::commit(*writing);
  close_db(*writing);
  {
    // In one transaction: a round at a time through RoundModel would take half a minute.
    db::Connection c((dir / "trade.db").string());
    c.exec("BEGIN");
    const char* const sql =
        "INSERT INTO bot_rounds (bot_id, round, start_at_ms, end_at_ms, end_reason, bought_amount, "
        "bought_cost, sold_amount, sold_proceeds, fee_base, fee_quote, profit, carried_amount, "
        "carried_cost, released_amount, released_cost, max_drawdown, max_drawdown_cost) "
        "VALUES (?, ?, ?, ?, 'take_profit', ?, 0, ?, 0, 0, 0, ?, 0, 0, 0, 0, ?, ?)";
    for (const RoundModel& r : in.rounds) {
      db::Statement(c.handle(), sql)
          .bind({r.bot_id, std::int64_t{r.round}, r.start_at_ms, r.end_at_ms, r.bought_amount, r.sold_amount,
                 r.profit, r.max_drawdown, r.max_drawdown_cost})
          .run();
    }
    c.exec("COMMIT");
  }
  auto store = init_db("sqlite:///" + (dir / "trade.db").string());
  const History history = History::of_store(store);
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        compute_statistics(load_statistics_input(history, kStartMs), StatsPeriod{kStartMs}));
  }
  close_db(*store);
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_StatisticsFromStore)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace zenvor
