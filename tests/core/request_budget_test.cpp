// The request budget: one bot's estimated weight, the tightest rule, the bots that still fit, and the
// warning before Start.
#include "core/request_budget.hpp"

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace zenvor {
namespace {

TEST(RequestBudget, OneBotsWeightFromItsPauseAndTheStream) {
  struct Case {
    const char* exchange;
    double interval_s;
    bool stream_up;
    const char* rule;  // "": no estimate
    double per_minute;
  };
  const Case cases[] = {
      {"binance", 2, false, "weight", 20 * 30 + 1.2},  // an order-history read of weight 20 a pass
      {"binance", 10, false, "weight", 20 * 6 + 1.2},
      {"binance", 2, true, "weight", 20.0 * 4 / 60 + 1.2},  // the feed reads the pair again 4 times an hour
      {"binance", 0, false, "weight", 20 * 60 + 1.2},       // the shortest pause a bot holds is 1 s
      {"binance", NAN, false, "weight", 20 * 60 + 1.2},
      {"okx", 2, false, "history", 30},  // orders count on their own limits there
      {"kucoin", 5, false, "private", 4 * 12 + 1.2},
      {"paper", 2, false, "", 0},
  };
  for (const Case& c : cases) {
    const auto load = estimate_bot_load(c.exchange, c.interval_s, c.stream_up);
    if (!*c.rule) {
      EXPECT_FALSE(load) << c.exchange;
      continue;
    }
    ASSERT_TRUE(load) << c.exchange;
    EXPECT_EQ(load->rule, c.rule) << c.exchange;
    EXPECT_NEAR(load->per_minute, c.per_minute, 1e-9) << c.exchange << " " << c.interval_s;
  }
}

RateUsage rule(const char* name, std::int64_t last_minute, std::int64_t limit, std::int64_t window_ms) {
  return RateUsage{name, RateScope::ip, last_minute, limit, window_ms, last_minute};
}

// Binance's weight, 6000 a minute, of which 80 % is 4800, and its orders, 100 per 10 s.
RateUsage weight(std::int64_t last_minute) {
  return rule("weight", last_minute, 6000, 60'000);
}
RateUsage orders(std::int64_t last_minute) {
  return rule("orders", last_minute, 100, 10'000);
}

TEST(RequestBudget, TheTightestRuleAndTheBotsThatStillFit) {
  const BotLoad polled{"weight", 600};
  const BotLoad fed{"weight", 2.5};
  struct Case {
    const char* what;
    std::vector<RateUsage> usage;
    int running;
    bool stream_up;
    BotLoad estimate;
    const char* tightest;
    double per_bot;
    bool measured;
    std::optional<int> more;
  };
  const Case cases[] = {
      {"idle", {orders(0), weight(0)}, 0, false, polled, "weight", 600, false, 8},
      {"two polling bots", {weight(1200)}, 2, false, polled, "weight", 600, true, 6},
      // 100 of 600 a minute against 600 of 6000: (480 - 100) / 100.
      {"orders tightest", {weight(600), orders(100)}, 1, false, polled, "orders", 100, true, 3},
      {"nothing used yet", {weight(0)}, 3, false, polled, "weight", 600, false, 8},
      // The account's shared requests make most of it: the estimate, not 1200 / 2.
      {"two bots on the feed", {weight(1200)}, 2, true, fed, "weight", 2.5, false, 1440},
      {"past the mark", {weight(5000)}, 0, false, polled, "weight", 600, false, 0},
      {"rule not counted", {weight(10)}, 0, false, BotLoad{"history", 30}, "weight", 0, false, std::nullopt},
  };
  for (const Case& c : cases) {
    const auto budget = request_budget(c.usage, c.running, c.stream_up, c.estimate);
    ASSERT_TRUE(budget) << c.what;
    EXPECT_EQ(budget->tightest.rule, c.tightest) << c.what;
    EXPECT_DOUBLE_EQ(budget->per_bot, c.per_bot) << c.what;
    EXPECT_EQ(budget->measured, c.measured) << c.what;
    EXPECT_EQ(budget->more_bots, c.more) << c.what;
  }
  EXPECT_FALSE(request_budget({}, 0, false, polled));
  EXPECT_FALSE(request_budget({rule("weight", 10, 1 << 30, 60'000)}, 2, false, std::nullopt));  // Paper

  const auto budget = request_budget({rule("weight", 1200, 6000, 60'000)}, 2, false, polled);
  EXPECT_EQ(budget_line(*budget), "Requests: 1200 of 6000 weight/min (20 %); room for about 6 more bots");
  EXPECT_EQ(budget_brief(*budget), "Requests 20 %, 6 more bots fit");
  const auto full = request_budget({rule("history", 1000, 40, 2000)}, 0, false, BotLoad{"history", 30});
  EXPECT_EQ(budget_line(*full), "Requests: 1000 of 1200 weight/min on history (83 %); no room for more bots");
  EXPECT_EQ(budget_brief(*full), "Requests 83 %, no room for more bots");
}

TEST(RequestBudget, StartWarnsPastEightyPercentWithTheFigures) {
  const BotLoad polled{"weight", 601.2};
  EXPECT_FALSE(start_warning({rule("weight", 4100, 6000, 60'000)}, polled));  // 4701 of 6000
  EXPECT_FALSE(start_warning({rule("orders", 4100, 6000, 60'000)}, polled));  // not the bot's rule
  const auto warning = start_warning({rule("weight", 4300, 6000, 60'000)}, polled);
  ASSERT_TRUE(warning);
  EXPECT_DOUBLE_EQ(warning->with_bot, 4901.2);
  EXPECT_DOUBLE_EQ(warning->limit, 6000);
  EXPECT_EQ(start_warning_text(*warning, "Binance"),
            "With this bot, the bots would use about 4901 of 6000 weight per minute on Binance, 82 % of the "
            "limit and above 80 %: requests may queue and every bot of the exchange slow down. Start it "
            "anyway?");
  // A limit over a short window counts as its rate over a minute.
  const auto okx = start_warning({rule("history", 30, 40, 2000)}, BotLoad{"history", 960});
  ASSERT_TRUE(okx);
  EXPECT_DOUBLE_EQ(okx->limit, 1200);
}

}  // namespace
}  // namespace zenvor
