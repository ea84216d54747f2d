#include "exchange/variants.hpp"

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/clock.hpp"
#include "exceptions/exceptions.hpp"
#include "exchange/connectors/common/order_tools.hpp"
#include "exchange/exchanges.hpp"
#include "fake_client.hpp"
#include "log_dir.hpp"

namespace zenvor {
namespace {

using testing::FakeState;

Order order(const std::string& id, const std::string& status) {
  Order o;
  o.id = id;
  o.status = *order_status_from_name(status);
  return o;
}

std::vector<std::string> ids_and_status(const std::vector<Order>& orders) {
  std::vector<std::string> out;
  for (const auto& o : orders) out.push_back(o.id + ":" + std::string(to_name(o.status)));
  return out;
}

TEST(MergedHistory, ClosedReplacesItsOpenTwinInPlaceAndNewOnesFollow) {
  const std::vector<Order> open{order("1", "open"), order("2", "open"), order("3", "open")};
  const std::vector<Order> closed{order("9", "closed"), order("2", "closed"), order("8", "canceled")};
  EXPECT_EQ(ids_and_status(connectors::merge_orders(open, closed)),
            (std::vector<std::string>{"1:open", "2:closed", "3:open", "9:closed", "8:canceled"}));
  EXPECT_EQ(ids_and_status(connectors::merge_orders({}, closed)),
            (std::vector<std::string>{"9:closed", "2:closed", "8:canceled"}));
}

class VariantTest : public testing::LogDirTest {
 protected:
  void SetUp() override {
    LogDirTest::SetUp();
    fake_ = std::make_shared<FakeState>();
    fake_->markets["BTC/USDT"] = testing::decimal_market("BTC/USDT", 3, 2);
    fake_->open = {order("1", "open"), order("2", "open")};
    fake_->closed = {order("2", "closed"), order("3", "closed")};
  }
  ExchangeEnv env() { return ExchangeEnv{clock_, testing::fake_maker(fake_)}; }
  std::shared_ptr<VirtualClock> clock_ = std::make_shared<VirtualClock>();
  std::shared_ptr<FakeState> fake_;
};

TEST_F(VariantTest, PassphraseReachesTheClientOnlyForKucoinAndOkx) {
  struct Case {
    const char* name;
    const char* password_sent;
  };
  const Case kCases[] = {{"binance", ""}, {"okx", "phrase"},    {"bybit", ""},    {"gate", ""},
                         {"huobi", ""},   {"kucoin", "phrase"}, {"unknown-x", ""}};
  for (const auto& c : kCases) {
    fake_->credentials = {};
    try {
      auto ex = Exchanges::exchange_init(c.name, "pub", "sec", "phrase", env());
      EXPECT_EQ(ex->id(), c.name);
    } catch (const std::exception& e) {
      EXPECT_EQ(std::string(c.name), "unknown-x") << e.what();  // not known to the client at all
      continue;
    }
    EXPECT_EQ(fake_->credentials.api_key, "pub") << c.name;
    EXPECT_EQ(fake_->credentials.secret, "sec") << c.name;
    EXPECT_EQ(fake_->credentials.password, c.password_sent) << c.name;
  }
}

TEST_F(VariantTest, KucoinClientGetsTheKeysVersion) {
  Exchanges::exchange_init("kucoin", "pub", "sec", "phrase", env());
  EXPECT_EQ(fake_->api_key_version, "3");  // a new key's version
  Exchanges::exchange_init("kucoin", "pub", "sec", "phrase", env(), 2);
  EXPECT_EQ(fake_->api_key_version, "2");
  Exchanges::exchange_init("okx", "pub", "sec", "phrase", env(), 2);
  EXPECT_EQ(fake_->api_key_version, "");
}

TEST_F(VariantTest, HistoryStrategies) {
  struct Case {
    const char* name;
    std::vector<std::string> history;
    std::vector<std::string> requests;  // the client calls, in order
  };
  const Case kCases[] = {
      {"binance", {"1:open", "2:open"}, {"fetch_orders"}},
      {"huobi", {"1:open", "2:open"}, {"fetch_orders"}},
      {"gate", {"1:open", "2:closed", "3:closed"}, {"open_orders", "closed_orders"}},
      {"kucoin", {"1:open", "2:closed", "3:closed"}, {"open_orders", "closed_orders"}},
      {"okx", {"1:open", "2:closed", "3:closed"}, {"open_orders", "closed_orders"}},
      {"bybit", {"1:open", "2:closed", "3:closed"}, {"open_orders", "closed_orders"}},
  };
  for (const auto& c : kCases) {
    fake_->calls.clear();
    fake_->since.clear();
    auto ex = Exchanges::exchange_init(c.name, "pub", "sec", "", env());
    auto history = ex->fetch_orders("BTC/USDT", 1'650'000'000'000);
    ASSERT_TRUE(history) << c.name;
    EXPECT_EQ(ids_and_status(*history), c.history) << c.name;
    for (const auto& op : {"fetch_orders", "open_orders", "closed_orders"}) {
      const bool asked = std::find(c.requests.begin(), c.requests.end(), op) != c.requests.end();
      EXPECT_EQ(fake_->count(op), asked ? 1 : 0) << c.name << " " << op;
    }
    if (std::string(c.name) == "gate") {
      EXPECT_EQ(fake_->since,
                (std::vector<std::optional<std::int64_t>>{1'650'000'000'000, 1'650'000'000'000}));
    }
  }
}

TEST_F(VariantTest, BybitAsksWithRawParametersAndSpotOptions) {
  auto ex = Exchanges::exchange_init("bybit", "pub", "sec", "", env());
  ex->fetch_orders("BTC/USDT", 1'650'000'000'123);
  const RawParams expected{{"limit", "90"}, {"startTime", "1650000000123"}, {"symbol", "BTCUSDT"}};
  EXPECT_EQ(fake_->raw, (std::vector<RawParams>{expected, expected}));
  EXPECT_EQ(fake_->symbols, std::vector<std::string>{""});  // no unified symbol
  EXPECT_EQ(fake_->since, (std::vector<std::optional<std::int64_t>>{std::nullopt, std::nullopt}));
}

TEST_F(VariantTest, HistoryFailuresOfTheVariants) {
  // Bybit: a plain error naming the request; the merged history passes the client failure on.
  struct Case {
    const char* name;
    const char* failing;
    const char* message;
  };
  const Case kCases[] = {{"bybit", "open_orders", "open_orders ERROR: boom"},
                         {"bybit", "closed_orders", "closed_orders ERROR: boom"},
                         {"okx", "closed_orders", "boom"}};
  for (const auto& c : kCases) {
    fake_->fail.clear();
    fake_->fail[c.failing] = ClientError(ClientErrorKind::authentication, "boom");
    auto ex = Exchanges::exchange_init(c.name, "pub", "sec", "", env());
    try {
      ex->fetch_orders("BTC/USDT", 0);
      ADD_FAILURE() << c.name;
    } catch (const ZenvorException& e) {
      ADD_FAILURE() << c.name << " translated: " << e.what();
    } catch (const ClientError& e) {
      EXPECT_EQ(std::string(c.name), "okx");
      EXPECT_EQ(e.what(), std::string(c.message));
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(e.what(), std::string(c.message)) << c.name;
    }
    EXPECT_TRUE(ex->good()) << c.name;
  }
}

}  // namespace
}  // namespace zenvor
