// Every connector reads a partly filled order as the engine needs it: "open" with what filled so far
// while it rests, "canceled" with its fills kept after a cancel, the filled base amount, its quote
// value and the fee in the asset it was charged in. Answers under
// tests/fixtures/exchanges/*/partial-fills.json.
#include <functional>
#include <optional>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "exchange/connectors/binance/binance_parse.hpp"
#include "exchange/connectors/bybit/bybit_parse.hpp"
#include "exchange/connectors/gate/gate_parse.hpp"
#include "exchange/connectors/huobi/huobi_parse.hpp"
#include "exchange/connectors/kucoin/kucoin_parse.hpp"
#include "exchange/connectors/okx/okx_parse.hpp"
#include "recorded_transport.hpp"

namespace zenvor::testkit {
namespace {

std::string unified(const std::string& market_id) {
  return market_id == "BTCUSDT" ? "BTC/USDT" : market_id;
}

struct Case {
  const char* exchange;
  std::function<Order(const nlohmann::json&)> parse;
  std::optional<Fee> fee;  // what the answer says was charged for the 0.002 BTC filled
};

TEST(PartialFills, EveryConnectorKeepsWhatFilledOnOpenAndCancelledOrders) {
  namespace c = connectors;
  const Case kCases[] = {
      // Binance names no fee on an order: its client reads the order's trades (binance_test.cpp).
      {"binance", [](const nlohmann::json& j) { return c::binance::parse_order(j, unified); }, std::nullopt},
      {"okx", [](const nlohmann::json& j) { return c::okx::parse_order(j); }, Fee{"BTC", 0.000002}},
      {"bybit", [](const nlohmann::json& j) { return c::bybit::parse_order(j, unified); },
       Fee{"BTC", 0.000002}},
      {"gate", [](const nlohmann::json& j) { return c::gate::parse_order(j); }, Fee{"BTC", 0.000002}},
      {"huobi", [](const nlohmann::json& j) { return c::huobi::parse_order(j, "BTC/USDT"); },
       Fee{"BTC", 0.000002}},
      {"kucoin", [](const nlohmann::json& j) { return c::kucoin::parse_order(j); }, Fee{"USDT", 0.12}},
  };
  for (const Case& k : kCases) {
    const nlohmann::json answers = load_exchange_fixture(std::string(k.exchange) + "/partial-fills.json");
    for (const char* status : {"open", "canceled"}) {
      SCOPED_TRACE(std::string(k.exchange) + ", " + status);
      const Order o = k.parse(answers.at(status));
      EXPECT_EQ(to_name(o.status), status);
      EXPECT_EQ(o.symbol, "BTC/USDT");
      EXPECT_EQ(o.side, OrderSide::buy);
      EXPECT_EQ(o.type, OrderType::limit);
      EXPECT_EQ(o.client_order_id, "zv1x12kboes2yo");
      EXPECT_DOUBLE_EQ(o.price, 60000.0);
      EXPECT_DOUBLE_EQ(o.amount, 0.005);
      EXPECT_DOUBLE_EQ(o.filled, 0.002);
      EXPECT_DOUBLE_EQ(o.remaining(), 0.003);
      EXPECT_DOUBLE_EQ(o.cost, 120.0);
      ASSERT_EQ(o.fee.has_value(), k.fee.has_value());
      if (k.fee) {
        EXPECT_EQ(o.fee->currency, k.fee->currency);
        EXPECT_DOUBLE_EQ(o.fee->cost, k.fee->cost);
      }
    }
  }
}

}  // namespace
}  // namespace zenvor::testkit
