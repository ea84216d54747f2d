// The statistics over stored rounds: sums per currency, the period, days in UTC, rounds won and lost,
// durations, open capital and drawdowns.
#include "core/round_statistics.hpp"

#include <gtest/gtest.h>

namespace zenvor {
namespace {

constexpr std::int64_t kDay = 86'400'000;
constexpr std::int64_t kDay1 = 1'767'225'600'000;  // 2026-01-01T00:00:00Z

StatsBot bot(std::int64_t id, const char* base, const char* quote, Strategies s, const char* exchange) {
  StatsBot b;
  b.id = id;
  b.base = base;
  b.quote = quote;
  b.strategy = s;
  b.exchange = exchange;
  b.name = std::to_string(id);
  return b;
}

RoundModel round_of(std::int64_t bot_id, std::int64_t start_ms, std::int64_t end_ms, double profit,
                    double bought = 1.0) {
  RoundModel r;
  r.bot_id = bot_id;
  r.start_at_ms = start_ms;
  r.end_at_ms = end_ms;
  r.profit = profit;
  r.bought_amount = bought;
  return r;
}

const ProfitSum* find(const std::vector<ProfitSum>& sums, const std::string& key,
                      const std::string& currency) {
  for (const ProfitSum& s : sums) {
    if (s.key == key && s.currency == currency) return &s;
  }
  return nullptr;
}

// Two BTC/USDT bots, long and short, and an ETH/USDT long on another exchange.
StatsInput three_bots() {
  StatsInput in;
  in.bots = {bot(1, "BTC", "USDT", Strategies::LONG, "binance"),
             bot(2, "BTC", "USDT", Strategies::SHORT, "binance"),
             bot(3, "ETH", "USDT", Strategies::LONG, "okx")};
  return in;
}

TEST(RoundStatistics, SumsStayInTheirCurrencyWhateverTheGrouping) {
  StatsInput in = three_bots();
  in.rounds = {round_of(1, kDay1, kDay1 + 1000, 2.0), round_of(2, kDay1, kDay1 + 2000, 0.001),
               round_of(3, kDay1, kDay1 + 3000, 3.0), round_of(2, kDay1, kDay1 + 4000, 0.002)};
  const Statistics s = compute_statistics(in);

  struct Case {
    const std::vector<ProfitSum>& sums;
    const char* key;
    const char* currency;
    double profit;
    int rounds;
  };
  const Case cases[] = {
      {s.per_currency, "USDT", "USDT", 5.0, 2},     {s.per_currency, "BTC", "BTC", 0.003, 2},
      {s.per_pair, "BTC/USDT", "USDT", 2.0, 1},     {s.per_pair, "BTC/USDT", "BTC", 0.003, 2},
      {s.per_pair, "ETH/USDT", "USDT", 3.0, 1},     {s.per_exchange, "binance", "USDT", 2.0, 1},
      {s.per_exchange, "binance", "BTC", 0.003, 2}, {s.per_exchange, "okx", "USDT", 3.0, 1},
      {s.per_day, "2026-01-01", "USDT", 5.0, 2},    {s.per_day, "2026-01-01", "BTC", 0.003, 2},
  };
  for (const Case& c : cases) {
    const ProfitSum* sum = find(c.sums, c.key, c.currency);
    ASSERT_NE(sum, nullptr) << c.key << " " << c.currency;
    EXPECT_DOUBLE_EQ(sum->profit, c.profit) << c.key << " " << c.currency;
    EXPECT_EQ(sum->rounds, c.rounds) << c.key << " " << c.currency;
  }
  EXPECT_EQ(s.per_currency.size(), 2u);
  EXPECT_EQ(s.per_pair.size(), 3u);
  ASSERT_EQ(s.per_bot.size(), 3u);
  EXPECT_EQ(s.per_bot[1].sum.currency, "BTC");
  EXPECT_DOUBLE_EQ(s.per_bot[1].sum.profit, 0.003);
}

TEST(RoundStatistics, PeriodAndUtcDaysDecideWhereARoundCounts) {
  StatsInput in = three_bots();
  in.rounds = {
      round_of(1, kDay1 - 10, kDay1 - 1, 1.0),    // before the period
      round_of(1, kDay1, kDay1 + kDay - 1, 2.0),  // the first day's last millisecond
      round_of(1, kDay1, kDay1 + kDay, 4.0),      // the second day's first
      round_of(1, kDay1, kDay1 + 3 * kDay, 8.0),  // at the period's end: out
      round_of(1, kDay1, 0, 0.0),                 // still running: in no sum
  };
  const Statistics s = compute_statistics(in, StatsPeriod{kDay1, kDay1 + 3 * kDay});
  ASSERT_EQ(s.per_day.size(), 2u);
  EXPECT_EQ(s.per_day[0].key, "2026-01-01");
  EXPECT_DOUBLE_EQ(s.per_day[0].profit, 2.0);
  EXPECT_EQ(s.per_day[1].key, "2026-01-02");
  EXPECT_DOUBLE_EQ(s.per_day[1].profit, 4.0);
  EXPECT_DOUBLE_EQ(s.per_bot[0].sum.profit, 6.0);
  EXPECT_EQ(s.rounds, 2);

  // Days before 1970 fall on their own day too.
  in.rounds = {round_of(1, -kDay, -1, 1.0)};
  EXPECT_EQ(compute_statistics(in).per_day.at(0).key, "1969-12-31");
}

TEST(RoundStatistics, WonLostAndDurationCountOnlyRoundsThatTraded) {
  StatsInput in = three_bots();
  in.rounds = {
      round_of(1, kDay1, kDay1 + 60'000, 1.5),        // won, one minute
      round_of(1, kDay1, kDay1 + 180'000, -0.5),      // lost (a stop loss), three minutes
      round_of(1, kDay1, kDay1 + 600'000, 0.0, 0.0),  // a reload before any fill: no round traded
      round_of(3, kDay1, kDay1 + 120'000, 0.0),       // bought, nothing booked (stopped, carried)
  };
  const Statistics s = compute_statistics(in);
  EXPECT_EQ(s.won, 1);
  EXPECT_EQ(s.lost, 1);
  EXPECT_EQ(s.rounds, 3);
  EXPECT_DOUBLE_EQ(s.average_duration_s, 120.0);
  EXPECT_DOUBLE_EQ(s.per_bot[0].average_duration_s, 120.0);
  EXPECT_DOUBLE_EQ(s.per_bot[0].sum.profit, 1.0);
  EXPECT_EQ(s.per_bot[0].sum.rounds, 2);
  EXPECT_EQ(s.per_bot[1].sum.rounds, 0);  // listed with nothing
  // A bot without rounds in the period adds no line to the groupings.
  EXPECT_EQ(find(s.per_pair, "BTC/USDT", "BTC"), nullptr);
}

TEST(RoundStatistics, OpenCapitalAndTheDeepestDrawdownOfEachBot) {
  StatsInput in = three_bots();
  RoundModel deep = round_of(1, kDay1, kDay1 + 1000, 1.0);
  deep.max_drawdown = 30.0;
  deep.max_drawdown_cost = 600.0;
  RoundModel steep = round_of(1, kDay1, kDay1 + 2000, 1.0);
  steep.max_drawdown = 20.0;  // a larger share of a smaller position: the amount decides
  steep.max_drawdown_cost = 100.0;
  RoundModel running = round_of(2, kDay1, 0, 0.0);
  running.max_drawdown = 0.0004;
  running.max_drawdown_cost = 0.01;
  RoundModel old = round_of(3, kDay1 - 2 * kDay, kDay1 - kDay, 1.0);
  old.max_drawdown = 99.0;  // ended before the period
  in.rounds = {deep, steep, running, old};
  in.open = {{1, {0.01, 250.0}}, {2, {300.0, 0.01}}, {3, {0.5, 100.0}}, {9, {1.0, 1.0}}};

  const Statistics s = compute_statistics(in, StatsPeriod{kDay1, kDay1 + kDay});
  EXPECT_DOUBLE_EQ(s.per_bot[0].max_drawdown, 30.0);
  EXPECT_DOUBLE_EQ(s.per_bot[0].max_drawdown_percent, 5.0);
  EXPECT_DOUBLE_EQ(s.per_bot[1].max_drawdown, 0.0004);
  EXPECT_DOUBLE_EQ(s.per_bot[1].max_drawdown_percent, 4.0);
  EXPECT_DOUBLE_EQ(s.per_bot[2].max_drawdown, 0.0);
  EXPECT_EQ(s.per_bot[1].open, (Position{300.0, 0.01}));
  ASSERT_EQ(s.open_capital.size(), 2u);  // the unknown bot 9 is left out
  EXPECT_DOUBLE_EQ(find(s.open_capital, "USDT", "USDT")->profit, 350.0);
  EXPECT_DOUBLE_EQ(find(s.open_capital, "BTC", "BTC")->profit, 0.01);
}

TEST(RoundStatistics, UnrealisedLossOfLongAndShortPositions) {
  struct Case {
    Strategies strategy;
    Position held;
    double price;
    double loss;
  };
  const Case cases[] = {
      {Strategies::LONG, {2.0, 200.0}, 90.0, 20.0},    // 2 base bought for 200 quote, worth 180
      {Strategies::LONG, {2.0, 200.0}, 110.0, -20.0},  // at a gain
      {Strategies::SHORT, {200.0, 2.0}, 125.0, 0.4},   // 200 quote buys back 1.6 base of the 2 given
      {Strategies::SHORT, {200.0, 2.0}, 80.0, -0.5},  {Strategies::LONG, {}, 90.0, 0.0},  // nothing held
      {Strategies::SHORT, {200.0, 2.0}, 0.0, 0.0},                                        // no price yet
  };
  for (const Case& c : cases) {
    EXPECT_DOUBLE_EQ(unrealised_loss(Direction(c.strategy), c.held, c.price), c.loss)
        << to_name(c.strategy) << " at " << c.price;
  }
}

}  // namespace
}  // namespace zenvor
