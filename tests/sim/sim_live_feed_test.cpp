// The simulated exchange fed live: prices appended while it runs, markets added, the wallet reset.
#include <chrono>
#include <filesystem>
#include <memory>
#include <random>

#include <gtest/gtest.h>

#include "common/clock.hpp"
#include "exchange/sim/sim_exchange.hpp"

namespace zenvor {
namespace {

using std::chrono::seconds;

constexpr std::int64_t kT0 = 1'700'000'040'000;

class SimLiveFeed : public ::testing::Test {
 protected:
  void SetUp() override {
    std::random_device rd;
    dir_ = std::filesystem::temp_directory_path() / ("zenvor-feed-" + std::to_string(rd()));
    std::filesystem::create_directories(dir_);
    config_.markets["BTC/USDT"].market.precision = {0.0001, 0.01};
    config_.balances = {{"USDT", 1000.0}, {"BTC", 1.0}};
    config_.db_path = dir_ / "paper.db";
  }
  void TearDown() override {
    sim_.reset();
    std::filesystem::remove_all(dir_);
  }
  void start() {
    sim_.reset();
    sim_ = std::make_shared<SimExchange>(config_, clock_);
  }
  OrderRequest buy(double amount, double price) { return {"BTC/USDT", "limit", "buy", amount, price, ""}; }

  std::shared_ptr<VirtualClock> clock_ = std::make_shared<VirtualClock>(kT0);
  std::filesystem::path dir_;
  SimConfig config_;
  std::shared_ptr<SimExchange> sim_;
};

TEST_F(SimLiveFeed, AppendedPointsFillBetweenCallsAndOldOnesAreDropped) {
  start();
  sim_->append_prices("BTC/USDT", {{kT0, 100.0}});
  auto client = sim_->client(ClientConfig{});
  const Order order = client->create_order(buy(1.0, 95.0));
  clock_->advance(seconds(10));
  // Down to 90 and back up to 100 within one feed step: the dip fills the order.
  sim_->append_prices("BTC/USDT", {{kT0 + 4'000, 90.0}, {kT0 + 8'000, 100.0}, {kT0 + 2'000, 1.0}});
  EXPECT_EQ(client->fetch_order(order.id, "BTC/USDT").status, OrderStatus::closed);
  EXPECT_DOUBLE_EQ(sim_->price("BTC/USDT"), 100.0) << "the late point at 2 s was skipped";

  sim_->append_prices("BTC/USDT", {{kT0 + 10'000, 102.0}}, kT0 + 9'000);
  // The point at 8 s stays as the last one before the cut, so the price at 9 s is still known.
  const auto candles = client->fetch_ohlcv("BTC/USDT", "1m", std::nullopt, 10);
  ASSERT_EQ(candles.size(), 1u);
  EXPECT_DOUBLE_EQ(candles[0].open, 100.0) << "the path now begins at 8 s";
  EXPECT_DOUBLE_EQ(sim_->last_price_point("BTC/USDT")->price, 102.0);
}

TEST_F(SimLiveFeed, TheLastFedPriceSurvivesARestartButAConfiguredPathWins) {
  start();
  sim_->append_prices("BTC/USDT", {{kT0, 100.0}, {kT0 + 5'000, 104.5}});
  clock_->advance(seconds(60));
  start();
  EXPECT_DOUBLE_EQ(sim_->price("BTC/USDT"), 104.5);
  EXPECT_EQ(sim_->last_price_point("BTC/USDT")->time_ms, kT0 + 5'000);

  config_.prices["BTC/USDT"] = {{kT0, 50.0}};
  start();
  EXPECT_DOUBLE_EQ(sim_->price("BTC/USDT"), 50.0);
}

TEST_F(SimLiveFeed, AddedMarketsTradeAndTheWalletResetsWithoutReusingIds) {
  start();
  SimMarket eth;
  eth.market.precision = {0.001, 0.01};
  eth.market.limits.cost.min = 5.0;
  sim_->set_markets({{"ETH/USDT", eth}});
  sim_->append_prices("ETH/USDT", {{kT0, 2000.0}});
  sim_->append_prices("BTC/USDT", {{kT0, 100.0}});
  auto client = sim_->client(ClientConfig{});
  ASSERT_TRUE(client->load_markets().count("ETH/USDT"));
  EXPECT_EQ(client->load_markets().at("ETH/USDT").quote, "USDT");
  client->create_order({"ETH/USDT", "limit", "buy", 0.1, 1900.0, ""});
  client->create_order({"BTC/USDT", "limit", "sell", 0.5, 150.0, ""});
  EXPECT_THROW(client->create_order({"ETH/USDT", "limit", "buy", 0.001, 1900.0, ""}), ClientError)
      << "the added market's limits apply";

  sim_->reset_wallet({{"USDT", 500.0}});
  for (const Order& o : sim_->all_orders()) EXPECT_EQ(o.status, OrderStatus::canceled) << o.id;
  const auto wallet = sim_->wallet();
  EXPECT_EQ(wallet.at("USDT"), (WalletEntry{500.0, 0.0}));
  EXPECT_EQ(wallet.at("BTC"), (WalletEntry{0.0, 0.0}));
  EXPECT_EQ(client->create_order(buy(1.0, 90.0)).id, "3");

  start();  // the reset is stored
  EXPECT_EQ(sim_->wallet().at("USDT"), (WalletEntry{410.0, 90.0}));
  EXPECT_EQ(sim_->wallet().at("BTC"), (WalletEntry{0.0, 0.0}));
}

}  // namespace
}  // namespace zenvor
