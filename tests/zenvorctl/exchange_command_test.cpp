// zenvorctl exchange as users run it: one request to a local fake of the exchange, the normalised
// records on stdout, and a failure's kind on stderr without the secret.
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "fake_exchange.hpp"
#include "recorded_transport.hpp"
#include "temp_store.hpp"
#include "zenvorctl/tool_run.hpp"

namespace zenvor {
namespace {

using nlohmann::json;
using testing::run_zenvorctl;

constexpr const char* kSecret = "s3cr3t-never-printed-9f2c";

// Binance's market list as recorded, served by a fake on 127.0.0.1.
void serve_markets(testkit::FakeExchange& fake) {
  json symbols = json::array();
  const json stored = testkit::load_exchange_fixture("binance/markets.json");
  for (const auto& [_, m] : stored["markets"].items()) {
    if (m.contains("info")) symbols.push_back(m["info"]);
  }
  fake.on("GET", "/api/v3/exchangeInfo", 200, json{{"symbols", symbols}}.dump());
  fake.on("GET", "/api/v3/time", 200, R"({"serverTime":1700000000000})");
}

TEST(ExchangeCommand, PrintsTheNormalisedRecords) {
  testing::TempDir dir;
  testkit::FakeExchange fake;
  serve_markets(fake);
  fake.on("GET", "/api/v3/ticker/price", 200, R"([{"symbol":"BTCUSDT","price":"43250.10"}])");
  const auto run = run_zenvorctl(dir, "exchange binance tickers BTC/USDT --base-url " + fake.base_url());
  ASSERT_EQ(run.status, 0) << run.err;
  const json out = json::parse(run.out);
  EXPECT_DOUBLE_EQ(out["BTC/USDT"]["last"].get<double>(), 43250.10) << run.out;
}

TEST(ExchangeCommand, AFailureNamesItsKindAndNeverTheSecret) {
  testing::TempDir dir;
  testkit::FakeExchange fake;
  serve_markets(fake);
  fake.on("GET", "/api/v3/account", 401, R"({"code":-2015,"msg":"Invalid API-key, IP, or permissions."})");
  const auto run = run_zenvorctl(dir, "exchange binance balance --base-url " + fake.base_url(),
                                 std::string("ZENVOR_KEY=public-key ZENVOR_SECRET=") + kSecret);
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("AuthenticationError"), std::string::npos) << run.err;
  EXPECT_EQ(run.err.find(kSecret), std::string::npos);
  EXPECT_EQ(run.out.find(kSecret), std::string::npos);
}

TEST(ExchangeCommand, BadUsageAndUnknownExchangesAreUsageErrors) {
  testing::TempDir dir;
  struct Case {
    const char* args;
    int status;
  };
  const Case kCases[] = {
      {"exchange", 2},
      {"exchange binance", 2},
      {"exchange binance frobnicate", 2},
      {"exchange nosuch markets", 2},
      // Numbers past what the option takes are refused by their range, not wrapped into it.
      {"exchange binance orders BTC/USDT --since 1e300", 2},
      {"exchange binance candles BTC/USDT 1h --limit 2147483648", 2},
  };
  for (const auto& c : kCases) {
    const auto run = run_zenvorctl(dir, c.args);
    EXPECT_EQ(run.status, c.status) << c.args << ": " << run.err;
    EXPECT_FALSE(run.err.empty()) << c.args;
    if (std::string(c.args).find("--") != std::string::npos) {
      EXPECT_NE(run.err.find("must be a whole number from"), std::string::npos) << run.err;
    }
  }
}

}  // namespace
}  // namespace zenvor
