// The Bybit connector against recorded answers, documented examples and computed vectors, its requests
// and error table, the raw-parameter history form, and the shared connector suite.
#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>

#include <sstream>

#include "common/logging.hpp"
#include "connector_kit.hpp"
#include "exchange/client/crypto.hpp"
#include "exchange/connectors/bybit/bybit_errors.hpp"
#include "exchange/connectors/bybit/bybit_parse.hpp"
#include "exchange/connectors/bybit/bybit_requests.hpp"
#include "fixture_compare.hpp"

namespace zenvor::testkit {
namespace {

namespace bb = connectors::bybit;
using nlohmann::json;

const json& responses() {
  static const json kJson = load_exchange_fixture("bybit/response.json");
  return kJson;
}
const json& docs() {
  static const json kJson = load_exchange_fixture("bybit/docs-examples.json");
  return kJson;
}
const json& response_case(const std::string& method, std::size_t i = 0) {
  return responses()["methods"][method][i];
}
const json& doc(const std::string& key) {
  return docs()["examples"][key];
}

std::string symbol_of(const std::string& id) {
  static const std::map<std::string, std::string> kKnown{
      {"BTCUSDT", "BTC/USDT"}, {"ETHUSDT", "ETH/USDT"}, {"LTCUSDT", "LTC/USDT"}, {"DOGEUSDT", "DOGE/USDT"}};
  auto it = kKnown.find(id);
  return it == kKnown.end() ? id : it->second;
}

json result(json r) {
  return {{"retCode", 0}, {"retMsg", "OK"}, {"result", std::move(r)}, {"time", 1700000000000}};
}

json markets_answer() {
  const json stored = load_exchange_fixture("bybit/markets.json");
  json list = json::array();
  for (const auto& [_, m] : stored["markets"].items()) list.push_back(m["info"]);
  return result({{"category", "spot"}, {"list", list}});
}

json order_row(const std::string& id, const std::string& status, const std::string& created) {
  return {{"orderId", id},         {"orderLinkId", "bot-" + id},
          {"symbol", "BTCUSDT"},   {"price", "30000"},
          {"qty", "0.01"},         {"side", "Buy"},
          {"orderType", "Limit"},  {"orderStatus", status},
          {"cumExecQty", "0"},     {"cumExecValue", "0"},
          {"avgPrice", ""},        {"cumExecFee", "0"},
          {"createdTime", created}};
}

ConnectorTestKit bybit_kit() {
  ConnectorTestKit kit;
  kit.id = "bybit";
  kit.symbol = "BTC/USDT";
  kit.time_path = "/v5/market/time";
  kit.time_answer = [](std::int64_t ms) {
    return json_response(
        result({{"timeSecond", std::to_string(ms / 1000)}, {"timeNano", std::to_string(ms) + "000000"}}));
  };
  kit.record = [time = kit.time_answer](RecordedTransport& t) {
    t.on("GET", "/v5/market/time", time(1'700'000'000'000));
    t.on_json("GET", "/v5/market/instruments-info", markets_answer());
    t.on_json("GET", "/v5/market/tickers", doc("GET /v5/market/tickers?category=spot&symbol=BTCUSDT"));
    t.on_json("GET", "/v5/account/wallet-balance", response_case("fetchBalance")["httpResponse"]);
    t.on_json("GET", "/v5/order/realtime", response_case("fetchOpenOrder")["httpResponse"]);
    t.on_json("GET", "/v5/order/history", response_case("fetchOrder")["httpResponse"]);
    t.on_json("POST", "/v5/order/create", response_case("createOrder")["httpResponse"]);
    t.on_json("POST", "/v5/order/cancel", doc("POST /v5/order/cancel"));
    t.on_json("GET", "/v5/market/kline", response_case("fetchOHLCV")["httpResponse"]);
  };
  kit.balance_path = "/v5/account/wallet-balance";
  kit.balance_per_window = 50;
  kit.window_ms = 1000;
  kit.timestamp_of = [](const HttpRequest& r) -> std::optional<std::int64_t> {
    const std::string ts = header_of(r, "X-BAPI-TIMESTAMP");
    if (ts.empty()) return std::nullopt;
    return std::stoll(ts);
  };
  kit.timestamp_rejected =
      json_response({{"retCode", 10002},
                     {"retMsg", "invalid request, please check your server timestamp or recv_window param"}});
  kit.throttled = json_response({{"retCode", 10006}, {"retMsg", "Too many visits!"}, {"time", 1700000000000}},
                                200, {{"X-Bapi-Limit-Reset-Timestamp", "1700000001500"}});
  kit.throttled_retry_after_ms = 1500;
  kit.error_saying = [](const std::string& text) {
    return json_response({{"retCode", 10001}, {"retMsg", text}});
  };
  kit.is_testnet = [](const HttpRequest& r) { return r.url.rfind("https://api-testnet.bybit.com/", 0) == 0; };
  return kit;
}

INSTANTIATE_TEST_SUITE_P(Bybit, ConnectorContract, ::testing::Values(bybit_kit()), kit_name);
INSTANTIATE_TEST_SUITE_P(Bybit, ConnectorConcurrency, ::testing::Values(bybit_kit()), kit_name);

TEST(BybitParse, EveryRecordedAnswerParsesToTheStoredValues) {
  for (const auto& [method, cases] : responses()["methods"].items()) {
    for (const auto& c : cases) {
      SCOPED_TRACE(method + ": " + c.value("description", ""));
      const json& raw = c["httpResponse"];
      json exp = c["parsedResponse"];
      if (method == "createOrder" || method == "createMarketBuyOrderWithCost") {
        const Order o = bb::parse_ack(raw);
        EXPECT_EQ(o.id, exp["id"].get<std::string>());
        EXPECT_EQ(o.client_order_id, exp["clientOrderId"].get<std::string>());
      } else if (method == "fetchOrder" || method == "fetchOpenOrder") {
        const auto page = bb::parse_orders(raw, symbol_of);
        ASSERT_EQ(page.orders.size(), 1u);
        if (raw["result"]["list"][0]["orderStatus"] == "PartiallyFilledCanceled") {
          // Our rule: a cancelled remainder leaves the order "canceled" with its fill; and the amount is
          // in base (the recorder reported the quote sum the order was placed with).
          exp["status"] = "canceled";
          exp["amount"] = exp["filled"];
        }
        expect_order_matches(page.orders[0], exp);
        EXPECT_FALSE(page.next_cursor.empty());
      } else if (method == "fetchBalance") {
        expect_balances_match(bb::parse_balance(raw), exp);
      } else if (method == "fetchOHLCV") {
        expect_candles_match(bb::parse_candles(raw), exp);
      } else {
        EXPECT_TRUE(method == "fetchMyTrades" || method == "cancelAllOrders")
            << "a recorded answer no test reads";
      }
    }
  }
}

TEST(BybitParse, DocumentedExamples) {
  const MarketTable markets =
      bb::parse_markets(doc("GET /v5/market/instruments-info?category=spot&symbol=BTCUSDT"));
  const Market& btc = markets.at("BTC/USDT");
  EXPECT_EQ(btc.exchange_symbol, "BTCUSDT");
  EXPECT_EQ(btc.precision.amount, 0.000001);
  EXPECT_EQ(btc.precision.price, 0.1);
  EXPECT_EQ(btc.limits.cost.min, 5.0);     // what Bybit enforces
  EXPECT_EQ(btc.limits.amount.max, 83.0);  // the limit-order maximum
  EXPECT_EQ(bb::parse_tickers(doc("GET /v5/market/tickers?category=spot&symbol=BTCUSDT"), symbol_of)
                .at("BTC/USDT")
                .last,
            20533.13);
  EXPECT_EQ(bb::parse_server_time(doc("GET /v5/market/time")), 1688639403423);
  const auto candles =
      bb::parse_candles(doc("GET /v5/market/kline (inverse example; rows newest first "
                            "[startTime,open,high,low,close,volume,turnover])"));
  ASSERT_EQ(candles.size(), 3u);
  EXPECT_EQ(candles.front().time_ms, 1670601600000);  // oldest first
  EXPECT_EQ(bb::parse_ack(doc("POST /v5/order/create")).client_order_id, "spot-test-postonly");

  // The fee of newer answers is in cumFeeDetail, with its coin.
  const auto open = bb::parse_orders(doc("GET /v5/order/realtime (linear example)"), symbol_of);
  ASSERT_EQ(open.orders.size(), 1u);
  EXPECT_EQ(open.orders[0].status, OrderStatus::open);
  EXPECT_EQ(open.orders[0].fee, (Fee{"MNT", 0.00242968}));
  const auto history = bb::parse_orders(doc("GET /v5/order/history (linear example)"), symbol_of);
  EXPECT_EQ(history.orders.at(0).status, OrderStatus::canceled);
  EXPECT_EQ(history.next_cursor, "page_token=39380&");  // decoded, to be encoded once when sent back
  EXPECT_TRUE(bb::parse_balance(doc("GET /v5/account/wallet-balance?accountType=UNIFIED")).count("BTC"));
}

TEST(BybitParse, StatusesAmountsAndFees) {
  struct Case {
    const char* status;
    const char* ours;
  };
  constexpr Case kCases[] = {
      {"New", "open"},          {"PartiallyFilled", "open"}, {"Untriggered", "open"},
      {"Triggered", "open"},    {"Filled", "closed"},        {"Cancelled", "canceled"},
      {"Rejected", "canceled"}, {"Deactivated", "canceled"}, {"PartiallyFilledCanceled", "canceled"}};
  for (const auto& c : kCases) EXPECT_EQ(to_name(bb::status_of(c.status)), c.ours) << c.status;

  // A limit sell cancelled after a partial fill, fee only in the older field: charged in the quote.
  json row = order_row("9", "Cancelled", "1700000000000");
  row["side"] = "Sell";
  row["cumExecQty"] = "0.004";
  row["cumExecValue"] = "120";
  row["avgPrice"] = "30000";
  row["cumExecFee"] = "0.12";
  const Order o = bb::parse_order(row, symbol_of);
  EXPECT_EQ(o.status, OrderStatus::canceled);
  EXPECT_DOUBLE_EQ(o.filled, 0.004);
  EXPECT_DOUBLE_EQ(o.cost, 120.0);
  EXPECT_DOUBLE_EQ(o.amount, 0.01);
  EXPECT_EQ(o.fee, (Fee{"USDT", 0.12}));
  EXPECT_EQ(o.client_order_id, "bot-9");
}

TEST(BybitParse, MarketsFromInstruments) {
  const MarketTable table = bb::parse_markets(markets_answer());
  const json stored = load_exchange_fixture("bybit/markets.json");
  for (const char* symbol : {"BTC/USDT", "ETH/USDT", "LTC/USDT"}) {
    SCOPED_TRACE(symbol);
    ASSERT_TRUE(table.count(symbol));
    // The recorder read the deprecated minOrderQty, maxOrderQty and maxOrderAmt, which this older
    // answer carries alone; ours reads the per-order-type sizes (documented example below).
    json expected = stored["markets"][symbol];
    expected["limits"]["amount"] = json::object();
    expected["limits"]["cost"].erase("max");
    expect_market_matches(table.at(symbol), expected, /*decimal_places=*/false);
    EXPECT_FALSE(table.at(symbol).limits.amount.min);
    EXPECT_FALSE(table.at(symbol).limits.cost.max);
  }
}

// The documented instrument answer splits the largest size by order type (83 for limit orders, 41.5
// for market orders); the minimum is the order value, minOrderAmt.
TEST(BybitParse, SizeLimitsByOrderType) {
  const MarketTable table =
      bb::parse_markets(doc("GET /v5/market/instruments-info?category=spot&symbol=BTCUSDT"));
  const Market& m = table.at("BTC/USDT");
  EXPECT_EQ(m.limits.amount.max, 83.0);
  EXPECT_EQ(m.market_amount.max, 41.5);
  EXPECT_FALSE(m.limits.amount.min);
  EXPECT_EQ(m.limits.cost.min, 5.0);
  EXPECT_FALSE(m.limits.cost.max);
}

TEST(BybitSign, ComputedVectors) {
  const json vectors = load_exchange_fixture("bybit/signing-vectors.json");
  for (const auto& v : vectors["vectors"]) {
    SCOPED_TRACE(v["name"].get<std::string>());
    EXPECT_EQ(bb::sign(v["secret"].get<std::string>(), v["timestamp"].get<std::string>(),
                       v["apiKey"].get<std::string>(), v["recvWindow"].get<std::string>(),
                       v["payload"].get<std::string>()),
              v["signature"].get<std::string>());
  }
}

TEST(BybitRequests, EveryOperationAtAFixedTime) {
  const connectors::Endpoint ep{bb::kLiveUrl, {"my-key", "my-secret", ""}, false};
  constexpr std::int64_t kNow = 1706653482432;
  struct Case {
    const char* name;
    HttpRequest request;
    const char* method;
    const char* path_and_query;
    const char* body;
    bool is_signed;
  };
  const Case cases[] = {
      {"balance", bb::wallet_balance(ep, kNow), "GET", "/v5/account/wallet-balance?accountType=UNIFIED", "",
       true},
      {"open orders", bb::order_list(ep, false, {{"symbol", "LTCUSDT"}, {"limit", "50"}}, kNow), "GET",
       "/v5/order/realtime?category=spot&symbol=LTCUSDT&limit=50", "", true},
      {"history page", bb::order_list(ep, true, {{"symbol", "LTCUSDT"}, {"cursor", "a:1,b:2"}}, kNow), "GET",
       "/v5/order/history?category=spot&symbol=LTCUSDT&cursor=a%3A1%2Cb%3A2", "", true},
      {"create limit", bb::create_order(ep, {"LTC/USDT", "limit", "buy", 0.1, 60.0, "bot_7-a:b"}, kNow),
       "POST", "/v5/order/create",
       R"({"category":"spot","symbol":"LTCUSDT","side":"Buy","orderType":"Limit","qty":"0.1","price":"60","timeInForce":"GTC","orderLinkId":"bot_7-ab"})",
       true},
      // A market buy's qty is the base amount: marketUnit says so.
      {"create market buy", bb::create_order(ep, {"LTC/USDT", "market", "buy", 0.2, 60.0, ""}, kNow), "POST",
       "/v5/order/create",
       R"({"category":"spot","symbol":"LTCUSDT","side":"Buy","orderType":"Market","qty":"0.2","marketUnit":"baseCoin"})",
       true},
      {"cancel", bb::cancel_order(ep, "LTCUSDT", "1513125485218108928", kNow), "POST", "/v5/order/cancel",
       R"({"category":"spot","symbol":"LTCUSDT","orderId":"1513125485218108928"})", true},
      {"tickers", bb::tickers(ep, ""), "GET", "/v5/market/tickers?category=spot", "", false},
      {"one ticker", bb::tickers(ep, "BTCUSDT"), "GET", "/v5/market/tickers?category=spot&symbol=BTCUSDT", "",
       false},
      {"candles", bb::kline(ep, "BTCUSDT", "60", std::nullopt, 500), "GET",
       "/v5/market/kline?category=spot&symbol=BTCUSDT&interval=60&limit=500", "", false},
      {"candles since", bb::kline(ep, "BTCUSDT", "240", 1704067200000, 500), "GET",
       "/v5/market/kline?category=spot&symbol=BTCUSDT&interval=240&start=1704067200000&limit=500", "", false},
      {"markets", bb::instruments(ep), "GET", "/v5/market/instruments-info?category=spot", "", false},
      {"time", bb::server_time(ep), "GET", "/v5/market/time", "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.request.method, c.method);
    EXPECT_EQ(c.request.url, std::string(bb::kLiveUrl) + c.path_and_query);
    EXPECT_EQ(c.request.body, c.body);
    if (!c.is_signed) {
      EXPECT_EQ(header_of(c.request, "X-BAPI-SIGN"), "");
      continue;
    }
    EXPECT_EQ(header_of(c.request, "X-BAPI-API-KEY"), "my-key");
    EXPECT_EQ(header_of(c.request, "X-BAPI-TIMESTAMP"), std::to_string(kNow));
    EXPECT_EQ(header_of(c.request, "X-BAPI-RECV-WINDOW"), "5000");
    const std::string payload = c.request.method == "POST" ? c.request.body : query_of(c.request.url);
    EXPECT_EQ(
        header_of(c.request, "X-BAPI-SIGN"),
        crypto::to_hex(crypto::hmac_sha256("my-secret", std::to_string(kNow) + "my-key5000" + payload)));
  }
  EXPECT_EQ(bb::interval_of("15m"), "15");
  EXPECT_EQ(bb::interval_of("30m"), "30");
  EXPECT_EQ(bb::interval_of("1h"), "60");
  EXPECT_EQ(bb::interval_of("4h"), "240");
  EXPECT_EQ(bb::client_order_id(std::string(40, 'z')).size(), 36u);
}

TEST(BybitRequests, AgreeWithRecordedRequests) {
  const json methods = load_exchange_fixture("bybit/request.json")["methods"];
  const connectors::Endpoint ep{bb::kLiveUrl, {"k", "s", ""}, false};
  auto fields = [](const std::string& body) { return json::parse(body); };
  json market = fields(methods["createOrder"][2]["output"].get<std::string>());
  EXPECT_EQ(fields(bb::create_order(ep, {"LTC/USDT", "market", "buy", 0.2, std::nullopt, ""}, 1).body),
            market);
  json limit = fields(methods["createOrder"][0]["output"].get<std::string>());
  limit["timeInForce"] = "GTC";  // the exchange's default, sent explicitly
  EXPECT_EQ(fields(bb::create_order(ep, {"ADA/USDT", "limit", "buy", 50, 0.1, ""}, 1).body), limit);
  json cancel = fields(methods["cancelOrder"][0]["output"].get<std::string>());
  cancel.erase("orderFilter");  // the recorder's own addition; spot orders are the default
  EXPECT_EQ(fields(bb::cancel_order(ep, "LTCUSDT", "1513125485218108928", 1).body), cancel);
}

TEST(BybitErrors, CodesAndStatusesMapToKinds) {
  using K = ClientErrorKind;
  struct Case {
    int status;
    const char* code;  // "": no JSON body
    K kind;
  };
  const Case cases[] = {
      {200, "10003", K::authentication},
      {200, "10004", K::authentication},
      {200, "10005", K::authentication},
      {200, "10007", K::authentication},
      {200, "10010", K::authentication},
      {200, "33004", K::authentication},
      {401, "", K::authentication},
      {200, "10002", K::network},
      {200, "10001", K::bad_request},
      {200, "170105", K::bad_request},
      {200, "170130", K::bad_request},
      {200, "170115", K::bad_request},
      {200, "170116", K::bad_request},
      {200, "170117", K::bad_request},
      {200, "170121", K::bad_request},
      {400, "", K::bad_request},
      {404, "", K::bad_request},
      {200, "170131", K::insufficient_funds},
      {200, "170033", K::insufficient_funds},
      {200, "110004", K::insufficient_funds},
      {200, "110007", K::insufficient_funds},
      {200, "110012", K::insufficient_funds},
      {200, "170132", K::invalid_order},
      {200, "170136", K::invalid_order},
      {200, "170137", K::invalid_order},
      {200, "170140", K::invalid_order},
      {200, "170124", K::invalid_order},
      {200, "170148", K::invalid_order},
      {200, "170141", K::invalid_order},
      {200, "170210", K::invalid_order},
      {200, "170217", K::invalid_order},
      {200, "170218", K::invalid_order},
      {200, "170213", K::invalid_order},
      {200, "110001", K::invalid_order},
      {200, "170142", K::invalid_order},
      {200, "170139", K::invalid_order},
      {200, "170143", K::invalid_order},
      {200, "170227", K::not_supported},
      {200, "10028", K::not_supported},
      {200, "100028", K::not_supported},
      {200, "170157", K::not_supported},
      {200, "10000", K::network},
      {200, "10016", K::network},
      {200, "170001", K::network},
      {200, "170007", K::network},
      {200, "170032", K::network},
      {200, "170146", K::network},
      {200, "170147", K::network},
      {503, "", K::network},
      {200, "10006", K::throttling},
      {200, "170005", K::throttling},
      {200, "170222", K::throttling},
      {429, "", K::throttling},
      {403, "", K::throttling},
      {200, "-1", K::network},
      {200, "429", K::throttling},
      {200, "999999", K::exchange},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.status) + " " + c.code);
    HttpResponse r;
    r.status = c.status;
    // retCode arrives as a number on the wire and as text in some recordings.
    for (bool as_text : {false, true}) {
      json body(json::value_t::discarded);
      if (*c.code) {
        body = {{"retMsg", "m"}};
        body["retCode"] = as_text ? json(c.code) : json(std::stoll(c.code));
      }
      const auto f = bb::failure_of(r, body);
      ASSERT_TRUE(f.has_value());
      EXPECT_EQ(f->kind, c.kind);
      EXPECT_EQ(f->timestamp_rejected, std::string(c.code) == "10002" || std::string(c.code) == "-1");
    }
  }
  HttpResponse forbidden;
  forbidden.status = 403;
  EXPECT_EQ(bb::failure_of(forbidden, json(json::value_t::discarded))->retry_after_ms, 600'000);

  // Only the address limit's 403 is a throttle; a refused region or a malformed GET never passes by
  // waiting, so neither may look like an endless throttle.
  struct Forbidden {
    const char* body;
    K kind;
    std::optional<std::int64_t> retry_after_ms;
  };
  const Forbidden forbidden_cases[] = {
      {"403, access too frequent", K::throttling, 600'000},
      {"<HTML><BODY><H1>403 ERROR</H1>The request could not be satisfied. The Amazon CloudFront distribution "
       "is configured to block access from your country.</BODY></HTML>",
       K::not_supported, std::nullopt},
      {"<html><body>403 Forbidden</body></html>", K::bad_request, std::nullopt},
  };
  for (const auto& c : forbidden_cases) {
    forbidden.body = c.body;
    const auto f = bb::failure_of(forbidden, json::parse(forbidden.body, nullptr, false));
    ASSERT_TRUE(f) << c.body;
    EXPECT_EQ(f->kind, c.kind) << c.body;
    EXPECT_EQ(f->retry_after_ms, c.retry_after_ms) << c.body;
  }
  HttpResponse ok;
  ok.status = 200;
  EXPECT_FALSE(bb::failure_of(ok, {{"retCode", "0"}, {"retMsg", "OK"}}).has_value());
  EXPECT_FALSE(bb::failure_of(ok, {{"retCode", 0}, {"retMsg", ""}}).has_value());
}

ClientOptions spot() {
  ClientOptions options;
  options.default_type = "spot";
  return options;
}

class BybitClientTest : public KitClientTest {
 protected:
  BybitClientTest() : KitClientTest(bybit_kit(), spot()) {}
};

TEST_F(BybitClientTest, MarketOrdersKeepTheMarketOrderMaximum) {
  recorded->on_json("GET", "/v5/market/instruments-info",
                    doc("GET /v5/market/instruments-info?category=spot&symbol=BTCUSDT"));
  auto client = make();
  client->load_markets();
  client->create_order({"BTC/USDT", "market", "sell", 41.5, std::nullopt, "zv1"});
  client->create_order({"BTC/USDT", "limit", "sell", 60.0, 50000.0, "zv2"});
  EXPECT_EQ(recorded->sent_to("/v5/order/create").size(), 2u);
  try {
    client->create_order({"BTC/USDT", "market", "sell", 60.0, std::nullopt, "zv3"});
    FAIL() << "accepted";
  } catch (const ClientError& e) {
    EXPECT_EQ(e.kind(), ClientErrorKind::invalid_order);
    EXPECT_NE(std::string(e.what()).find("41.5"), std::string::npos) << e.what();
  }
  EXPECT_EQ(recorded->sent_to("/v5/order/create").size(), 2u);
}

// The order history of the Bybit variant: no unified symbol, the exchange's own parameters.
TEST_F(BybitClientTest, RawParametersReachTheExchange) {
  auto client = make();
  const RawParams raw{{"limit", "90"}, {"startTime", "1699990000000"}, {"symbol", "BTCUSDT"}};
  const auto open = client->fetch_open_orders("", std::nullopt, raw);
  client->fetch_closed_orders("", std::nullopt, raw);
  const auto realtime = recorded->sent_to("/v5/order/realtime");
  const auto history = recorded->sent_to("/v5/order/history");
  ASSERT_EQ(realtime.size(), 1u);
  ASSERT_EQ(history.size(), 1u);
  // Bybit serves at most 50 a page; a larger limit would be refused.
  const std::string expected = "category=spot&limit=50&startTime=1699990000000&symbol=BTCUSDT";
  EXPECT_EQ(query_of(realtime[0].request.url), expected);
  EXPECT_EQ(query_of(history[0].request.url), expected);
  ASSERT_EQ(open.size(), 1u);
  EXPECT_EQ(open[0].symbol, "BTC/USDT");  // named through the market table
}

TEST_F(BybitClientTest, OneOrderIsLookedForInTheHistoryWhenNoLongerLive) {
  recorded->on_json("GET", "/v5/order/realtime", result({{"list", json::array()}, {"nextPageCursor", ""}}));
  const Order o = make()->fetch_order("1609602210852247040", "BTC/USDT");
  EXPECT_EQ(o.id, "1609602210852247040");
  EXPECT_EQ(o.status, OrderStatus::canceled);
  ASSERT_EQ(recorded->sent_to("/v5/order/history").size(), 1u);
  EXPECT_NE(recorded->sent_to("/v5/order/history")[0].request.url.find("orderId=1609602210852247040"),
            std::string::npos);

  recorded->on_json("GET", "/v5/order/history", result({{"list", json::array()}, {"nextPageCursor", ""}}));
  try {
    make()->fetch_order("1", "BTC/USDT");
    FAIL() << "an unknown order was found";
  } catch (const ClientError& e) {
    EXPECT_EQ(e.kind(), ClientErrorKind::invalid_order);
  }
}

// A list longer than the page bound is read to the bound (200 pages, within the order-list limit)
// and the cut is logged, not silent.
TEST_F(BybitClientTest, AnOpenOrderListBeyondThePageBoundIsCutWithAWarning) {
  std::ostringstream log;
  auto sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(log);
  logging::diagnostics()->sinks().push_back(sink);
  for (int i = 0; i < 201; ++i) {
    recorded->once("GET", "/v5/order/realtime",
                   json_response(result({{"list", {order_row(std::to_string(i), "New", "1699999990000")}},
                                         {"nextPageCursor", "c" + std::to_string(i + 1)}})));
  }
  const auto orders = make()->fetch_open_orders("BTC/USDT");
  logging::diagnostics()->sinks().pop_back();
  EXPECT_EQ(orders.size(), 200u);
  EXPECT_EQ(recorded->sent_to("/v5/order/realtime").size(), 200u);
  EXPECT_NE(log.str().find("Bybit: the order list of BTC/USDT stops after 200 pages"), std::string::npos)
      << log.str();
}

// The account's open orders of every pair: no symbol, pages of 50 following nextPageCursor to a short
// page, each row named through the market table and rows of pairs Bybit does not list left out. An
// answer that never ends fails at the page bound instead of passing as the whole list.
TEST_F(BybitClientTest, AllOpenOrdersFollowTheCursorToAShortPageWithinTheBound) {
  const char* const pairs[] = {"BTCUSDT", "ETHUSDT", "NOPEUSDT"};
  auto page = [&](int first, int count, const std::string& cursor) {
    json rows = json::array();
    for (int id = first; id < first + count; ++id) {
      json row = order_row(std::to_string(id), id % 2 ? "PartiallyFilled" : "New", "1699999990000");
      row["symbol"] = pairs[id % 3];
      rows.push_back(row);
    }
    return json_response(result({{"category", "spot"}, {"list", rows}, {"nextPageCursor", cursor}}));
  };
  recorded->once("GET", "/v5/order/realtime", page(0, 50, "c:50,d:1"));
  recorded->once("GET", "/v5/order/realtime", page(50, 3, "c:53,d:1"));
  auto client = make();
  const auto orders = client->fetch_all_open_orders();
  ASSERT_EQ(orders.size(), 36u);  // 53 rows, 17 on NOPEUSDT
  EXPECT_EQ(orders[0].symbol, "BTC/USDT");
  EXPECT_EQ(orders[1].symbol, "ETH/USDT");
  EXPECT_EQ(orders[1].status, OrderStatus::open);
  EXPECT_EQ(orders.back().id, "52");
  const auto sent = recorded->sent_to("/v5/order/realtime");
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(query_of(sent[0].request.url), "category=spot&openOnly=0&limit=50");
  EXPECT_EQ(query_of(sent[1].request.url), "category=spot&openOnly=0&limit=50&cursor=c%3A50%2Cd%3A1");
  EXPECT_FALSE(header_of(sent[1].request, "X-BAPI-SIGN").empty());

  recorded->on("GET", "/v5/order/realtime", page(0, 50, "c:50,d:1"));
  expect_fails_at_page_bound(*client, *recorded, "/v5/order/realtime");
}

// One query spans 7 days at most: a start 10 days back takes two windows; pages follow the cursor.
TEST_F(BybitClientTest, ClosedOrdersSinceAnOldStartWalkTheWeeks) {
  const std::int64_t now = clock->now_ms();
  const std::int64_t since = now - 10LL * 24 * 3600 * 1000;
  recorded->once("GET", "/v5/order/history",
                 json_response(result({{"list", {order_row("1", "Filled", std::to_string(since + 1000))}},
                                       {"nextPageCursor", "page%3D2"}})));
  recorded->once("GET", "/v5/order/history",
                 json_response(result({{"list", {order_row("2", "Cancelled", std::to_string(since + 2000))}},
                                       {"nextPageCursor", ""}})));
  recorded->once("GET", "/v5/order/history",
                 json_response(result({{"list",
                                        {order_row("3", "Filled", std::to_string(now - 1000)),
                                         order_row("4", "New", std::to_string(now - 500))}},
                                       {"nextPageCursor", ""}})));
  const auto orders = make()->fetch_closed_orders("BTC/USDT", since);
  ASSERT_EQ(orders.size(), 3u);  // the open one is left out
  EXPECT_EQ(orders[0].id, "1");
  EXPECT_EQ(orders[2].id, "3");
  const auto sent = recorded->sent_to("/v5/order/history");
  ASSERT_EQ(sent.size(), 3u);
  const auto first = params_of(query_of(sent[0].request.url));
  EXPECT_NE(std::find(first.begin(), first.end(),
                      std::pair<std::string, std::string>{"startTime", std::to_string(since)}),
            first.end());
  EXPECT_NE(query_of(sent[1].request.url).find("cursor=page%3D2"), std::string::npos);
  const auto third = params_of(query_of(sent[2].request.url));
  EXPECT_NE(std::find(third.begin(), third.end(),
                      std::pair<std::string, std::string>{"endTime", std::to_string(now)}),
            third.end());
}

}  // namespace
}  // namespace zenvor::testkit
