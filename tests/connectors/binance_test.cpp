// The Binance connector against recorded answers, documented vectors and requests, its error table,
// and the shared connector suite.
#include <gtest/gtest.h>

#include "connector_kit.hpp"
#include "exchange/client/crypto.hpp"
#include "exchange/connectors/binance/binance_errors.hpp"
#include "exchange/connectors/binance/binance_parse.hpp"
#include "exchange/connectors/binance/binance_requests.hpp"
#include "fixture_compare.hpp"

namespace zenvor::testkit {
namespace {

namespace bn = connectors::binance;
using nlohmann::json;

const json& responses() {
  static const json kJson = load_exchange_fixture("binance/response.json");
  return kJson;
}
const json& docs() {
  static const json kJson = load_exchange_fixture("binance/docs-examples.json");
  return kJson;
}
const json& response_case(const std::string& method, std::size_t i = 0) {
  return responses()["methods"][method][i];
}

std::string symbol_of(const std::string& id) {
  static const std::map<std::string, std::string> kKnown{{"BTCUSDT", "BTC/USDT"}, {"ETHUSDT", "ETH/USDT"},
                                                         {"LTCUSDT", "LTC/USDT"}, {"SOLUSDT", "SOL/USDT"},
                                                         {"LTCBTC", "LTC/BTC"},   {"BNBBTC", "BNB/BTC"}};
  auto it = kKnown.find(id);
  return it == kKnown.end() ? id : it->second;
}

json markets_answer() {
  json symbols = json::array();
  const json stored = load_exchange_fixture("binance/markets.json");
  for (const auto& [_, m] : stored["markets"].items()) {
    if (m.contains("info")) symbols.push_back(m["info"]);
  }
  json body = json::object();
  body["symbols"] = symbols;
  return body;
}

HttpResponse with_status(const json& body, int status, HttpHeaders headers = {}) {
  return json_response(body, status, std::move(headers));
}

ConnectorTestKit binance_kit() {
  ConnectorTestKit kit;
  kit.id = "binance";
  kit.symbol = "BTC/USDT";
  kit.time_path = "/api/v3/time";
  kit.time_answer = [](std::int64_t ms) { return json_response({{"serverTime", ms}}); };
  kit.record = [time = kit.time_answer](RecordedTransport& t) {
    t.on("GET", "/api/v3/time", time(1'700'000'000'000));
    t.on_json("GET", "/api/v3/exchangeInfo", markets_answer());
    t.on_json("GET", "/api/v3/ticker/price", response_case("fetchTickers")["httpResponse"]);
    t.on_json("GET", "/api/v3/account", response_case("fetchBalance")["httpResponse"]);
    t.on_json("GET", "/api/v3/openOrders", response_case("fetchOpenOrders")["httpResponse"]);
    t.on_json("GET", "/api/v3/allOrders", docs()["examples"]["GET /api/v3/allOrders"]);
    t.on_json("GET", "/api/v3/order", response_case("fetchOrder")["httpResponse"]);
    t.on_json("GET", "/api/v3/myTrades", response_case("fetchMyTrades")["httpResponse"]);
    t.on_json("POST", "/api/v3/order", response_case("createOrder")["httpResponse"]);
    t.on_json("DELETE", "/api/v3/order", docs()["examples"]["DELETE /api/v3/order response"]);
    t.on_json("GET", "/api/v3/klines", response_case("fetchOHLCV")["httpResponse"]);
  };
  kit.balance_path = "/api/v3/account";
  kit.balance_per_window = 6000 / 20;
  kit.window_ms = 60'000;
  kit.timestamp_of = [](const HttpRequest& r) -> std::optional<std::int64_t> {
    for (const auto& [k, v] : params_of(query_of(r.url))) {
      if (k == "timestamp") return std::stoll(v);
    }
    return std::nullopt;
  };
  kit.timestamp_rejected = with_status(
      {{"code", -1021}, {"msg", "Timestamp for this request is outside of the recvWindow."}}, 400);
  kit.throttled = with_status({{"code", -1003}, {"msg", "Too many requests."}}, 429, {{"Retry-After", "7"}});
  kit.throttled_retry_after_ms = 7000;
  kit.error_saying = [](const std::string& text) {
    return with_status({{"code", -1100}, {"msg", text}}, 400);
  };
  kit.is_testnet = [](const HttpRequest& r) {
    return r.url.rfind("https://testnet.binance.vision/", 0) == 0;
  };
  return kit;
}

INSTANTIATE_TEST_SUITE_P(Binance, ConnectorContract, ::testing::Values(binance_kit()), kit_name);
INSTANTIATE_TEST_SUITE_P(Binance, ConnectorConcurrency, ::testing::Values(binance_kit()), kit_name);

TEST(BinanceParse, EveryRecordedAnswerParsesToTheStoredValues) {
  for (const auto& [method, cases] : responses()["methods"].items()) {
    for (const auto& c : cases) {
      SCOPED_TRACE(method + ": " + c.value("description", ""));
      const json& raw = c["httpResponse"];
      const json& exp = c["parsedResponse"];
      if (method == "fetchOrder" || method == "createOrder") {
        expect_order_matches(bn::parse_order(raw, symbol_of), exp);
      } else if (method == "fetchOpenOrders") {
        const auto orders = bn::parse_orders(raw, symbol_of);
        ASSERT_EQ(orders.size(), exp.size());
        for (std::size_t i = 0; i < orders.size(); ++i) expect_order_matches(orders[i], exp[i]);
      } else if (method == "fetchBalance") {
        expect_balances_match(bn::parse_balance(raw), exp);
      } else if (method == "fetchOHLCV") {
        expect_candles_match(bn::parse_candles(raw), exp);
      } else if (method == "fetchTickers" || method == "fetchTicker") {
        const auto tickers = bn::parse_tickers(raw.is_array() ? raw : json::array({raw}), symbol_of);
        const json all = method == "fetchTicker" ? json{{exp["symbol"].get<std::string>(), exp}} : exp;
        ASSERT_EQ(tickers.size(), all.size());
        for (const auto& [symbol, t] : all.items())
          EXPECT_EQ(tickers.at(symbol).last, t["last"].get<double>());
      } else if (method == "fetchMyTrades") {
        const auto fee = bn::parse_commission(raw);
        ASSERT_TRUE(fee);
        EXPECT_EQ(fee->currency, exp[0]["fee"]["currency"].get<std::string>());
        EXPECT_DOUBLE_EQ(fee->cost, exp[0]["fee"]["cost"].get<double>());
      } else {
        ADD_FAILURE() << "a recorded answer no test reads";
      }
    }
  }
}

TEST(BinanceParse, DocumentedExamples) {
  const json& ex = docs()["examples"];
  EXPECT_EQ(bn::parse_server_time(ex["GET /api/v3/time"]), 1499827319559);

  // A FULL create answer is the only order answer with a fee: the sum of its fills.
  const Order full = bn::parse_order(
      ex["POST /api/v3/order response FULL (fills carry commission/commissionAsset)"], symbol_of);
  EXPECT_EQ(full.id, "28");  // a JSON number on the wire, text in our records
  EXPECT_EQ(full.status, OrderStatus::closed);
  EXPECT_EQ(full.type, OrderType::market);
  EXPECT_DOUBLE_EQ(full.cost, 10.0);
  EXPECT_DOUBLE_EQ(full.price, 1.0);  // market orders report 0: the average takes its place
  ASSERT_TRUE(full.fee);
  EXPECT_EQ(full.fee->currency, "USDT");
  EXPECT_NEAR(full.fee->cost, 4.0 + 19.995 + 7.996 + 3.997 + 3.995, 1e-9);

  const Order ack = bn::parse_order(ex["POST /api/v3/order response ACK"], symbol_of);
  EXPECT_EQ(ack.id, "28");
  EXPECT_EQ(ack.client_order_id, "6gCrw2kRUAF9CvJDGP16IP");
  EXPECT_EQ(ack.timestamp_ms, 1507725176595);

  // A cancel answer's clientOrderId names the cancel; the order's own id is origClientOrderId.
  const Order cancelled = bn::parse_order(ex["DELETE /api/v3/order response"], symbol_of);
  EXPECT_EQ(cancelled.client_order_id, "myOrder1");
  EXPECT_EQ(cancelled.status, OrderStatus::canceled);
  EXPECT_EQ(cancelled.symbol, "LTC/BTC");

  const Balances b = bn::parse_balance(ex["GET /api/v3/account"]);
  EXPECT_DOUBLE_EQ(*b.at("LTC").free, 4763368.68006011);
  const auto tickers = bn::parse_tickers(ex["GET /api/v3/ticker/price (array)"], symbol_of);
  EXPECT_DOUBLE_EQ(*tickers.at("LTC/BTC").last, 4.000002);
  const auto candles = bn::parse_candles(ex["GET /api/v3/klines (row layout)"]);
  ASSERT_EQ(candles.size(), 1u);
  EXPECT_DOUBLE_EQ(candles[0].volume, 148976.11427815);
}

TEST(BinanceParse, StatusesAndPartialFills) {
  struct Case {
    const char* status;
    const char* ours;
  };
  constexpr Case kCases[] = {{"NEW", "open"},          {"PARTIALLY_FILLED", "open"},
                             {"PENDING_NEW", "open"},  {"FILLED", "closed"},
                             {"CANCELED", "canceled"}, {"EXPIRED", "canceled"},
                             {"REJECTED", "canceled"}, {"EXPIRED_IN_MATCH", "canceled"}};
  for (const auto& c : kCases) EXPECT_EQ(to_name(bn::status_of(c.status)), c.ours) << c.status;

  // Cancelled after part of it filled: still "canceled", with what did fill.
  const Order o = bn::parse_order(json{{"symbol", "BTCUSDT"},
                                       {"orderId", 7},
                                       {"clientOrderId", "bot1"},
                                       {"price", "50000.00"},
                                       {"origQty", "0.002"},
                                       {"executedQty", "0.001"},
                                       {"cummulativeQuoteQty", "50.00"},
                                       {"status", "CANCELED"},
                                       {"type", "LIMIT"},
                                       {"side", "BUY"},
                                       {"time", 1700000000000}},
                                  symbol_of);
  EXPECT_EQ(o.status, OrderStatus::canceled);
  EXPECT_DOUBLE_EQ(o.filled, 0.001);
  EXPECT_DOUBLE_EQ(o.cost, 50.0);
  EXPECT_DOUBLE_EQ(o.amount, 0.002);
}

TEST(BinanceParse, MarketsFromExchangeInfo) {
  const MarketTable table = bn::parse_markets(markets_answer());
  const json stored = load_exchange_fixture("binance/markets.json")["markets"];
  for (const char* symbol : {"BTC/USDT", "ETH/USDT"}) {
    SCOPED_TRACE(symbol);
    ASSERT_TRUE(table.count(symbol));
    expect_market_matches(table.at(symbol), stored[symbol], /*decimal_places=*/true);
  }
  // A pair that stopped trading stays listed but inactive.
  json halted = markets_answer();
  halted["symbols"][0]["status"] = "BREAK";
  EXPECT_FALSE(bn::parse_markets(halted).at("BTC/USDT").active);
}

TEST(BinanceSign, DocumentedVectors) {
  const json vectors = load_exchange_fixture("binance/signing-vectors.json");
  for (const auto& v : vectors["vectors"]) {
    SCOPED_TRACE(v["name"].get<std::string>());
    EXPECT_EQ(bn::sign(v["secretKey"].get<std::string>(), v["payload"].get<std::string>()),
              v["signature"].get<std::string>());
  }
}

// The request each operation sends at a fixed time: method, path, parameters and signature, and the
// parameters the recorded request of the same operation carried.
TEST(BinanceRequests, EveryOperationAtAFixedTime) {
  const connectors::Endpoint ep{bn::kLiveUrl, {"my-key", "my-secret", ""}, false};
  constexpr std::int64_t kNow = 1'699'384'031'574;
  using Params = std::vector<std::pair<std::string, std::string>>;
  struct Case {
    const char* name;
    HttpRequest request;
    const char* method;
    const char* path;
    Params params;  // without recvWindow, timestamp and signature
    bool is_signed;
  };
  const Case cases[] = {
      {"balance", bn::account(ep, kNow), "GET", "/api/v3/account", {{"omitZeroBalances", "true"}}, true},
      {"open orders",
       bn::open_orders(ep, "LTCUSDT", kNow),
       "GET",
       "/api/v3/openOrders",
       {{"symbol", "LTCUSDT"}},
       true},
      {"open orders of every pair", bn::open_orders(ep, "", kNow), "GET", "/api/v3/openOrders", {}, true},
      {"history",
       bn::all_orders(ep, "LTCUSDT", std::nullopt, std::nullopt, 1000, kNow),
       "GET",
       "/api/v3/allOrders",
       {{"symbol", "LTCUSDT"}, {"limit", "1000"}},
       true},
      {"history window",
       bn::all_orders(ep, "LTCUSDT", 1699381234000, 1699467633999, 1000, kNow),
       "GET",
       "/api/v3/allOrders",
       {{"symbol", "LTCUSDT"},
        {"startTime", "1699381234000"},
        {"endTime", "1699467633999"},
        {"limit", "1000"}},
       true},
      {"one order",
       bn::query_order(ep, "LTCUSDT", "465138", kNow),
       "GET",
       "/api/v3/order",
       {{"symbol", "LTCUSDT"}, {"orderId", "465138"}},
       true},
      {"trades of one order",
       bn::order_trades(ep, "LTCUSDT", "465138", kNow),
       "GET",
       "/api/v3/myTrades",
       {{"symbol", "LTCUSDT"}, {"orderId", "465138"}, {"limit", "1000"}},
       true},
      {"order by client id",
       bn::query_order_by_client_id(ep, "LTCUSDT", "bot-7", kNow),
       "GET",
       "/api/v3/order",
       {{"symbol", "LTCUSDT"}, {"origClientOrderId", "bot-7"}},
       true},
      {"cancel",
       bn::cancel_order(ep, "LTCUSDT", "464950", kNow),
       "DELETE",
       "/api/v3/order",
       {{"symbol", "LTCUSDT"}, {"orderId", "464950"}},
       true},
      {"create limit",
       bn::create_order(ep, {"LTC/USDT", "limit", "buy", 0.2, 50.0, "bot-7:grid/1"}, kNow),
       "POST",
       "/api/v3/order",
       {{"symbol", "LTCUSDT"},
        {"side", "BUY"},
        {"type", "LIMIT"},
        {"timeInForce", "GTC"},
        {"quantity", "0.2"},
        {"price", "50"},
        {"newClientOrderId", "bot-7:grid/1"},
        {"newOrderRespType", "FULL"}},
       true},
      // A market buy takes the base amount, even when a price is known.
      {"create market buy",
       bn::create_order(ep, {"LTC/USDT", "market", "buy", 0.2, 50.0, ""}, kNow),
       "POST",
       "/api/v3/order",
       {{"symbol", "LTCUSDT"},
        {"side", "BUY"},
        {"type", "MARKET"},
        {"quantity", "0.2"},
        {"newOrderRespType", "FULL"}},
       true},
      {"create tiny amount",
       bn::create_order(ep, {"BTC/USDT", "limit", "sell", 0.00078, 55000.0, ""}, kNow),
       "POST",
       "/api/v3/order",
       {{"symbol", "BTCUSDT"},
        {"side", "SELL"},
        {"type", "LIMIT"},
        {"timeInForce", "GTC"},
        {"quantity", "0.00078"},
        {"price", "55000"},
        {"newOrderRespType", "FULL"}},
       true},
      {"tickers",
       bn::ticker_prices(ep, {"BTCUSDT", "ETHUSDT"}),
       "GET",
       "/api/v3/ticker/price",
       {{"symbols", "[\"BTCUSDT\",\"ETHUSDT\"]"}},
       false},
      {"candles",
       bn::klines(ep, "BTCUSDT", "1h", 1699381234000, 500),
       "GET",
       "/api/v3/klines",
       {{"symbol", "BTCUSDT"}, {"interval", "1h"}, {"startTime", "1699381234000"}, {"limit", "500"}},
       false},
      {"markets", bn::exchange_info(ep), "GET", "/api/v3/exchangeInfo", {{"permissions", "SPOT"}}, false},
      {"time", bn::server_time(ep), "GET", "/api/v3/time", {}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.request.method, c.method);
    EXPECT_EQ(c.request.url.rfind(std::string(bn::kLiveUrl) + c.path, 0), 0u) << c.request.url;
    const std::string payload = c.request.method == "POST" ? c.request.body : query_of(c.request.url);
    Params params = params_of(payload);
    if (!c.is_signed) {
      EXPECT_EQ(params, c.params);
      EXPECT_TRUE(c.request.headers.empty());
      continue;
    }
    ASSERT_GE(params.size(), 3u);
    EXPECT_EQ(params[params.size() - 3], (std::pair<std::string, std::string>{"recvWindow", "5000"}));
    EXPECT_EQ(params[params.size() - 2],
              (std::pair<std::string, std::string>{"timestamp", std::to_string(kNow)}));
    ASSERT_EQ(params.back().first, "signature");  // last, over exactly the text before it
    const std::string signed_part = payload.substr(0, payload.rfind("&signature="));
    EXPECT_EQ(params.back().second, crypto::to_hex(crypto::hmac_sha256("my-secret", signed_part)));
    params.resize(params.size() - 3);
    EXPECT_EQ(params, c.params);
    EXPECT_EQ(header_of(c.request, "X-MBX-APIKEY"), "my-key");
    if (c.request.method == "POST") {
      EXPECT_EQ(header_of(c.request, "Content-Type"), "application/x-www-form-urlencoded");
      EXPECT_EQ(c.request.url, std::string(bn::kLiveUrl) + c.path);
    }
  }
}

// The recorded requests of the same operations name the same endpoints and parameters.
TEST(BinanceRequests, AgreeWithRecordedRequests) {
  const json methods = load_exchange_fixture("binance/request.json")["methods"];
  const connectors::Endpoint ep{bn::kLiveUrl, {"k", "s", ""}, false};
  auto recorded_params = [](const json& c) {
    auto p =
        params_of(c.contains("output") && c["output"].is_string() ? c["output"].get<std::string>()
                                                                  : query_of(c["url"].get<std::string>()));
    std::erase_if(p, [](const auto& kv) {
      return kv.first == "timestamp" || kv.first == "recvWindow" || kv.first == "signature";
    });
    return std::map<std::string, std::string>(p.begin(), p.end());
  };
  auto ours = [](const HttpRequest& r) {
    auto p = params_of(r.method == "POST" ? r.body : query_of(r.url));
    std::erase_if(p, [](const auto& kv) {
      return kv.first == "timestamp" || kv.first == "recvWindow" || kv.first == "signature";
    });
    return std::map<std::string, std::string>(p.begin(), p.end());
  };
  EXPECT_EQ(ours(bn::cancel_order(ep, "LTCUSDT", "464950", 1)), recorded_params(methods["cancelOrder"][0]));
  EXPECT_EQ(ours(bn::query_order(ep, "LTCUSDT", "465138", 1)), recorded_params(methods["fetchOrder"][0]));
  EXPECT_EQ(ours(bn::open_orders(ep, "LTCUSDT", 1)), recorded_params(methods["fetchOpenOrders"][0]));
  EXPECT_EQ(ours(bn::klines(ep, "BTCUSDT", "1m", 1699381234000, 5)),
            recorded_params(methods["fetchOHLCV"][0]));
  EXPECT_EQ(query_of(bn::ticker_prices(ep, {"BTCUSDT", "ETHUSDT"}).url),
            query_of(methods["fetchTickers"][0]["url"].get<std::string>()));
  // A limit order: the same fields, less the recorder's own id and with our fixed id left out.
  auto limit = recorded_params(methods["createOrder"][1]);
  limit.erase("newClientOrderId");
  EXPECT_EQ(ours(bn::create_order(ep, {"LTC/USDT", "limit", "buy", 0.2, 50.0, ""}, 1)), limit);
  // A market buy: the recorder sent quoteOrderQty (amount times price); we send the base amount.
  auto market = recorded_params(methods["createOrder"][0]);
  EXPECT_EQ(market.at("quoteOrderQty"), "10");
  EXPECT_EQ(ours(bn::create_order(ep, {"LTC/USDT", "market", "buy", 0.2, 50.0, ""}, 1)).at("quantity"),
            "0.2");
}

TEST(BinanceErrors, CodesAndStatusesMapToKinds) {
  using K = ClientErrorKind;
  struct Case {
    int status;
    int code;  // 0: no JSON body
    const char* msg;
    K kind;
  };
  const Case cases[] = {
      {400, -1022, "Signature for this request is not valid.", K::authentication},
      {401, -2014, "API-key format invalid.", K::authentication},
      {401, -2015, "Invalid API-key, IP, or permissions for action.", K::authentication},
      {400, -1002, "You are not authorized to execute this request.", K::authentication},
      {400, -1021, "Timestamp for this request is outside of the recvWindow.", K::network},
      {400, -1100, "Illegal characters found in parameter 'symbol'", K::bad_request},
      {400, -1102, "Mandatory parameter 'quantity' was not sent", K::bad_request},
      {400, -1111, "Precision is over the maximum defined for this asset.", K::invalid_order},
      {400, -1120, "Invalid interval.", K::bad_request},
      {400, -1121, "Invalid symbol.", K::bad_request},
      {400, -1127, "Lookup interval is too big.", K::bad_request},
      {400, -1013, "Filter failure: LOT_SIZE", K::invalid_order},
      {400, -1013, "Filter failure: NOTIONAL", K::invalid_order},
      {400, -2010, "Account has insufficient balance for requested action.", K::insufficient_funds},
      {400, -2010, "Order would immediately match and take.", K::invalid_order},
      {400, -2010, "Market is closed.", K::invalid_order},
      {400, -2013, "Order does not exist.", K::invalid_order},
      {400, -2011, "Unknown order sent.", K::invalid_order},
      {400, -2026, "Order was canceled or expired with no executed qty over 90 days ago", K::invalid_order},
      {400, -1020, "This operation is not supported.", K::not_supported},
      {400, -1014, "Unsupported order combination.", K::not_supported},
      {400, -2010, "OCO orders are not supported for this symbol.", K::not_supported},
      {500, -1000, "An unknown error occurred while processing the request.", K::network},
      {503, -1001, "Internal error; unable to process your request. Please try again.", K::network},
      {503, -1007, "Timeout waiting for response from backend server.", K::network},
      {503, -1008, "Server is currently overloaded with other requests.", K::network},
      {400, -1016, "This service is no longer available.", K::network},
      {429, -1003, "Too many requests queued.", K::throttling},
      {400, -1015, "Too many new orders.", K::throttling},
      {418, 0, "", K::throttling},
      {403, 0, "", K::throttling},
      {502, 0, "", K::network},
      {400, -1999, "something new", K::bad_request},
      {200, -1121, "Invalid symbol.", K::bad_request},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.code) + " " + c.msg);
    HttpResponse r;
    r.status = c.status;
    r.headers = {{"retry-after", "30"}};
    const json body = c.code ? json{{"code", c.code}, {"msg", c.msg}} : json(json::value_t::discarded);
    const auto f = bn::failure_of(r, body);
    ASSERT_TRUE(f.has_value());
    EXPECT_EQ(f->kind, c.kind);
    EXPECT_EQ(f->timestamp_rejected, c.code == -1021);
    if (c.kind == K::throttling && c.status != 400) {
      EXPECT_EQ(f->retry_after_ms, 30'000);
    }
  }
  HttpResponse ok;
  ok.status = 200;
  EXPECT_FALSE(bn::failure_of(ok, json::array()).has_value());
}

TEST(BinanceRequests, ClientOrderIdsKeepToBinancesRules) {
  EXPECT_EQ(bn::client_order_id("bot-7:grid/1_a.b"), "bot-7:grid/1_a.b");
  EXPECT_EQ(bn::client_order_id("bad id#with spaces"), "badidwithspaces");
  EXPECT_EQ(bn::client_order_id(std::string(50, 'x')).size(), 36u);
}

class BinanceClientTest : public KitClientTest {
 protected:
  BinanceClientTest() : KitClientTest(binance_kit()) {}
};

// An order query names no fee: the client reads the trades of an order that filled, in part or
// whole, and asks nothing more about one that did not.
TEST_F(BinanceClientTest, AnOrderThatFilledTakesItsFeeFromItsTrades) {
  const json answers = load_exchange_fixture("binance/partial-fills.json");
  recorded->on_json("GET", "/api/v3/myTrades", answers["trades"]);
  auto client = make();
  for (const char* status : {"open", "canceled"}) {
    SCOPED_TRACE(status);
    recorded->on_json("GET", "/api/v3/order", answers[status]);
    recorded->clear_sent();
    const Order o = client->fetch_order("28457", "BTC/USDT");
    EXPECT_EQ(to_name(o.status), status);
    EXPECT_DOUBLE_EQ(o.filled, 0.002);
    ASSERT_TRUE(o.fee);
    EXPECT_EQ(o.fee->currency, "BTC");
    EXPECT_DOUBLE_EQ(o.fee->cost, 0.000002);
    const auto trades = recorded->sent_to("/api/v3/myTrades");
    ASSERT_EQ(trades.size(), 1u);
    EXPECT_EQ(params(trades[0]).at("orderId"), "28457");
  }
  json unfilled = answers["open"];
  unfilled["status"] = "NEW";
  unfilled["executedQty"] = "0.00000000";
  unfilled["cummulativeQuoteQty"] = "0.00000000";
  recorded->on_json("GET", "/api/v3/order", unfilled);
  recorded->clear_sent();
  EXPECT_FALSE(client->fetch_order("28457", "BTC/USDT").fee);
  EXPECT_TRUE(recorded->sent_to("/api/v3/myTrades").empty());
}

// The recorded BTCUSDT row lists MARKET_LOT_SIZE apart from LOT_SIZE (maximum 128.52621715 BTC against
// 9000): a market order is held to its own range before it is sent.
TEST_F(BinanceClientTest, MarketOrdersKeepMarketLotSize) {
  const auto table = bn::parse_markets(markets_answer());
  const Market& btc = table.at("BTC/USDT");
  EXPECT_EQ(btc.market_amount.max, 128.52621715);
  EXPECT_FALSE(btc.market_amount.min);  // "0.00000000": no rule
  EXPECT_FALSE(btc.market_amount_step);
  EXPECT_EQ(btc.limits.amount.max, 9000.0);

  auto client = make();
  client->load_markets();
  client->create_order({"BTC/USDT", "market", "sell", 100.0, std::nullopt, "zv1"});
  EXPECT_EQ(recorded->sent_to("/api/v3/order").size(), 1u);
  try {
    client->create_order({"BTC/USDT", "market", "sell", 200.0, std::nullopt, "zv2"});
    FAIL() << "accepted";
  } catch (const ClientError& e) {
    EXPECT_EQ(e.kind(), ClientErrorKind::invalid_order);
    EXPECT_NE(std::string(e.what()).find("128.52621715"), std::string::npos) << e.what();
  }
  // A limit order of the same amount is judged by LOT_SIZE, which allows it.
  client->create_order({"BTC/USDT", "limit", "sell", 200.0, 50000.0, "zv3"});
  EXPECT_EQ(recorded->sent_to("/api/v3/order").size(), 2u);
}

// The account's limits come from exchangeInfo.rateLimits (the documented rate limiter entries): an
// account allowed 2 orders per 10 seconds waits for the third.
TEST_F(BinanceClientTest, OrderLimitsComeFromExchangeInfo) {
  json info = markets_answer();
  info["rateLimits"] = json::parse(R"([
    {"rateLimitType": "REQUEST_WEIGHT", "interval": "MINUTE", "intervalNum": 1, "limit": 6000},
    {"rateLimitType": "ORDERS", "interval": "SECOND", "intervalNum": 10, "limit": 2},
    {"rateLimitType": "ORDERS", "interval": "DAY", "intervalNum": 1, "limit": 160000},
    {"rateLimitType": "RAW_REQUESTS", "interval": "MINUTE", "intervalNum": 5, "limit": 61000}])");
  const auto rules = bn::parse_rate_limits(info);
  ASSERT_EQ(rules.size(), 3u);
  EXPECT_EQ(rules[0].name, "weight");
  EXPECT_EQ(rules[0].window_ms, 60'000);
  EXPECT_EQ(rules[0].scope, RateScope::ip);  // per address; the order limits are the account's
  EXPECT_EQ(rules[1].scope, RateScope::account);
  EXPECT_EQ(rules[1].name, "orders");
  EXPECT_EQ(rules[1].limit, 2);
  EXPECT_EQ(rules[1].window_ms, 10'000);
  EXPECT_EQ(rules[2].name, "orders_day");
  EXPECT_EQ(rules[2].limit, 160000);

  recorded->on_json("GET", "/api/v3/exchangeInfo", info);
  auto client = make();
  client->load_markets();
  for (const char* id : {"zv1", "zv2", "zv3"})
    client->create_order({"BTC/USDT", "limit", "buy", 0.001, 30000.0, id});
  const auto sent = recorded->sent_to("/api/v3/order");
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_GE(sent[2].at_ms - sent[0].at_ms, 10'000);
}

// An open limit buy of `pair` as the open order list shows it.
json open_row(const std::string& pair, int id) {
  return {{"symbol", pair},
          {"orderId", id},
          {"clientOrderId", "zv-" + std::to_string(id)},
          {"price", "100.0"},
          {"origQty", "1.0"},
          {"executedQty", "0.2"},
          {"cummulativeQuoteQty", "20.0"},
          {"status", "PARTIALLY_FILLED"},
          {"type", "LIMIT"},
          {"side", "BUY"},
          {"time", 1699999990000}};
}

// Every pair in one signed ask without a symbol, booked at weight 80: with 200 a minute, the
// market table (20), the time (1) and two asks fit, the third waits for the next minute. An order of a
// market the table does not list is left out; the same id on two pairs is two orders.
TEST_F(BinanceClientTest, AllOpenOrdersComeInOneAskOfWeightEighty) {
  json info = markets_answer();
  info["rateLimits"] = json::parse(
      R"([{"rateLimitType": "REQUEST_WEIGHT", "interval": "MINUTE", "intervalNum": 1, "limit": 200}])");
  recorded->on_json("GET", "/api/v3/exchangeInfo", info);
  recorded->on_json("GET", "/api/v3/openOrders",
                    json::array({open_row("BTCUSDT", 7), open_row("NOPEUSDT", 8), open_row("ETHUSDT", 7)}));
  auto client = make();
  client->load_markets();
  for (int i = 0; i < 3; ++i) {
    const auto orders = client->fetch_all_open_orders();
    ASSERT_EQ(orders.size(), 2u);
    EXPECT_EQ(orders[0].symbol, "BTC/USDT");
    EXPECT_EQ(orders[1].symbol, "ETH/USDT");
    EXPECT_EQ(orders[1].id, "7");
    EXPECT_EQ(orders[1].status, OrderStatus::open);
    EXPECT_DOUBLE_EQ(orders[1].filled, 0.2);
  }
  const auto sent = recorded->sent_to("/api/v3/openOrders");
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_FALSE(params(sent[0]).count("symbol"));
  EXPECT_TRUE(params(sent[0]).count("signature"));
  EXPECT_LT(sent[1].at_ms - sent[0].at_ms, 60'000);
  EXPECT_GE(sent[2].at_ms - sent[0].at_ms, 60'000);
}

}  // namespace
}  // namespace zenvor::testkit
