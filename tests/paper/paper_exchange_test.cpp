#include "exchange/paper/paper_exchange.hpp"

#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "common/clock.hpp"
#include "core/settings_keys.hpp"
#include "exchange/exchanges.hpp"
#include "exchange/log_dir.hpp"
#include "exchange/paper/scaled_clock.hpp"
#include "exchange/sim/sim_exchange.hpp"
#include "repository/records.hpp"
#include "settings/settings.hpp"
#include "temp_store.hpp"

namespace zenvor {
namespace {

using std::chrono::hours;
using std::chrono::minutes;
using std::chrono::seconds;

constexpr std::int64_t kT0 = 1'700'000'040'000;

ClientMaker unreachable() {
  return [](const std::string&, const ClientConfig&) -> std::unique_ptr<ExchangeClient> {
    throw ClientError(ClientErrorKind::network, "Could not resolve host: api.binance.com");
  };
}

class PaperTest : public testing::LogDirTest {
 protected:
  void TearDown() override {
    paper_.reset();
    LogDirTest::TearDown();
  }
  std::shared_ptr<PaperExchange> open(ClientMaker mirror, std::uint64_t seed = 7) {
    PaperConfig config;
    config.db_path = dir_ / PaperExchange::kFileName;
    config.mirror_maker = std::move(mirror);
    config.seed = seed;
    paper_.reset();
    paper_ = std::make_shared<PaperExchange>(config, clock_);
    return paper_;
  }
  // A stand-in for the mirrored exchange: BTC/USDT with its own rules, 100 falling to 90 over ten
  // minutes and back to 100 over the next ten.
  std::shared_ptr<SimExchange> source() {
    SimConfig config;
    config.precision_mode = PrecisionMode::tick_size;
    config.markets["BTC/USDT"].market.precision = {0.001, 0.5};
    config.markets["BTC/USDT"].market.maker = 0.002;
    config.prices["BTC/USDT"] = {{kT0, 100.0}, {kT0 + 600'000, 90.0}, {kT0 + 1'200'000, 100.0}};
    return std::make_shared<SimExchange>(config, clock_);
  }

  std::shared_ptr<VirtualClock> clock_ = std::make_shared<VirtualClock>(kT0);
  std::shared_ptr<PaperExchange> paper_;
};

// Annualised volatility of the log returns of prices sampled every `every`.
double realised_volatility(const std::vector<double>& prices, std::chrono::milliseconds every) {
  double sum = 0.0;
  double sum2 = 0.0;
  const auto n = static_cast<double>(prices.size() - 1);
  for (std::size_t i = 1; i < prices.size(); ++i) {
    const double r = std::log(prices[i] / prices[i - 1]);
    sum += r;
    sum2 += r * r;
  }
  const double variance = sum2 / n - (sum / n) * (sum / n);
  return std::sqrt(variance * (365.25 * 24 * 3600 * 1000.0) / static_cast<double>(every.count()));
}

TEST_F(PaperTest, WithoutTheMirrorPricesWalkWithARealisticVolatility) {
  auto paper = open(unreachable());
  EXPECT_EQ(paper->price_source(), "starting");
  VirtualClock::Attach attach(*clock_);
  auto adapter = paper->adapter();
  EXPECT_EQ(paper->price_source(), "simulated prices");
  EXPECT_EQ(adapter->id(), "paper");
  EXPECT_EQ(adapter->name(), "Paper");
  EXPECT_TRUE(adapter->good());
  const auto markets = adapter->markets();
  for (const char* pair : {"BTC/USDT", "ETH/USDT", "BNB/USDT", "SOL/USDT", "ETH/BTC"}) {
    ASSERT_TRUE(markets->count(pair)) << pair;
    EXPECT_GT(paper->sim()->price(pair), 0.0) << pair;
  }
  EXPECT_EQ(adapter->balances_t().at("USDT").free, 10'000.0);
  EXPECT_EQ(adapter->balances_t().at("BTC").free, 0.1);
  EXPECT_EQ(adapter->balances_t().at("ETH").free, 1.0);

  struct Case {
    const char* pair;
    double low, high;  // bounds of the realised yearly volatility
  };
  const Case kCases[] = {{"BTC/USDT", 0.40, 0.70}, {"SOL/USDT", 0.70, 1.10}, {"ETH/BTC", 0.35, 0.65}};
  std::map<std::string, std::vector<double>> seen;
  for (int i = 0; i < 2 * 24 * 12; ++i) {  // two days, every five minutes
    for (const Case& c : kCases) seen[c.pair].push_back(paper->sim()->price(c.pair));
    clock_->advance(minutes(5));
  }
  for (const Case& c : kCases) {
    const double v = realised_volatility(seen[c.pair], minutes(5));
    EXPECT_GT(v, c.low) << c.pair;
    EXPECT_LT(v, c.high) << c.pair;
  }
  // The filters find a past to compute their indicators on.
  EXPECT_GE(adapter->ohlcv("BTC/USDT", "4h")->size(), 100u);
  EXPECT_EQ(paper->wallet().at("USDT"), (WalletEntry{10'000.0, 0.0}));
}

TEST_F(PaperTest, TheSameSeedGivesTheSameWalk) {
  auto price_after_an_hour = [&](std::uint64_t seed) {
    clock_ = std::make_shared<VirtualClock>(kT0);
    std::filesystem::remove(dir_ / PaperExchange::kFileName);
    auto paper = open(unreachable(), seed);
    VirtualClock::Attach attach(*clock_);
    paper->adapter();
    clock_->advance(hours(1));
    const double price = paper->sim()->price("BTC/USDT");
    paper_.reset();
    return price;
  };
  const double first = price_after_an_hour(3);
  EXPECT_EQ(price_after_an_hour(3), first);
  EXPECT_NE(price_after_an_hour(4), first);
}

TEST_F(PaperTest, LivePricesAndRulesComeFromTheMirror) {
  auto mirror = source();
  auto paper = open(mirror->maker());
  VirtualClock::Attach attach(*clock_);
  auto adapter = paper->adapter();
  EXPECT_EQ(paper->price_source(), "live prices from Binance");
  EXPECT_EQ(adapter->markets()->at("BTC/USDT").precision.price, 0.5) << "the mirror's rules";
  EXPECT_DOUBLE_EQ(adapter->price_to_precision("BTC/USDT", 95.2), 95.5);

  const auto order = adapter->create_order("BTC/USDT", "limit", "buy", 1.0, 95.0);
  ASSERT_TRUE(order);
  EXPECT_EQ(order->status, OrderStatus::open);
  clock_->advance(minutes(4));
  EXPECT_EQ(adapter->fetch_order(order->id, "BTC/USDT")->status, OrderStatus::open);
  clock_->advance(minutes(2));  // the mirror passes 95 after five minutes
  const auto filled = adapter->fetch_order(order->id, "BTC/USDT");
  EXPECT_EQ(filled->status, OrderStatus::closed);
  EXPECT_DOUBLE_EQ(filled->cost, 95.0);
  EXPECT_DOUBLE_EQ(filled->fee->cost, 0.002) << "the mirror's maker rate, in BTC";
  EXPECT_DOUBLE_EQ(paper->wallet().at("USDT").free, 9'905.0);

  adapter->ohlcv("BTC/USDT", "15m");
  EXPECT_EQ(mirror->request_counts().at("ohlcv"), 1) << "candles are the mirror's";

  // While the mirror does not answer the price holds, and the log says so once.
  mirror->add_fault({"tickers", 0, 1, ClientErrorKind::network, false, "timeout"});
  const double before = paper->sim()->price("BTC/USDT");
  clock_->advance(minutes(3));
  EXPECT_DOUBLE_EQ(paper->sim()->price("BTC/USDT"), before);
  const std::string log = log_text("paper");
  EXPECT_NE(log.find("Paper: no prices from Binance: timeout"), std::string::npos) << log;
  EXPECT_EQ(log.find("no prices from Binance"), log.rfind("no prices from Binance"));
}

// Paper fills a resting order in parts as the market moves through its price: the mirror falls
// through 95 from the fifth minute, 0.0833 a poll, and 0.5 % of travel beyond 95 fills it whole.
TEST_F(PaperTest, RestingOrdersFillInPartsAsThePriceMovesThroughThem) {
  auto mirror = source();
  auto paper = open(mirror->maker());
  VirtualClock::Attach attach(*clock_);
  auto adapter = paper->adapter();
  const auto order = adapter->create_order("BTC/USDT", "limit", "buy", 1.0, 95.0);
  ASSERT_TRUE(order);
  struct Look {
    int at_s;
    const char* status;
    double filled_min, filled_max;
  };
  const Look kLooks[] = {
      {303, "open", 0.0, 0.0},    // at 95 since 300 s: no travel beyond it yet
      {307, "open", 0.17, 0.18},  // one poll of travel: 200 x 0.0833 / 95 of the amount
      {320, "open", 0.5, 0.75},   //
      {345, "closed", 1.0, 1.0},  // 0.475 below 95 filled the rest
  };
  for (const Look& look : kLooks) {
    SCOPED_TRACE(look.at_s);
    clock_->advance(std::chrono::milliseconds(kT0 + look.at_s * 1000 - clock_->now_ms()));
    const auto o = adapter->fetch_order(order->id, "BTC/USDT");
    ASSERT_TRUE(o);
    EXPECT_EQ(to_name(o->status), look.status);
    EXPECT_GE(o->filled, look.filled_min);
    EXPECT_LE(o->filled, look.filled_max);
    EXPECT_DOUBLE_EQ(o->cost, o->filled * 95.0);
    if (o->filled > 0.0) {
      EXPECT_DOUBLE_EQ(o->fee->cost, 0.002 * o->filled) << "the mirror's maker rate, in BTC";
    }
  }
  EXPECT_DOUBLE_EQ(paper->wallet().at("USDT").free, 9'905.0);
  EXPECT_EQ(paper->wallet().at("USDT").used, 0.0);
}

// On simulated prices the fills follow the walk, so the same seed fills the same parts.
TEST_F(PaperTest, TheSameSeedFillsTheSameParts) {
  auto fills_over_an_hour = [&](std::uint64_t seed) {
    clock_ = std::make_shared<VirtualClock>(kT0);
    std::filesystem::remove(dir_ / PaperExchange::kFileName);
    auto paper = open(unreachable(), seed);
    VirtualClock::Attach attach(*clock_);
    auto adapter = paper->adapter();
    const double price = paper->sim()->price("BTC/USDT");
    const auto buy = adapter->create_order("BTC/USDT", "limit", "buy", 0.01, price * 0.999);
    const auto sell = adapter->create_order("BTC/USDT", "limit", "sell", 0.01, price * 1.001);
    std::vector<double> seen;
    bool partly = false;
    for (int i = 0; i < 720; ++i) {
      clock_->advance(seconds(5));
      for (const auto& placed : {buy, sell}) {
        const auto o = adapter->fetch_order(placed->id, "BTC/USDT");
        seen.push_back(o->filled);
        partly = partly || (o->status == OrderStatus::open && o->filled > 0.0);
      }
    }
    EXPECT_TRUE(partly) << "an hour of walk around both orders fills one in parts";
    paper_.reset();
    return seen;
  };
  const auto first = fills_over_an_hour(5);
  EXPECT_EQ(fills_over_an_hour(5), first);
}

TEST_F(PaperTest, ARestartFindsTheOrdersTheWalletAndTheLastPrice) {
  std::string id;
  double last = 0.0;
  {
    auto paper = open(unreachable());
    VirtualClock::Attach attach(*clock_);
    auto adapter = paper->adapter();
    id = adapter->create_order("BTC/USDT", "limit", "buy", 0.01, 1'000.0, 1.0, "zv-1")->id;
    clock_->advance(hours(2));
    last = paper->sim()->price("BTC/USDT");
    paper_.reset();
  }
  EXPECT_GE(PaperExchange::stored_time(dir_ / PaperExchange::kFileName), kT0 + 7'140'000);
  EXPECT_EQ(PaperExchange::stored_time(dir_ / "none.db"), 0);
  clock_->advance(minutes(30));  // the program is down
  auto paper = open(unreachable(), 99);
  VirtualClock::Attach attach(*clock_);
  auto adapter = paper->adapter();
  EXPECT_NEAR(paper->sim()->price("BTC/USDT"), last, last * 0.005) << "the walk goes on from the last price";
  const auto order = adapter->fetch_order(id, "BTC/USDT");
  ASSERT_TRUE(order);
  EXPECT_EQ(order->status, OrderStatus::open);
  EXPECT_EQ(order->client_order_id, "zv-1");
  EXPECT_EQ(paper->wallet().at("USDT"), (WalletEntry{9'990.0, 10.0}));
  EXPECT_EQ(adapter->create_order("BTC/USDT", "limit", "buy", 0.01, 1'000.0)->id, "2");
}

TEST_F(PaperTest, ResetWalletCancelsOpenOrdersAndKeepsCountingIds) {
  auto paper = open(unreachable());
  VirtualClock::Attach attach(*clock_);
  auto adapter = paper->adapter();
  adapter->create_order("BTC/USDT", "limit", "buy", 0.01, 1'000.0);
  adapter->create_order("ETH/USDT", "market", "sell", 0.5, 0.0);
  adapter->balance_refresh(true);
  ASSERT_LT(adapter->get_balance("ETH"), 1.0);

  paper->reset_wallet();
  EXPECT_EQ(paper->sim()->all_orders()[0].status, OrderStatus::canceled);
  const auto wallet = paper->wallet();
  EXPECT_EQ(wallet.at("USDT"), (WalletEntry{10'000.0, 0.0}));
  EXPECT_EQ(wallet.at("ETH"), (WalletEntry{1.0, 0.0}));
  EXPECT_EQ(adapter->get_balance("ETH"), 1.0) << "bots see the reset at once";
  EXPECT_EQ(adapter->create_order("BTC/USDT", "limit", "buy", 0.01, 1'000.0)->id, "3");
}

TEST_F(PaperTest, AScaledClockRunsFasterFromItsStart) {
  ScaledClock fast(clock_, 60.0);
  VirtualClock::Attach attach(*clock_);
  clock_->advance(seconds(2));
  EXPECT_EQ(fast.now_ms(), kT0 + 120'000);
  fast.sleep_for(minutes(1));
  EXPECT_EQ(clock_->now_ms(), kT0 + 3'000);
  EXPECT_EQ(ScaledClock(clock_, 0.1).factor(), 1.0);
  // Started again, it goes on from where the last run's time ended, never from before now.
  ScaledClock resumed(clock_, 60.0, kT0 + 3'600'000);
  clock_->advance(seconds(1));
  EXPECT_EQ(resumed.now_ms(), kT0 + 3'660'000);
  EXPECT_EQ(ScaledClock(clock_, 60.0, kT0).now_ms(), clock_->now_ms());
}

// ---------------------------------------------------------------------------------------------
// The registry and the settings with Paper beside the six exchanges

class PaperRegistryTest : public PaperTest {
 protected:
  void SetUp() override {
    PaperTest::SetUp();
    store_ = std::make_unique<testing::TempStore>();
    settings_ = std::make_shared<Settings>(store_->shared(), store_->db_path().parent_path(), 10);
    settings_->update_exchanges();
    SimConfig config;
    config.markets["BTC/USDT"].market.precision = {4, 2};
    config.prices["BTC/USDT"] = {{0, 100.0}};
    config.account = {"pub", "sec-123456", ""};
    real_ = std::make_shared<SimExchange>(config, clock_);
  }
  void TearDown() override {
    settings_.reset();
    store_.reset();
    PaperTest::TearDown();
  }
  std::vector<std::string> rows() {
    std::vector<std::string> names;
    for (const auto& row : ExchangeModel::get_keys(store_->db())) names.push_back(row->name);
    return names;
  }

  std::unique_ptr<testing::TempStore> store_;
  std::shared_ptr<Settings> settings_;
  std::shared_ptr<SimExchange> real_;
};

TEST_F(PaperRegistryTest, PaperNeedsNoKeyRowAndLeavesTheSixAlone) {
  auto row = ExchangeModel::get_key(store_->db(), "okx");
  row->public_key = "pub";
  row->secret_key = settings_->encrypt_exchange_secret("sec-123456");
  row->good_key = true;
  Record::commit(store_->db());
  settings_->update_exchanges();
  const std::vector<std::string> kSix{"binance", "okx", "bybit", "gate", "huobi", "kucoin"};

  auto paper = open(unreachable());
  Exchanges registry(ExchangeEnv{clock_, real_->maker(), paper});
  VirtualClock::Attach attach(*clock_);
  registry.init(settings_keys(settings_));
  EXPECT_EQ(settings_->working_exchanges(), (std::vector<std::string>{"Okx", "Paper"}));

  auto adapter = registry.get("paper");
  ASSERT_TRUE(adapter);
  EXPECT_EQ(adapter, paper->adapter());
  EXPECT_EQ(registry.get("paper"), adapter);
  EXPECT_EQ(registry.paper(), paper);
  EXPECT_FALSE(settings_->get_exchange("paper"));

  // The six: as before, one adapter for working keys and none without.
  ASSERT_TRUE(registry.get("okx"));
  EXPECT_EQ(registry.get("okx")->id(), "okx");
  EXPECT_EQ(registry.get("binance"), nullptr);
  EXPECT_EQ(real_->request_counts().at("markets"), 1);
  settings_->update_exchanges();
  EXPECT_EQ(rows(), kSix);
  EXPECT_EQ(settings_->exchanges().size(), 6u);
}

TEST_F(PaperRegistryTest, ARegistryWithoutAPaperExchangeHasNone) {
  Exchanges registry(ExchangeEnv{clock_, real_->maker()});
  VirtualClock::Attach attach(*clock_);
  registry.init(settings_keys(settings_));
  EXPECT_EQ(registry.paper(), nullptr);
  EXPECT_EQ(registry.get("paper"), nullptr);
  EXPECT_FALSE(std::filesystem::exists(store_->db_path().parent_path() / PaperExchange::kFileName));
}

}  // namespace
}  // namespace zenvor

namespace zenvor {
namespace {

// Clients on several threads while the feed thread moves the prices and the window reads the wallet.
class PaperConcurrency : public PaperTest {};

TEST_F(PaperConcurrency, ClientsFeedAndWalletReadsKeepTheWalletWhole) {
  auto mirror = source();
  auto paper = open(mirror->maker());
  VirtualClock::Attach attach(*clock_);
  paper->adapter();
  std::atomic<bool> done{false};
  std::vector<std::thread> workers;
  for (int w = 0; w < 4; ++w) {
    workers.emplace_back([&, w] {
      auto client = paper->maker()("paper", ClientConfig{});
      for (int i = 0; i < 50; ++i) {
        const double price = 50.0 + w + i * 0.01;
        const Order o = client->create_order({"BTC/USDT", "limit", "buy", 0.5, price, ""});
        client->fetch_tickers({"BTC/USDT"});
        if (i % 2 == 0) client->cancel_order(o.id, "BTC/USDT");
        (void)paper->wallet();
        (void)paper->price_source();
      }
    });
  }
  std::thread reader([&] {
    while (!done.load()) (void)paper->wallet();
  });
  for (int i = 0; i < 200; ++i) clock_->advance(seconds(1));
  for (auto& t : workers) t.join();
  done = true;
  reader.join();

  double reserved = 0.0;
  int open = 0;
  for (const Order& o : paper->sim()->all_orders()) {
    if (o.status != OrderStatus::open) continue;
    reserved += o.amount * o.price;
    ++open;
  }
  EXPECT_EQ(open, 100);
  const WalletEntry usdt = paper->sim()->wallet().at("USDT");
  EXPECT_NEAR(usdt.used, reserved, 1e-6);
  EXPECT_NEAR(usdt.free + usdt.used, 10'000.0, 1e-6);
  EXPECT_EQ(paper->sim()->orders_created(), 200);
}

}  // namespace
}  // namespace zenvor
