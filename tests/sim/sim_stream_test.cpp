// The simulated exchange's order-update stream: what it pushes and when, in virtual time.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "common/clock.hpp"
#include "exchange/sim/sim_exchange.hpp"
#include "exchange/sim/sim_price_path.hpp"

namespace zenvor {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

constexpr std::int64_t kT0 = 1'700'000'040'000;

// Each push as (virtual time after kT0, "id:status:filled"), and each change of the stream's state.
struct Reader {
  explicit Reader(std::shared_ptr<VirtualClock> c) : clock(std::move(c)) {}
  void start(SimExchange& sim) {
    stream = sim.order_stream();
    ASSERT_TRUE(stream);
    stream->start(
        [this](const stream::StreamEvent& e) {
          std::lock_guard lock(mutex);
          for (const auto& u : e.orders) {
            seen.push_back(std::to_string(clock->now_ms() - kT0) + " " + u.order.id + ":" +
                           std::string(to_name(u.order.status)) + ":" +
                           std::to_string(u.order.filled).substr(0, 4));
          }
          if (!e.balances.empty()) balance_pushes++;
        },
        [this](bool up) {
          std::lock_guard lock(mutex);
          seen.push_back(std::to_string(clock->now_ms() - kT0) + (up ? " up" : " down"));
        });
  }
  std::vector<std::string> take() {
    std::lock_guard lock(mutex);
    return std::exchange(seen, {});
  }

  std::shared_ptr<VirtualClock> clock;
  std::mutex mutex;
  std::vector<std::string> seen;
  int balance_pushes = 0;
  std::unique_ptr<stream::OrderStream> stream;  // last: stopped before the rest goes
};

class SimStreamConcurrency : public ::testing::Test {
 protected:
  void SetUp() override {
    SimMarket m = spot_market("BTC", "USDT", 2, 4, 0.0);
    config_.markets["BTC/USDT"] = m;
    config_.balances = {{"USDT", 1000.0}};
    config_.stream = true;
    // 100 for a minute, down to 90 over the next: 95 is reached at 90 s.
    config_.prices["BTC/USDT"] = {{kT0, 100.0}, {kT0 + 60'000, 100.0}, {kT0 + 120'000, 90.0}};
  }
  void start() {
    sim_ = std::make_shared<SimExchange>(config_, clock_);
    client_ = sim_->client(ClientConfig{});
    reader_.start(*sim_);
  }
  Order buy(double price, double amount = 1.0) {
    return client_->create_order(OrderRequest{"BTC/USDT", "limit", "buy", amount, price, ""});
  }

  std::shared_ptr<VirtualClock> clock_ = std::make_shared<VirtualClock>(kT0);
  VirtualClock::Attach attach_{*clock_};
  SimConfig config_;
  std::shared_ptr<SimExchange> sim_;
  std::unique_ptr<ExchangeClient> client_;
  Reader reader_{clock_};
};

TEST_F(SimStreamConcurrency, PushesEachChangeItsLatencyAfterItAndAFillWhenThePathGetsThere) {
  start();
  clock_->advance(milliseconds(0));
  buy(95.0);
  clock_->advance(seconds(100));
  EXPECT_EQ(reader_.take(), (std::vector<std::string>{"0 up", "50 1:open:0.00", "90050 1:closed:1.00"}));
  EXPECT_GT(reader_.balance_pushes, 0);
  EXPECT_EQ(sim_->request_counts().count("fetch_order"), 0u);  // nobody asked
}

TEST_F(SimStreamConcurrency, NothingIsPushedWhileTheStreamIsDown) {
  start();
  clock_->advance(milliseconds(0));
  buy(95.0);  // on its way when the stream drops: lost
  clock_->advance(milliseconds(10));
  sim_->stream_down(20'000);  // 10 ms .. 20010 ms
  clock_->advance(seconds(5));
  buy(96.0);  // placed while down: lost; filled at 84 s, pushed
  clock_->advance(seconds(100));
  EXPECT_EQ(reader_.take(), (std::vector<std::string>{"0 up", "10 down", "20010 up", "84050 2:closed:1.00",
                                                      "90050 1:closed:1.00"}));
}

TEST_F(SimStreamConcurrency, PartialFillsArePushedAsTheyGrow) {
  config_.markets["BTC/USDT"].liquidity = 0.25;  // a quarter of a bitcoin a second at or below the price
  config_.prices["BTC/USDT"] = {{kT0, 100.0}, {kT0 + 10'000, 90.0}, {kT0 + 100'000, 90.0}};
  start();
  clock_->advance(milliseconds(0));
  buy(95.0);  // reached at 5 s
  clock_->advance(seconds(20));
  const auto seen = reader_.take();
  ASSERT_GE(seen.size(), 4u);
  EXPECT_EQ(seen[1], "50 1:open:0.00");
  EXPECT_EQ(seen.back().substr(seen.back().find(' ') + 1), "1:closed:1.00");
  EXPECT_GT(seen.size(), 4u);  // open parts pushed on the way
}

TEST(SimPricePath, FirstReach) {
  const std::vector<PricePoint> path{{0, 100.0}, {1000, 90.0}, {2000, 110.0}, {3000, 110.0}};
  struct Case {
    std::int64_t from;
    double buy;
    double sell;
    std::int64_t at;
  };
  constexpr std::int64_t kNever = std::numeric_limits<std::int64_t>::max();
  const Case cases[] = {
      {0, 95.0, 200.0, 500},     // on the way down
      {0, 80.0, 105.0, 1750},    // only the way back up reaches the sell
      {0, 89.0, 111.0, kNever},  // neither {1500, 101.0, 200.0, 1500},  // already there
      {-500, 99.0, 200.0, 100},  // before the first point the price is the first one
      {0, 90.0, 200.0, 1000},    // touched exactly at a point
  };
  for (const auto& c : cases)
    EXPECT_EQ(first_reach(path, c.from, c.buy, c.sell), c.at) << c.from << " " << c.buy;
}

}  // namespace
}  // namespace zenvor
