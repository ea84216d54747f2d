#include "exchange/exchanges.hpp"

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "common/clock.hpp"
#include "core/settings_keys.hpp"
#include "exchange/sim/sim_exchange.hpp"
#include "fake_client.hpp"
#include "log_dir.hpp"
#include "repository/records.hpp"
#include "settings/settings.hpp"
#include "temp_store.hpp"

namespace zenvor {
namespace {

using std::chrono::seconds;

class RegistryTest : public testing::LogDirTest {
 protected:
  void SetUp() override {
    LogDirTest::SetUp();
    store_ = std::make_unique<testing::TempStore>();
    settings_ = std::make_shared<Settings>(store_->shared(), store_->db_path().parent_path(), 10);
    settings_->update_exchanges();
    SimConfig config;
    config.markets["BTC/USDT"].market = testing::decimal_market("BTC/USDT", 4, 2);
    config.balances = {{"USDT", 100.0}};
    config.prices["BTC/USDT"] = {{0, 100.0}};
    config.account = {"pub", "sec-123456", ""};
    sim_ = std::make_shared<SimExchange>(config, clock_);
  }
  void TearDown() override {
    settings_.reset();
    store_.reset();
    LogDirTest::TearDown();
  }
  // Stores keys for an exchange the way the keys panel does, and loads them into the settings.
  void set_keys(const std::string& name, const std::string& secret, bool good) {
    auto row = ExchangeModel::get_key(store_->db(), name);
    row->public_key = "pub";
    row->secret_key = settings_->encrypt_exchange_secret(secret);
    row->good_key = good;
    Record::commit(store_->db());
    settings_->update_exchanges();
  }
  ExchangeEnv env() { return ExchangeEnv{clock_, sim_->maker()}; }
  std::int64_t markets_requests() {
    const auto counts = sim_->request_counts();
    return counts.count("markets") ? counts.at("markets") : 0;
  }

  std::shared_ptr<VirtualClock> clock_ = std::make_shared<VirtualClock>(1'700'000'000'000);
  std::unique_ptr<testing::TempStore> store_;
  std::shared_ptr<Settings> settings_;
  std::shared_ptr<SimExchange> sim_;
};

TEST_F(RegistryTest, InitBuildsWorkingKeysAndMarksRejectedOnes) {
  set_keys("binance", "sec-123456", true);
  set_keys("okx", "sec-123456", true);
  set_keys("gate", "sec-123456", false);
  sim_->add_fault({"markets", 2, 0, ClientErrorKind::authentication, false, ""});  // okx is built second
  VirtualClock::Attach attach(*clock_);
  Exchanges registry(env());
  EXPECT_FALSE(registry.inited());
  registry.init(settings_keys(settings_));
  EXPECT_TRUE(registry.inited());
  EXPECT_EQ(markets_requests(), 2);

  auto binance = registry.get("binance");
  ASSERT_TRUE(binance);
  EXPECT_TRUE(binance->good());
  EXPECT_EQ(registry.get("binance"), binance);

  auto okx = registry.get("okx");
  ASSERT_TRUE(okx);
  EXPECT_FALSE(okx->good());
  EXPECT_EQ(registry.get("okx"), okx);  // kept, and handed out again
  EXPECT_FALSE(settings_->get_exchange("okx")->good_key);
  EXPECT_FALSE(ExchangeModel::get_key(store_->db(), "okx")->good_key);
  EXPECT_TRUE(ExchangeModel::get_key(store_->db(), "binance")->good_key);

  EXPECT_EQ(registry.get("gate"), nullptr);  // keys not marked working: nothing built
  EXPECT_EQ(registry.get("nowhere"), nullptr);
  EXPECT_EQ(markets_requests(), 2);
}

TEST_F(RegistryTest, AnAdapterThatCannotBeBuiltIsTriedAgainLater) {
  set_keys("huobi", "sec-123456", true);
  int attempts = 0;
  bool network_up = false;
  ClientMaker flaky = [&](const std::string& id, const ClientConfig& config) {
    ++attempts;
    if (!network_up) throw ClientError(ClientErrorKind::network, "no route to host for sec-123456");
    return sim_->maker()(id, config);
  };
  VirtualClock::Attach attach(*clock_);
  Exchanges registry(ExchangeEnv{clock_, flaky});
  registry.init(settings_keys(settings_));
  EXPECT_TRUE(registry.inited());
  EXPECT_TRUE(settings_->get_exchange("huobi")->good_key);
  EXPECT_TRUE(ExchangeModel::get_key(store_->db(), "huobi")->good_key);
  const std::string log = log_text("huobi");
  EXPECT_NE(log.find("Initialization of the exchange client failed. Reason: no route to host for ***"),
            std::string::npos)
      << log;
  EXPECT_EQ(log.find("sec-123456"), std::string::npos);

  EXPECT_EQ(registry.get("huobi"), nullptr);
  network_up = true;
  auto huobi = registry.get("huobi");
  ASSERT_TRUE(huobi);
  EXPECT_EQ(registry.get("huobi"), huobi);
  EXPECT_EQ(attempts, 3);
}

TEST_F(RegistryTest, KeyTestOpensTheAccountOrSaysWhyNot) {
  set_keys("binance", "sec-123456", true);
  ::testing::internal::CaptureStdout();
  EXPECT_TRUE(Exchanges::key_test("kucoin", "pub", "sec-123456", "phrase-1", env()));
  EXPECT_FALSE(Exchanges::key_test("kucoin", "pub", "wrong-secret", "phrase-1", env()));
  EXPECT_FALSE(Exchanges::key_test("nowhere", "pub", "sec-123456", "", env()));
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(out,
            "Invalid API-key, IP, or permissions for action\n"
            "Exchange nowhere is not supported by the exchange client\n");
  EXPECT_EQ(sim_->request_counts().at("balance"), 2);
  EXPECT_EQ(sim_->orders_created(), 0);
  EXPECT_TRUE(std::filesystem::exists(dir_ / "kucoin.log"));
}

// Only the exchange's refusal says the keys are wrong; a network failure or throttling says nothing
// about them.
TEST_F(RegistryTest, KeyCheckTellsAnUnreachableExchangeFromWrongKeys) {
  struct Case {
    ClientErrorKind failure;
    Exchanges::KeyCheck expected;
  };
  const Case cases[] = {
      {ClientErrorKind::network, Exchanges::KeyCheck::unreachable},
      {ClientErrorKind::throttling, Exchanges::KeyCheck::unreachable},
      {ClientErrorKind::authentication, Exchanges::KeyCheck::rejected},
  };
  ::testing::internal::CaptureStdout();
  for (const Case& c : cases) {
    ClientMaker failing = [&](const std::string&, const ClientConfig&) -> std::unique_ptr<ExchangeClient> {
      throw ClientError(c.failure, "Could not resolve host for sec-123456");
    };
    EXPECT_EQ(Exchanges::check_keys("binance", "pub", "sec-123456", "", ExchangeEnv{clock_, failing}),
              c.expected)
        << to_name(c.failure);
  }
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(out.find("sec-123456"), std::string::npos);
  EXPECT_EQ(Exchanges::check_keys("kucoin", "pub", "sec-123456", "phrase-1", env()),
            Exchanges::KeyCheck::accepted);
}

class RegistryConcurrency : public RegistryTest {};

TEST_F(RegistryConcurrency, GetWaitsForInitInOneSecondSteps) {
  set_keys("bybit", "sec-123456", true);
  VirtualClock::Attach attach(*clock_);
  Exchanges registry(env());
  std::shared_ptr<Exchange> got;
  std::int64_t got_at = 0;
  auto asker = clock_->start_thread([&](std::stop_token) {
    got = registry.get("bybit");
    got_at = clock_->now_ms();
  });
  clock_->advance(std::chrono::milliseconds(4'500));
  EXPECT_FALSE(got);
  registry.init(settings_keys(settings_));
  clock_->advance(seconds(2));
  clock_->join(asker);
  ASSERT_TRUE(got);
  EXPECT_EQ(got_at, 1'700'000'005'000);  // the first 1-second look after init
  EXPECT_EQ(registry.get("bybit"), got);
}

TEST_F(RegistryConcurrency, OneAdapterPerExchangeUnderConcurrentGet) {
  // Building an adapter takes a while on the clock, as a slow market load does, and holds no lock
  // meanwhile: the others wait on the clock for the one under construction. No thread holds the
  // clock's turn, so the askers' waits move the time.
  auto slow = [this](const std::string& id, const ClientConfig& config) {
    clock_->sleep_for(seconds(3));
    return sim_->maker()(id, config);
  };
  Exchanges registry(ExchangeEnv{clock_, slow});
  registry.init(settings_keys(settings_));  // no keys marked working yet: nothing built
  set_keys("binance", "sec-123456", true);
  set_keys("gate", "sec-123456", true);
  std::vector<std::shared_ptr<Exchange>> seen(16);
  std::vector<std::thread> threads;
  for (int t = 0; t < 16; ++t) {
    threads.emplace_back([&, t] { seen[t] = registry.get(t % 2 ? "binance" : "gate"); });
  }
  for (auto& t : threads) t.join();
  for (int t = 0; t < 16; ++t) {
    ASSERT_TRUE(seen[t]);
    EXPECT_EQ(seen[t], seen[t % 2]);
  }
  EXPECT_NE(seen[0], seen[1]);
  EXPECT_EQ(markets_requests(), 2);
}

}  // namespace
}  // namespace zenvor
