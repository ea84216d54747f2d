// KuCoin connector: signing, requests at a fixed time, recorded answers and the error table.
#include <functional>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include "connector_kit.hpp"

#include "exchange/connectors/kucoin/kucoin_errors.hpp"
#include "exchange/connectors/kucoin/kucoin_parse.hpp"
#include "exchange/connectors/kucoin/kucoin_requests.hpp"

namespace zenvor::connectors::kucoin {
namespace {

using nlohmann::json;

json fixture(const std::string& name) {
  return testkit::load_exchange_fixture("kucoin/" + name);
}

std::string header(const HttpRequest& r, const std::string& name) {
  for (const auto& [k, v] : r.headers) {
    if (k == name) return v;
  }
  return {};
}

constexpr std::int64_t kNow = 1'700'000'000'000;

TEST(KucoinSigning, ReproducesEveryVector) {
  const auto vectors = fixture("signing-vectors.json")["vectors"];
  for (const auto& v : vectors) {
    EXPECT_EQ(sign(v["secret"], v["KC-API-TIMESTAMP"], v["method"], v["endpointWithQuery"], v["body"]),
              v["KC-API-SIGN"].get<std::string>())
        << v["endpointWithQuery"];
    EXPECT_EQ(encrypted_passphrase(v["secret"], v["passphrase"]),
              v["KC-API-PASSPHRASE (v2/v3)"].get<std::string>());
  }
  // The same vectors through the operations that send them, for both key versions.
  for (const char* version : {"2", "3"}) {
    const Api api{kLiveUrl, Credentials{"key", "test-secret", "test-pass"}, version};
    const HttpRequest balance = build_balance(api, kNow);
    EXPECT_EQ(balance.url, "https://api.kucoin.com/api/v1/accounts?type=trade");
    EXPECT_EQ(header(balance, "KC-API-SIGN"), vectors[0]["KC-API-SIGN"]);
    EXPECT_EQ(header(balance, "KC-API-PASSPHRASE"), vectors[0]["KC-API-PASSPHRASE (v2/v3)"]);
    EXPECT_EQ(header(balance, "KC-API-TIMESTAMP"), "1700000000000");
    EXPECT_EQ(header(balance, "KC-API-KEY"), "key");
    EXPECT_EQ(header(balance, "KC-API-KEY-VERSION"), version);

    const HttpRequest create = build_create_order(
        api, false, {"5c52e11203aa677f33e493fb", "buy", "BTC-USDT", "limit", "30000", "0.001", ""}, kNow);
    EXPECT_EQ(create.body, vectors[1]["body"]);
    EXPECT_EQ(header(create, "KC-API-SIGN"), vectors[1]["KC-API-SIGN"]);

    const HttpRequest cancel = build_cancel_order(api, false, "5bd6e9286d99522a52e458de", "BTC-USDT", kNow);
    EXPECT_EQ(cancel.method, "DELETE");
    EXPECT_EQ(header(cancel, "KC-API-SIGN"), vectors[2]["KC-API-SIGN"]);
  }
}

TEST(KucoinRequests, ClassicAndHfOperations) {
  const Api api{kLiveUrl, Credentials{"key", "test-secret", "test-pass"}};
  struct Case {
    HttpRequest request;
    const char* method;
    const char* url;
  };
  const Case cases[] = {
      {build_hf_opened(api, kNow), "GET", "https://api.kucoin.com/api/v1/hf/accounts/opened"},
      {build_balance(api, kNow), "GET", "https://api.kucoin.com/api/v1/accounts?type=trade"},
      {build_open_orders(api, false, "LTC-USDT", 1, kNow), "GET",
       "https://api.kucoin.com/api/v1/"
       "orders?status=active&symbol=LTC-USDT&tradeType=TRADE&currentPage=1&pageSize=500"},
      {build_open_orders(api, true, "LTC-USDT", 1, kNow), "GET",
       "https://api.kucoin.com/api/v1/hf/orders/active?symbol=LTC-USDT"},
      {build_open_orders(api, false, "", 2, kNow), "GET",
       "https://api.kucoin.com/api/v1/orders?status=active&tradeType=TRADE&currentPage=2&pageSize=500"},
      {build_hf_active_symbols(api, kNow), "GET", "https://api.kucoin.com/api/v1/hf/orders/active/symbols"},
      {build_done_orders(api, false, "LTC-USDT", 1, 2, 3, "", kNow), "GET",
       "https://api.kucoin.com/api/v1/"
       "orders?status=done&symbol=LTC-USDT&tradeType=TRADE&startAt=1&endAt=2&currentPage=3&pageSize=500"},
      {build_done_orders(api, true, "LTC-USDT", 1, 2, 1, "99", kNow), "GET",
       "https://api.kucoin.com/api/v1/hf/orders/done?symbol=LTC-USDT&startAt=1&endAt=2&limit=100&lastId=99"},
      {build_order(api, false, "65e371dd0ddaa40007cb437b", "LTC-USDT", kNow), "GET",
       "https://api.kucoin.com/api/v1/orders/65e371dd0ddaa40007cb437b"},
      {build_order(api, true, "65e371dd0ddaa40007cb437b", "LTC-USDT", kNow), "GET",
       "https://api.kucoin.com/api/v1/hf/orders/65e371dd0ddaa40007cb437b?symbol=LTC-USDT"},
      {build_order_by_client_oid(api, false, "zv-1", "LTC-USDT", kNow), "GET",
       "https://api.kucoin.com/api/v1/order/client-order/zv-1"},
      {build_order_by_client_oid(api, true, "zv-1", "LTC-USDT", kNow), "GET",
       "https://api.kucoin.com/api/v1/hf/orders/client-order/zv-1?symbol=LTC-USDT"},
      {build_cancel_order(api, false, "6556088034d111000738f7b8", "LTC-USDT", kNow), "DELETE",
       "https://api.kucoin.com/api/v1/orders/6556088034d111000738f7b8"},
      {build_cancel_order(api, true, "6556088034d111000738f7b8", "LTC-USDT", kNow), "DELETE",
       "https://api.kucoin.com/api/v1/hf/orders/6556088034d111000738f7b8?symbol=LTC-USDT"},
      {build_create_order(api, true, {"c", "buy", "LTC-USDT", "market", "", "0.1", ""}, kNow), "POST",
       "https://api.kucoin.com/api/v1/hf/orders"},
      {build_candles(api, "BTC-USDT", "1hour", 1706628000, 1706638800), "GET",
       "https://api.kucoin.com/api/v1/market/"
       "candles?type=1hour&symbol=BTC-USDT&startAt=1706628000&endAt=1706638800"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.request.method, c.method) << c.url;
    EXPECT_EQ(c.request.url, c.url);
    // Signed over the path and the query exactly as sent (nothing here needs encoding).
    const std::string endpoint = c.request.url.substr(std::string(kLiveUrl).size());
    if (!header(c.request, "KC-API-KEY").empty()) {
      EXPECT_EQ(header(c.request, "KC-API-SIGN"),
                sign("test-secret", "1700000000000", c.method, endpoint, c.request.body))
          << c.url;
    }
  }

  // Market orders: `size` for a base amount, `funds` for a quote amount, as recorded.
  const auto recorded = fixture("request.json")["methods"];
  auto without_oid = [](std::string body) {
    json j = json::parse(body);
    j.erase("clientOid");
    return j;
  };
  EXPECT_EQ(without_oid(
                build_create_order(api, false, {"x", "buy", "LTC-USDT", "market", "", "0.1", ""}, kNow).body),
            without_oid(recorded["createOrder"][0]["output"]));
  EXPECT_EQ(
      without_oid(build_create_order(api, false, {"x", "buy", "LTC-USDT", "market", "", "", "5"}, kNow).body),
      without_oid(recorded["createMarketBuyOrderWithCost"][0]["output"]));
}

TEST(KucoinParse, MarketsAgreeWithTheRecordedOnes) {
  const auto recorded = fixture("markets.json");
  const json symbols = testkit::market_infos("kucoin");
  const MarketTable table = parse_markets(json{{"code", "200000"}, {"data", symbols}});
  ASSERT_EQ(table.size(), 3u);
  for (const auto& [symbol, m] : table) {
    const auto& want = recorded[symbol];
    EXPECT_EQ(m.exchange_symbol, want["id"]);
    EXPECT_TRUE(m.active);
    EXPECT_DOUBLE_EQ(*m.precision.amount, want["precision"]["amount"].get<double>()) << symbol;
    EXPECT_DOUBLE_EQ(*m.precision.price, want["precision"]["price"].get<double>()) << symbol;
    EXPECT_DOUBLE_EQ(*m.limits.amount.min, want["limits"]["amount"]["min"].get<double>());
    EXPECT_DOUBLE_EQ(*m.limits.amount.max, want["limits"]["amount"]["max"].get<double>());
    EXPECT_DOUBLE_EQ(*m.limits.cost.max, want["limits"]["cost"]["max"].get<double>());
  }
  // The larger of quoteMinSize (0.01) and minFunds (0.1) is what an order must reach.
  EXPECT_DOUBLE_EQ(*table.at("ETH/USDT").limits.cost.min, 0.1);
}

TEST(KucoinParse, RecordedAnswers) {
  const auto methods = fixture("response.json")["methods"];
  auto agrees = [](const Order& o, const json& want) {
    EXPECT_EQ(o.id, want["id"]);
    EXPECT_EQ(o.client_order_id, want["clientOrderId"]);
    EXPECT_EQ(o.symbol, want["symbol"]);
    EXPECT_EQ(to_name(o.status), want["status"]);
    EXPECT_EQ(o.side_name(), want["side"]);
    EXPECT_EQ(o.type_name(), want["type"]);
    EXPECT_DOUBLE_EQ(o.price, want["price"].get<double>());
    EXPECT_DOUBLE_EQ(o.amount, want["amount"].get<double>());
    EXPECT_DOUBLE_EQ(o.filled, want["filled"].get<double>());
    EXPECT_DOUBLE_EQ(o.cost, want["cost"].get<double>());
    EXPECT_EQ(o.fee, (Fee{want["fee"]["currency"], want["fee"]["cost"].get<double>()}));
    EXPECT_EQ(o.timestamp_ms, want["timestamp"].get<std::int64_t>());
  };
  const auto& open = methods["fetchOpenOrders"][0];
  const OrderPage page = parse_orders(open["httpResponse"]);
  ASSERT_EQ(page.orders.size(), 1u);
  EXPECT_EQ(page.total_pages, 1);
  agrees(page.orders[0], open["parsedResponse"][0]);
  agrees(parse_order(methods["fetchOrder"][0]["httpResponse"]), methods["fetchOrder"][0]["parsedResponse"]);

  const auto& ohlcv = methods["fetchOHLCV"][0];
  const auto candles = parse_candles(ohlcv["httpResponse"]);
  ASSERT_EQ(candles.size(), 3u);
  for (std::size_t i = 0; i < candles.size(); ++i) {
    const auto& w = ohlcv["parsedResponse"][i];
    EXPECT_EQ(candles[i], (Candle{w[0].get<std::int64_t>(), w[1].get<double>(), w[2].get<double>(),
                                  w[3].get<double>(), w[4].get<double>(), w[5].get<double>()}));
  }

  const auto& balance = methods["fetchBalance"][0];
  const Balances b = parse_balance(balance["httpResponse"]);
  for (const char* currency : {"USDT", "LTC", "BTC", "TRX"}) {
    const auto& want = balance["parsedResponse"][currency];
    EXPECT_DOUBLE_EQ(*b.at(currency).free, want["free"].get<double>());
    EXPECT_DOUBLE_EQ(*b.at(currency).used, want["used"].get<double>());
    EXPECT_DOUBLE_EQ(*b.at(currency).total, want["total"].get<double>());
  }

  // allTickers rows carry the stats fields of the recorded ticker.
  const json row = methods["fetchTicker"][0]["httpResponse"]["data"];
  const auto tickers = parse_tickers(json{{"code", "200000"}, {"data", {{"time", 1}, {"ticker", {row}}}}},
                                     {{"BTC-USDT", "BTC/USDT"}});
  EXPECT_DOUBLE_EQ(*tickers.at("BTC/USDT").last, 67400);
}

TEST(KucoinParse, StatusesOfClassicAndHfOrders) {
  auto order = [](json extra) {
    json o = {{"id", "a"},   {"symbol", "BTC-USDT"}, {"type", "limit"},  {"side", "buy"}, {"price", "10"},
              {"size", "2"}, {"dealSize", "0"},      {"dealFunds", "0"}, {"createdAt", 1}};
    o.update(extra);
    return json{{"code", "200000"}, {"data", o}};
  };
  struct Case {
    const char* name;
    json answer;
    const char* status;
    double amount, filled, cost, price;
  };
  const Case cases[] = {
      {"classic partly filled", order({{"isActive", true}, {"dealSize", "1"}, {"dealFunds", "10"}}), "open",
       2, 1, 10, 10},
      {"HF active", order({{"active", true}}), "open", 2, 0, 0, 10},
      {"cancelled after a partial fill",
       order({{"isActive", false}, {"cancelExist", true}, {"dealSize", "0.5"}, {"dealFunds", "5"}}),
       "canceled", 2, 0.5, 5, 10},
      {"HF filled",
       order({{"active", false}, {"cancelExist", false}, {"dealSize", "2"}, {"dealFunds", "20"}}), "closed",
       2, 2, 20, 10},
      {"market by funds",
       order({{"type", "market"},
              {"price", "0"},
              {"size", "0"},
              {"funds", "20"},
              {"dealSize", "0.4"},
              {"dealFunds", "20"},
              {"isActive", false}}),
       "closed", 0.4, 0.4, 20, 50},
  };
  for (const auto& c : cases) {
    const Order o = parse_order(c.answer);
    EXPECT_EQ(to_name(o.status), c.status) << c.name;
    EXPECT_DOUBLE_EQ(o.amount, c.amount) << c.name;
    EXPECT_DOUBLE_EQ(o.filled, c.filled) << c.name;
    EXPECT_DOUBLE_EQ(o.cost, c.cost) << c.name;
    EXPECT_DOUBLE_EQ(o.price, c.price) << c.name;
  }
  // HF pages: a plain list (active orders) or items with the id to continue after (done orders).
  EXPECT_EQ(parse_orders(json{{"code", "200000"}, {"data", json::array()}}).orders.size(), 0u);
  EXPECT_EQ(parse_orders(json{{"code", "200000"},
                              {"data", {{"lastId", 42}, {"items", {order(json::object())["data"]}}}}})
                .last_id,
            "42");
  EXPECT_TRUE(parse_hf_opened(json{{"code", "200000"}, {"data", true}}));
  EXPECT_EQ(parse_created_id(json{{"code", "200000"}, {"data", {{"orderId", "5bd6e9286d99522a52e458de"}}}}),
            "5bd6e9286d99522a52e458de");
}

TEST(KucoinParse, MalformedAnswersFailAsExchangeErrors) {
  const char* bodies[] = {"",
                          "[]",
                          "{}",
                          "{\"data\": 5}",
                          "{\"data\": [5]}",
                          "{\"data\": {\"items\": 5}}",
                          "{\"data\": {\"ticker\": {}}}",
                          "{\"data\": [[\"1e300\",\"1\",\"1\",\"1\",\"1\",\"1\"]]}",
                          "{\"data\": [[\"1\",\"1\"]]}",
                          "{\"data\": {\"id\": \"1\", \"createdAt\": -1e300}}"};
  const std::function<void(const json&)> parsers[] = {
      [](const json& b) { parse_markets(b); },   [](const json& b) { parse_tickers(b, {{"x", "X/Y"}}); },
      [](const json& b) { parse_balance(b); },   [](const json& b) { parse_order(b); },
      [](const json& b) { parse_orders(b); },    [](const json& b) { parse_candles(b); },
      [](const json& b) { parse_time(b); },      [](const json& b) { parse_created_id(b); },
      [](const json& b) { parse_hf_opened(b); }, [](const json& b) { parse_symbols_with_open_orders(b); }};
  testkit::expect_malformed_fail_as_exchange(bodies, parsers);
}

TEST(KucoinErrors, CodesAndMessagesMapToKinds) {
  testkit::expect_table_rows(failure_of, code_table(), [](const CodeRow& row) {
    return HttpResponse{400, {}, json{{"code", std::string(row.code)}, {"msg", "m"}}.dump(), ""};
  });
  testkit::expect_table_rows(failure_of, message_table(), [](const MessageRow& row) {
    return HttpResponse{200, {}, json{{"code", "400100"}, {"msg", std::string(row.fragment)}}.dump(), ""};
  });
  const testkit::FailureCase cases[] = {
      {{200, {}, "{\"code\":\"200000\",\"data\":{}}", ""}, std::nullopt},
      {{429, {{"gw-ratelimit-reset", "1500"}}, "{\"code\":\"429000\",\"msg\":\"Too many requests\"}", ""},
       ClientErrorKind::throttling,
       1500},
      {{200, {}, "{\"code\":\"999999\",\"msg\":\"new\"}", ""}, ClientErrorKind::exchange},
      {{400, {}, "{\"code\":\"400002\",\"msg\":\"KC-API-TIMESTAMP Invalid\"}", ""},
       ClientErrorKind::network,
       std::nullopt,
       true},
      {{401, {}, "<html>", ""}, ClientErrorKind::authentication},
      {{503, {}, "", ""}, ClientErrorKind::network},
      // 400100 is a parameter error unless it names the available balance
      {{200, {}, R"({"code":"400100","msg":"account.available.amount"})", ""},
       ClientErrorKind::insufficient_funds},
      {{200, {}, R"({"code":"400100","msg":"Parameter error"})", ""}, ClientErrorKind::bad_request},
  };
  testkit::expect_failures(failure_of, cases);

  // A key sent with the wrong version is a key problem, and the message says which part is wrong.
  const HttpResponse wrong_version{401, {}, R"({"code":"400009","msg":"Invalid KC-API-KEY-VERSION"})", ""};
  const auto f = failure_of(wrong_version, parse_json(wrong_version.body));
  ASSERT_TRUE(f);
  EXPECT_EQ(f->kind, ClientErrorKind::authentication);
  EXPECT_NE(f->message.find("wrong API key version"), std::string::npos) << f->message;
}

}  // namespace
}  // namespace zenvor::connectors::kucoin

// The KuCoin kit for the shared connector suite (a classic account).
namespace zenvor::testkit {
namespace {

using nlohmann::json;

json ok(json data) {
  return json{{"code", "200000"}, {"data", std::move(data)}};
}

ConnectorTestKit kucoin_kit() {
  ConnectorTestKit kit;
  kit.id = "kucoin";
  kit.symbol = "BTC/USDT";
  kit.uses_password = true;
  kit.has_testnet = false;
  kit.time_path = "/api/v1/timestamp";
  kit.time_answer = [](std::int64_t ms) { return json_response(ok(ms)); };
  kit.record = [time = kit.time_answer](RecordedTransport& t) {
    const json responses = load_exchange_fixture("kucoin/response.json")["methods"];
    const json symbols = market_infos("kucoin");
    t.on("GET", "/api/v1/timestamp", time(1'700'000'000'000));
    t.on_json("GET", "/api/v2/symbols", ok(symbols));
    t.on_json("GET", "/api/v1/market/allTickers",
              ok({{"time", 1709897710012},
                  {"ticker", json::array({responses["fetchTicker"][0]["httpResponse"]["data"]})}}));
    t.on_json("GET", "/api/v1/hf/accounts/opened", ok(false));
    t.on_json("GET", "/api/v1/accounts", responses["fetchBalance"][0]["httpResponse"]);
    t.on_json("GET", "/api/v1/orders", responses["fetchOpenOrders"][0]["httpResponse"]);
    t.on_json("GET", "/api/v1/orders/123", responses["fetchOrder"][0]["httpResponse"]);
    t.on_json("POST", "/api/v1/orders", ok({{"orderId", "5bd6e9286d99522a52e458de"}}));
    t.on_json("GET", "/api/v1/order/client-order/zenvor42", responses["fetchOrder"][0]["httpResponse"]);
    t.on_json("DELETE", "/api/v1/orders/123", ok({{"cancelledOrderIds", json::array({"123"})}}));
    t.on_json("GET", "/api/v1/market/candles", responses["fetchOHLCV"][0]["httpResponse"]);
  };
  kit.balance_path = "/api/v1/accounts";
  kit.balance_per_window = 2000 / 5;  // the management pool
  kit.window_ms = 30'000;
  kit.timestamp_of = [](const HttpRequest& r) -> std::optional<std::int64_t> {
    const std::string stamp = header_of(r, "KC-API-TIMESTAMP");
    if (stamp.empty()) return std::nullopt;
    return std::stoll(stamp);
  };
  kit.timestamp_rejected = json_response({{"code", "400002"}, {"msg", "KC-API-TIMESTAMP Invalid"}}, 400);
  // KuCoin's hint is the time to the end of its window, in milliseconds.
  kit.throttled = json_response({{"code", "429000"}, {"msg", "Too Many Requests"}}, 429,
                                {{"gw-ratelimit-reset", "7000"}});
  kit.throttled_retry_after_ms = 7000;
  kit.error_saying = [](const std::string& text) {
    return json_response({{"code", "400100"}, {"msg", text}}, 400);
  };
  kit.is_testnet = [](const HttpRequest&) { return false; };
  return kit;
}

INSTANTIATE_TEST_SUITE_P(Kucoin, ConnectorContract, ::testing::Values(kucoin_kit()), kit_name);
INSTANTIATE_TEST_SUITE_P(Kucoin, ConnectorConcurrency, ::testing::Values(kucoin_kit()), kit_name);

// The KuCoin client over recorded answers: what only KuCoin does.

class KucoinClientTest : public KitClientTest {
 protected:
  KucoinClientTest() : KitClientTest(kucoin_kit()) {}
};

TEST_F(KucoinClientTest, HighFrequencyAccountsAreFoundOnceAndLookOrdersUpWithTheSymbol) {
  const json responses = load_exchange_fixture("kucoin/response.json")["methods"];
  recorded->on_json("GET", "/api/v1/hf/accounts/opened", json{{"code", "200000"}, {"data", true}});
  recorded->on_json("GET", "/api/v1/hf/orders/123", responses["fetchOrder"][0]["httpResponse"]);
  recorded->on_json(
      "GET", "/api/v1/hf/orders/active",
      json{{"code", "200000"}, {"data", responses["fetchOpenOrders"][0]["httpResponse"]["data"]["items"]}});
  recorded->on_json("POST", "/api/v1/hf/orders", json{{"code", "200000"}, {"data", {{"orderId", "h1"}}}});
  recorded->on_json("DELETE", "/api/v1/hf/orders/123",
                    json{{"code", "200000"}, {"data", {{"orderId", "123"}}}});
  ClientOptions v3;
  v3.api_key_version = "3";
  auto client = make(v3);
  client->fetch_balance();
  client->fetch_balance();
  EXPECT_EQ(client->fetch_order("123", "LTC/USDT").status, OrderStatus::closed);
  EXPECT_EQ(client->fetch_open_orders("LTC/USDT").size(), 1u);
  EXPECT_EQ(client->create_order({"LTC/USDT", "market", "buy", 0.1, std::nullopt, "zv-3"}).id, "h1");
  client->cancel_order("123", "LTC/USDT");

  EXPECT_EQ(recorded->sent_to("/api/v1/hf/accounts/opened").size(), 1u);
  EXPECT_EQ(params(recorded->sent_to("/api/v1/accounts").at(0)).at("type"), "trade");
  for (const char* path : {"/api/v1/hf/orders/123", "/api/v1/hf/orders/active"}) {
    const auto sent = recorded->sent_to(path);
    ASSERT_FALSE(sent.empty()) << path;
    for (const auto& s : sent) EXPECT_EQ(params(s).at("symbol"), "LTC-USDT") << path;
  }
  const auto create = recorded->sent_to("/api/v1/hf/orders");
  ASSERT_EQ(create.size(), 1u);
  EXPECT_EQ(
      json::parse(create[0].request.body),
      json::parse(R"({"clientOid":"zv-3","side":"buy","symbol":"LTC-USDT","type":"market","size":"0.1"})"));
  EXPECT_EQ(header_of(create[0].request, "KC-API-KEY-VERSION"), "3");
  EXPECT_TRUE(recorded->sent_to("/api/v1/orders").empty());
}

// An open order row of `symbol` as KuCoin lists it (classic and HF alike).
json open_row(const std::string& id, const std::string& symbol) {
  json row = load_exchange_fixture(
      "kucoin/response.json")["methods"]["fetchOpenOrders"][0]["httpResponse"]["data"]["items"][0];
  row["id"] = id;
  row["symbol"] = symbol;
  return row;
}

json classic_page(int page, int total_pages, json items) {
  return ok(
      {{"currentPage", page}, {"pageSize", 500}, {"totalPage", total_pages}, {"items", std::move(items)}});
}

// A classic account lists every pair's open orders without a symbol, page by page to totalPage; an
// answer whose pages never end fails at the page bound instead of passing as the whole list. Pairs
// KuCoin does not list are left out.
TEST_F(KucoinClientTest, AllOpenOrdersOfAClassicAccountFollowTheirPages) {
  recorded->once(
      "GET", "/api/v1/orders",
      json_response(classic_page(
          1, 2,
          json::array({open_row("a", "BTC-USDT"), open_row("b", "NOPE-USDT"), open_row("c", "ETH-USDT")}))));
  recorded->once("GET", "/api/v1/orders",
                 json_response(classic_page(2, 2, json::array({open_row("d", "BTC-USDT")}))));
  auto client = make();
  const auto orders = client->fetch_all_open_orders();
  ASSERT_EQ(orders.size(), 3u);
  EXPECT_EQ(orders[0].symbol, "BTC/USDT");
  EXPECT_EQ(orders[1].symbol, "ETH/USDT");
  EXPECT_EQ(orders[1].id, "c");
  EXPECT_EQ(orders[1].status, OrderStatus::open);
  EXPECT_EQ(orders[2].id, "d");
  const auto sent = recorded->sent_to("/api/v1/orders");
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(query_of(sent[0].request.url), "status=active&tradeType=TRADE&currentPage=1&pageSize=500");
  EXPECT_EQ(params(sent[1]).at("currentPage"), "2");

  recorded->on_json("GET", "/api/v1/orders", classic_page(1, 1000, json::array({open_row("a", "BTC-USDT")})));
  expect_fails_at_page_bound(*client, *recorded, "/api/v1/orders");
}

// A high-frequency account lists open orders by symbol only: the symbols that have some are asked
// once each, those KuCoin does not list not at all.
TEST_F(KucoinClientTest, AllOpenOrdersOfAnHfAccountAreReadForTheSymbolsThatHaveSome) {
  recorded->on_json("GET", "/api/v1/hf/accounts/opened", ok(true));
  recorded->on_json("GET", "/api/v1/hf/orders/active/symbols",
                    ok({{"symbols", json::array({"ETH-USDT", "NOPE-USDT", "BTC-USDT", "ETH-USDT"})}}));
  recorded->once("GET", "/api/v1/hf/orders/active",
                 json_response(ok(json::array({open_row("a", "BTC-USDT"), open_row("b", "BTC-USDT")}))));
  recorded->once("GET", "/api/v1/hf/orders/active",
                 json_response(ok(json::array({open_row("c", "ETH-USDT")}))));
  const auto orders = make()->fetch_all_open_orders();
  ASSERT_EQ(orders.size(), 3u);
  EXPECT_EQ(orders[0].symbol, "BTC/USDT");
  EXPECT_EQ(orders[2].symbol, "ETH/USDT");
  const auto sent = recorded->sent_to("/api/v1/hf/orders/active");
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(params(sent[0]).at("symbol"), "BTC-USDT");
  EXPECT_EQ(params(sent[1]).at("symbol"), "ETH-USDT");
  EXPECT_TRUE(recorded->sent_to("/api/v1/orders").empty());
}

// A classic account finds an order by its client id only while it is active: a create whose answer
// was lost, for an order that filled at once, is found among the finished orders since it was sent.
TEST_F(KucoinClientTest, ALostCreateOfASettledOrderIsFoundInTheFinishedOrders) {
  const json responses = load_exchange_fixture("kucoin/response.json")["methods"];
  auto faulty = std::make_shared<FaultyTransport>(recorded);
  auto client = kit_client("kucoin", clock, faulty);
  client->fetch_open_orders("BTC/USDT");  // the clock offset and the account kind, before the fault
  recorded->on_json("GET", "/api/v1/order/client-order/zv7", ok(nullptr));
  json settled = responses["fetchOrder"][0]["httpResponse"]["data"];
  settled["id"] = "777";
  settled["clientOid"] = "zv7";
  settled["isActive"] = false;
  recorded->once("GET", "/api/v1/orders",
                 json_response(ok({{"currentPage", 1},
                                   {"pageSize", 500},
                                   {"totalNum", 1},
                                   {"totalPage", 1},
                                   {"items", json::array({settled})}})));
  recorded->clear_sent();
  faulty->fail_next(1, 504);
  const Order found = client->create_order({"BTC/USDT", "limit", "buy", 0.001, 30000.0, "zv7"});
  EXPECT_EQ(found.id, "777");
  const auto lists = recorded->sent_to("/api/v1/orders");
  ASSERT_EQ(lists.size(), 1u);
  EXPECT_EQ(lists[0].request.method, "GET");
  EXPECT_EQ(params(lists[0]).at("status"), "done");
  EXPECT_EQ(recorded->sent_to("/api/v1/order/client-order/zv7").size(), 1u);
}

// KuCoin's weights per 30 s, as its rate-limit documentation books them: the account-kind question 30
// and an open-order list 2 in the spot pool of 4000; the account list (5) draws on the management pool
// instead (its 2000 / 5 per window are the shared suite's queueing case).
TEST_F(KucoinClientTest, TheAccountKindQuestionWeighsThirtyInTheSpotPool) {
  constexpr std::int64_t kWindow = 30'000;
  const std::int64_t start = clock->now_ms();
  auto client = make();
  // 30 + 1985 × 2 fills the spot pool; 400 account lists still go at once.
  for (int i = 0; i < 1985; ++i) client->fetch_open_orders("BTC/USDT");
  for (int i = 0; i < 400; ++i) client->fetch_balance();
  client->fetch_open_orders("BTC/USDT");
  ASSERT_EQ(recorded->sent_to("/api/v1/hf/accounts/opened").size(), 1u);
  const auto lists = recorded->sent_to("/api/v1/orders");
  const auto balances = recorded->sent_to("/api/v1/accounts");
  ASSERT_EQ(lists.size(), 1986u);
  ASSERT_EQ(balances.size(), 400u);
  EXPECT_EQ(lists[1984].at_ms, start);
  EXPECT_EQ(balances.back().at_ms, start);
  EXPECT_GE(lists[1985].at_ms, start + kWindow);
}

// The client-order look-up after a lost create weighs 3: with 5 left in the spot pool the create (2)
// and the look-up go at once, with 4 left the look-up waits for the window.
TEST_F(KucoinClientTest, TheClientOrderLookUpWeighsThree) {
  constexpr std::int64_t kWindow = 30'000;
  struct Case {
    int lists;    // open-order lists before the create; the first also asks the account kind (30)
    int cancels;  // classic cancels (3) with their follow-up query (2)
    bool waits;
  };
  const Case cases[] = {{1980, 1, false}, {1983, 0, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lists);
    auto faulty = std::make_shared<FaultyTransport>(recorded);
    auto client = kit_client("kucoin", clock, faulty);
    const std::int64_t start = clock->now_ms();
    for (int i = 0; i < c.lists; ++i) client->fetch_open_orders("BTC/USDT");
    for (int i = 0; i < c.cancels; ++i) client->cancel_order("123", "BTC/USDT");
    recorded->clear_sent();
    faulty->fail_next(1, 504);
    client->create_order({"BTC/USDT", "limit", "buy", 0.001, 30000.0, "zenvor42"});
    const auto look_ups = recorded->sent_to("/api/v1/order/client-order/zenvor42");
    ASSERT_EQ(look_ups.size(), 1u);
    if (c.waits) {
      EXPECT_GE(look_ups[0].at_ms, start + kWindow);
    } else {
      EXPECT_EQ(look_ups[0].at_ms, start);
    }
    clock->advance(std::chrono::milliseconds(kWindow));  // the next client starts with empty pools
  }
}

TEST_F(KucoinClientTest, FinishedOrdersAreReadAWeekAtATimeFromTheStart) {
  constexpr std::int64_t kDay = 86'400'000;
  const std::int64_t now = clock->now_ms();
  make()->fetch_closed_orders("BTC/USDT", now - 10 * kDay);
  const auto sent = recorded->sent_to("/api/v1/orders");
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(params(sent[0]).at("status"), "done");
  EXPECT_EQ(std::stoll(params(sent[0]).at("startAt")), now - 10 * kDay);
  EXPECT_EQ(std::stoll(params(sent[0]).at("endAt")), now - 3 * kDay - 1);
  EXPECT_EQ(std::stoll(params(sent[1]).at("startAt")), now - 3 * kDay);
  EXPECT_EQ(std::stoll(params(sent[1]).at("endAt")), now);
}

TEST_F(KucoinClientTest, CandlesAskForTheTimeRangeOfTheLimit) {
  auto client = make();
  const auto candles = client->fetch_ohlcv("BTC/USDT", "1h", std::nullopt, 500);
  ASSERT_EQ(candles.size(), 3u);
  EXPECT_LT(candles.front().time_ms, candles.back().time_ms);
  const auto p = params(recorded->sent_to("/api/v1/market/candles").at(0));
  EXPECT_EQ(p.at("type"), "1hour");
  EXPECT_EQ(std::stoll(p.at("endAt")) - std::stoll(p.at("startAt")), 500 * 3600);
}

}  // namespace
}  // namespace zenvor::testkit
