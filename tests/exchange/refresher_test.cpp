// The refresher on virtual time against the simulated exchange: request counts, stop conditions,
// and many readers while the caches are swapped.
#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "common/clock.hpp"
#include "exchange/exchange.hpp"
#include "exchange/sim/sim_exchange.hpp"
#include "fake_client.hpp"
#include "log_dir.hpp"

namespace zenvor {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

constexpr std::int64_t kT0 = 1'700'000'000'000;

class RefresherTest : public testing::LogDirTest {
 protected:
  void SetUp() override {
    LogDirTest::SetUp();
    for (const char* pair : {"BTC/USDT", "ETH/USDT", "SOL/USDT"}) {
      config_.markets[pair].market = testing::decimal_market(pair, 4, 2);
    }
    config_.balances = {{"USDT", 500.0}};
    config_.prices["BTC/USDT"] = {{kT0, 100.0}, {kT0 + 3'600'000, 110.0}};
    config_.prices["ETH/USDT"] = {{kT0, 10.0}};
  }
  std::unique_ptr<Exchange> start() {
    sim_ = std::make_shared<SimExchange>(config_, clock_);
    return std::make_unique<Exchange>("binance", "k", "s", "", ExchangeEnv{clock_, sim_->maker()});
  }
  std::int64_t count(const std::string& op) {
    const auto counts = sim_->request_counts();
    auto it = counts.find(op);
    return it == counts.end() ? 0 : it->second;
  }

  std::shared_ptr<VirtualClock> clock_ = std::make_shared<VirtualClock>(kT0);
  SimConfig config_;
  std::shared_ptr<SimExchange> sim_;
};

TEST_F(RefresherTest, OneTickerRequestForAllPairsAndOneBalanceRequestPerAge) {
  VirtualClock::Attach attach(*clock_);
  auto ex = start();
  ex->add_pair_listen("BTC/USDT");
  ex->add_pair_listen("ETH/USDT");
  ex->add_pair_listen("SOL/USDT");
  ex->run_refresher();
  clock_->advance(milliseconds(600'500));
  // A refresh is due once more than 30 (60) whole seconds have passed: at 0, 31, 62, ... s for the
  // tickers (20 in 600 s) and at 0, 61, 122, ... s for the balance (10).
  EXPECT_EQ(count("tickers"), 20);
  EXPECT_EQ(count("balance"), 10);
  EXPECT_NEAR(ex->get_price("BTC/USDT"), 100.0 + 10.0 * 589.0 / 3600.0, 1e-9);  // as of the last refresh
  EXPECT_EQ(ex->get_balance("USDT"), 500.0);
  EXPECT_EQ(count("tickers"), 20);  // served from the cache
  ex.reset();                       // stops and joins the refresher
  clock_->advance(seconds(120));
  EXPECT_EQ(count("tickers"), 20);
}

TEST_F(RefresherTest, SendsNothingWithoutListenedPairs) {
  VirtualClock::Attach attach(*clock_);
  auto ex = start();
  ex->run_refresher();
  clock_->advance(seconds(300));
  EXPECT_EQ(count("tickers"), 0);
  EXPECT_EQ(count("balance"), 0);
  ex->add_pair_listen("ETH/USDT");  // picked up at the next pass
  clock_->advance(seconds(2));
  EXPECT_EQ(count("tickers"), 1);
  EXPECT_EQ(count("balance"), 1);
}

TEST_F(RefresherTest, CachedPriceNeverAsksAndLeavesANewPairToTheRefresher) {
  VirtualClock::Attach attach(*clock_);
  auto ex = start();
  ex->run_refresher();
  EXPECT_EQ(ex->cached_price("ETH/USDT"), 0.0);
  EXPECT_EQ(ex->cached_price("ETH/USDT"), 0.0);
  EXPECT_EQ(count("tickers"), 0);
  EXPECT_EQ(ex->listened_pairs(), std::vector<std::string>{"ETH/USDT"});
  clock_->advance(seconds(2));  // the idle refresher wakes for the pair
  EXPECT_EQ(count("tickers"), 1);
  EXPECT_EQ(ex->cached_price("ETH/USDT"), 10.0);
  EXPECT_EQ(count("tickers"), 1);
}

TEST_F(RefresherTest, EndsForGoodOnAnAuthenticationFailure) {
  config_.faults = {{"balance", 0, 1, ClientErrorKind::authentication, false, ""}};
  VirtualClock::Attach attach(*clock_);
  auto ex = start();
  ex->add_pair_listen("ETH/USDT");
  ::testing::internal::CaptureStderr();
  ex->run_refresher();
  clock_->advance(seconds(5));
  ::testing::internal::GetCapturedStderr();
  EXPECT_FALSE(ex->good());
  EXPECT_EQ(count("balance"), 5);  // one call of the retry policy
  clock_->advance(seconds(120));
  EXPECT_EQ(count("tickers"), 1);
  EXPECT_EQ(count("balance"), 5);
  EXPECT_EQ(ex->get_price("ETH/USDT"), 10.0);  // explicit calls are still served
}

TEST_F(RefresherTest, KeepsGoingThroughOtherFailures) {
  config_.faults = {{"tickers", 0, 1, ClientErrorKind::network, false, "no route"}};
  VirtualClock::Attach attach(*clock_);
  auto ex = start();
  ex->add_pair_listen("ETH/USDT");
  ::testing::internal::CaptureStderr();
  ex->run_refresher();
  clock_->advance(milliseconds(2'500));
  ::testing::internal::GetCapturedStderr();
  EXPECT_TRUE(ex->good());
  // Each pass finds the tickers due again (the failed refresh set no time) and tries five times.
  EXPECT_EQ(count("tickers"), 15);
  EXPECT_EQ(count("balance"), 1);
  EXPECT_NE(log_text("binance").find("Tickers refresh error:Could not load bids/asks due to NetworkError. "
                                     "Message: no route"),
            std::string::npos);
}

class AdapterConcurrency : public RefresherTest {};

// Readers on eight threads, pairs appended from a ninth, the refresher swapping caches on virtual
// time: every price read is a value the exchange really quoted, never a torn one.
TEST_F(AdapterConcurrency, ReadersSeeWholeCachesWhileTheRefresherSwapsThem) {
  config_.prices["BTC/USDT"] = {{kT0, 100.0}, {kT0 + 600'000, 110.0}, {kT0 + 1'200'000, 100.0}};
  config_.weight_limit_per_minute = 1'000'000;
  VirtualClock::Attach attach(*clock_);
  auto ex = start();
  ex->add_pair_listen("BTC/USDT");
  ex->run_refresher();
  std::atomic<bool> stop{false};
  std::atomic<std::int64_t> reads{0};
  std::atomic<int> bad{0};
  std::atomic<int> started{0};  // readers and the appender that are under way
  std::vector<std::thread> readers;
  for (int t = 0; t < 8; ++t) {
    readers.emplace_back([&, t] {
      std::int64_t n = 0;
      while (!stop.load()) {
        const double p = ex->get_price("BTC/USDT");
        if (p < 100.0 || p > 110.0) bad.fetch_add(1);
        const double b = ex->get_balance("USDT");
        if (b != 500.0 && b != 0.0) bad.fetch_add(1);
        if (t == 0 && n % 1000 == 0) ex->get_price("ETH/USDT");
        if (n++ == 0) started.fetch_add(1);
      }
      reads.fetch_add(n);
    });
  }
  std::thread appender([&] {
    for (int i = 0; i < 200 && !stop.load(); ++i) {
      ex->add_pair_listen("P" + std::to_string(i) + "/USDT");
      if (i == 0) started.fetch_add(1);
    }
  });
  // Virtual time runs far faster than the threads start on a busy machine: let them all begin first.
  while (started.load() < 9) std::this_thread::yield();
  for (int s = 0; s < 1800; ++s) clock_->advance(seconds(1));
  stop.store(true);
  appender.join();
  for (auto& r : readers) r.join();
  EXPECT_EQ(bad.load(), 0);
  EXPECT_GT(reads.load(), 0);
  EXPECT_GE(ex->listened_pairs().size(), 2u);
  EXPECT_GE(count("tickers"), 1800 / 31 + 1);  // plus the readers' forced first fetches
}

}  // namespace
}  // namespace zenvor
