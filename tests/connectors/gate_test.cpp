// Gate connector: signing, requests at a fixed time, recorded answers and the error table.
#include <algorithm>
#include <cmath>
#include <functional>
#include <sstream>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include "connector_kit.hpp"

#include "exchange/connectors/gate/gate_errors.hpp"
#include "exchange/connectors/gate/gate_parse.hpp"
#include "exchange/connectors/gate/gate_requests.hpp"

namespace zenvor::connectors::gate {
namespace {

using nlohmann::json;

json fixture(const std::string& name) {
  return testkit::load_exchange_fixture("gate/" + name);
}

std::string header(const HttpRequest& r, const std::string& name) {
  for (const auto& [k, v] : r.headers) {
    if (k == name) return v;
  }
  return {};
}

Api test_api() {
  return Api{kLiveUrl, Credentials{"test-key", "test-secret", ""}};
}

TEST(GateSigning, ReproducesEveryVector) {
  const json vectors = fixture("signing-vectors.json")["vectors"];
  for (const auto& v : vectors) {
    EXPECT_EQ(sign(v["secret"], v["method"], v["signPath"], v["queryString"], v["body"], v["timestamp"]),
              v["SIGN"].get<std::string>())
        << v["method"] << " " << v["signPath"];
  }
}

TEST(GateRequests, SignedRequestsAtAFixedTime) {
  const Api api = test_api();
  constexpr std::int64_t kNow = 1'700'000'000'123;
  const auto vectors = fixture("signing-vectors.json")["vectors"];

  // The vectors' own requests, built by the operations: URL, body and signature all agree.
  const HttpRequest balance = build_balance(api, kNow);
  EXPECT_EQ(balance.method, "GET");
  EXPECT_EQ(balance.url, "https://api.gateio.ws/api/v4/spot/accounts");
  EXPECT_EQ(header(balance, "SIGN"), vectors[0]["SIGN"]);
  EXPECT_EQ(header(balance, "Timestamp"), "1700000000");
  EXPECT_EQ(header(balance, "KEY"), "test-key");

  const HttpRequest create =
      build_create_order(api, NewOrder{"BTC_USDT", "limit", "buy", "0.001", "30000", ""}, kNow);
  EXPECT_EQ(create.method, "POST");
  EXPECT_EQ(create.body, vectors[2]["body"]);
  EXPECT_EQ(header(create, "SIGN"), vectors[2]["SIGN"]);

  const HttpRequest cancel = build_cancel_order(api, "12345678", "BTC_USDT", kNow);
  EXPECT_EQ(cancel.method, "DELETE");
  EXPECT_EQ(cancel.url,
            "https://api.gateio.ws/api/v4/spot/orders/12345678?account=spot&currency_pair=BTC_USDT");
  EXPECT_EQ(header(cancel, "SIGN"), sign("test-secret", "DELETE", "/api/v4/spot/orders/12345678",
                                         "account=spot&currency_pair=BTC_USDT", "", "1700000000"));

  const HttpRequest all_open = build_all_open_orders(api, 2, 100, kNow);
  EXPECT_EQ(all_open.url, "https://api.gateio.ws/api/v4/spot/open_orders?account=spot&limit=100&page=2");
  EXPECT_EQ(header(all_open, "SIGN"), sign("test-secret", "GET", "/api/v4/spot/open_orders",
                                           "account=spot&limit=100&page=2", "", "1700000000"));

  struct Case {
    HttpRequest request;
    const char* url;
  };
  const Case cases[] = {
      {build_order(api, "d82cc6af-b131-4398-b269-ddbafa760a19", "BTC_USDT", kNow),
       "https://api.gateio.ws/api/v4/spot/orders/"
       "d82cc6af-b131-4398-b269-ddbafa760a19?account=spot&currency_pair=BTC_USDT"},
      {build_orders(api, "LTC_USDT", "open", 1, 100, std::nullopt, kNow),
       "https://api.gateio.ws/api/v4/spot/"
       "orders?account=spot&currency_pair=LTC_USDT&limit=100&page=1&status=open"},
      {build_orders(api, "LTC_USDT", "finished", 2, 1000, 1699457638, kNow),
       "https://api.gateio.ws/api/v4/spot/"
       "orders?account=spot&currency_pair=LTC_USDT&from=1699457638&limit=1000&page=2&status=finished"},
      {build_tickers(api, ""), "https://api.gateio.ws/api/v4/spot/tickers?timezone=utc0"},
      {build_tickers(api, "BTC_USDT"), "https://api.gateio.ws/api/v4/spot/tickers?currency_pair=BTC_USDT"},
      {build_candles(api, "BTC_USDT", "1h", 500, std::nullopt),
       "https://api.gateio.ws/api/v4/spot/candlesticks?currency_pair=BTC_USDT&interval=1h&limit=500"},
      {build_candles(api, "BTC_USDT", "15m", 3, 1540000000),
       "https://api.gateio.ws/api/v4/spot/"
       "candlesticks?currency_pair=BTC_USDT&from=1540000000&interval=15m&to=1540001800"},
      {build_markets(api), "https://api.gateio.ws/api/v4/spot/currency_pairs"},
      {build_time(api), "https://api.gateio.ws/api/v4/spot/time"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.request.url, c.url);
    const bool is_private = c.request.url.find("/spot/orders") != std::string::npos;
    EXPECT_EQ(header(c.request, "KEY").empty(), !is_private) << c.url;
  }
}

TEST(GateRequests, CreateBodiesMatchTheRecordedOnes) {
  const auto recorded = fixture("request.json")["methods"]["createOrder"];
  const Api api = test_api();
  // Limit buy, market sell and limit sell as recorded; the market buy's "5" is the quote amount.
  EXPECT_EQ(build_create_order(api, {"LTC_USDT", "limit", "buy", "0.1", "50", ""}, 0).body,
            recorded[0]["output"]);
  EXPECT_EQ(build_create_order(api, {"BTC_USDT", "market", "buy", "5", "", ""}, 0).body,
            recorded[1]["output"]);
  EXPECT_EQ(build_create_order(api, {"BTC_USDT", "market", "sell", "0.0001", "", ""}, 0).body,
            recorded[3]["output"]);
  EXPECT_EQ(build_create_order(api, {"BTC_USDT", "limit", "sell", "0.0001", "55000", ""}, 0).body,
            recorded[4]["output"]);
  // The engine's id rides in `text`.
  EXPECT_EQ(json::parse(
                build_create_order(api, {"BTC_USDT", "limit", "buy", "1", "2", client_text("zv-1")}, 0).body)
                .at("text"),
            "t-zv-1");
}

TEST(GateRequests, ClientTextFollowsGatesRules) {
  struct Case {
    std::string id;
    std::string text;
  };
  const Case cases[] = {{"", ""},
                        {"abc_1.2-3", "t-abc_1.2-3"},
                        {std::string(28, 'a'), "t-" + std::string(28, 'a')},
                        {std::string(30, 'b'), "t-" + std::string(28, 'b')},
                        {"x:y z", "t-xyz"},
                        {"::", ""}};
  for (const auto& c : cases) EXPECT_EQ(client_text(c.id), c.text) << c.id;
}

TEST(GateParse, MarketsAgreeWithTheRecordedOnes) {
  const auto recorded = fixture("markets.json");
  json pairs = json::array();
  for (const auto& [symbol, m] : recorded.items()) {
    if (m.is_object() && m.contains("info")) pairs.push_back(m["info"]);
  }
  const MarketTable table = parse_markets(pairs);
  ASSERT_EQ(table.size(), 3u);
  for (const auto& [symbol, m] : table) {
    const auto& want = recorded[symbol];
    EXPECT_EQ(m.exchange_symbol, want["id"]);
    EXPECT_EQ(m.base, want["base"]);
    EXPECT_EQ(m.quote, want["quote"]);
    EXPECT_TRUE(m.active);
    // Digits here, steps in the recording.
    EXPECT_DOUBLE_EQ(std::pow(10.0, -*m.precision.amount), want["precision"]["amount"].get<double>())
        << symbol;
    EXPECT_DOUBLE_EQ(std::pow(10.0, -*m.precision.price), want["precision"]["price"].get<double>()) << symbol;
    EXPECT_DOUBLE_EQ(*m.limits.amount.min, want["limits"]["amount"]["min"].get<double>());
    EXPECT_DOUBLE_EQ(*m.limits.cost.min, want["limits"]["cost"]["min"].get<double>());
    EXPECT_DOUBLE_EQ(*m.limits.cost.max, want["limits"]["cost"]["max"].get<double>());
    EXPECT_DOUBLE_EQ(*m.taker, want["taker"].get<double>());  // "0.2" percent
  }
  EXPECT_DOUBLE_EQ(*table.at("BTC/USDT").limits.amount.max, 100.0);
  EXPECT_FALSE(table.at("LTC/USDT").limits.amount.max);
}

TEST(GateParse, RecordedAnswers) {
  const auto methods = fixture("response.json")["methods"];

  const auto& open = methods["fetchOpenOrders"][0];
  // The account-wide answer, grouped per pair.
  const auto groups = parse_open_order_groups(open["httpResponse"]);
  EXPECT_EQ(groups.fullest, 1u);
  const auto& orders = groups.orders;
  ASSERT_EQ(orders.size(), 1u);
  const auto& want = open["parsedResponse"][0];
  EXPECT_EQ(orders[0].id, want["id"]);
  EXPECT_EQ(orders[0].client_order_id, "web");
  EXPECT_EQ(orders[0].symbol, "BTC/USDT");
  EXPECT_EQ(orders[0].status, OrderStatus::open);
  EXPECT_EQ(orders[0].side, OrderSide::sell);
  EXPECT_EQ(orders[0].type, OrderType::limit);
  EXPECT_DOUBLE_EQ(orders[0].price, want["price"].get<double>());
  EXPECT_DOUBLE_EQ(orders[0].amount, want["amount"].get<double>());
  EXPECT_EQ(orders[0].filled, 0.0);
  EXPECT_EQ(orders[0].cost, 0.0);
  EXPECT_EQ(orders[0].timestamp_ms, want["timestamp"].get<std::int64_t>());

  const auto& ticker = methods["fetchTicker"][0];
  const auto tickers = parse_tickers(ticker["httpResponse"], {{"BTC_USDT", "BTC/USDT"}});
  EXPECT_DOUBLE_EQ(*tickers.at("BTC/USDT").last, ticker["parsedResponse"]["last"].get<double>());

  const auto& ohlcv = methods["fetchOHLCV"][0];
  const auto candles = parse_candles(ohlcv["httpResponse"]);
  ASSERT_EQ(candles.size(), 1u);
  const auto& row = ohlcv["parsedResponse"][0];
  EXPECT_EQ(candles[0], (Candle{row[0].get<std::int64_t>(), row[1].get<double>(), row[2].get<double>(),
                                row[3].get<double>(), row[4].get<double>(), row[5].get<double>()}));

  EXPECT_EQ(parse_time(methods["fetchTime"][0]["httpResponse"]), 1731448079476);
}

TEST(GateParse, StatusesFillsAndFees) {
  // Our own small orders for what the recordings lack: fills, cancels after a fill, market buys.
  struct Case {
    const char* name;
    json order;
    const char* status;
    double amount, filled, cost, price;
    std::optional<Fee> fee;
  };
  auto order = [](json extra) {
    json o = {{"id", "1"},
              {"currency_pair", "BTC_USDT"},
              {"type", "limit"},
              {"side", "buy"},
              {"amount", "2"},
              {"price", "10"},
              {"left", "2"},
              {"filled_total", "0"},
              {"create_time_ms", "1700000000000.5"}};
    o.update(extra);
    return o;
  };
  const Case cases[] = {
      {"partly filled stays open",
       order({{"status", "open"}, {"finish_as", "open"}, {"left", "1.5"}, {"filled_total", "5"}}), "open", 2,
       0.5, 5, 10, std::nullopt},
      {"filled",
       order({{"status", "closed"},
              {"finish_as", "filled"},
              {"left", "0"},
              {"filled_amount", "2"},
              {"filled_total", "20"},
              {"fee", "0.004"},
              {"fee_currency", "BTC"}}),
       "closed", 2, 2, 20, 10, Fee{"BTC", 0.004}},
      {"cancelled after a partial fill",
       order({{"status", "cancelled"}, {"finish_as", "cancelled"}, {"left", "1"}, {"filled_total", "10"}}),
       "canceled", 2, 1, 10, 10, std::nullopt},
      {"fee paid in GT",
       order({{"status", "closed"},
              {"finish_as", "filled"},
              {"left", "0"},
              {"filled_total", "20"},
              {"fee", "0"},
              {"fee_currency", "BTC"},
              {"gt_fee", "0.01"}}),
       "closed", 2, 2, 20, 10, Fee{"GT", 0.01}},
      {"market buy: amount was quote, ours is base",
       order({{"type", "market"},
              {"price", "0"},
              {"amount", "5"},
              {"left", "0"},
              {"status", "closed"},
              {"finish_as", "filled"},
              {"filled_total", "5"},
              {"avg_deal_price", "50000"}}),
       "closed", 0.0001, 0.0001, 5, 50000, std::nullopt},
      {"ioc with a rest is a cancel",
       order({{"type", "market"},
              {"side", "sell"},
              {"price", "0"},
              {"left", "0.5"},
              {"status", "closed"},
              {"finish_as", "ioc"},
              {"filled_total", "15"},
              {"avg_deal_price", "10"}}),
       "canceled", 2, 1.5, 15, 10, std::nullopt},
  };
  for (const auto& c : cases) {
    const Order o = parse_order(c.order);
    EXPECT_EQ(to_name(o.status), c.status) << c.name;
    EXPECT_NEAR(o.amount, c.amount, 1e-12) << c.name;
    EXPECT_NEAR(o.filled, c.filled, 1e-12) << c.name;
    EXPECT_DOUBLE_EQ(o.cost, c.cost) << c.name;
    EXPECT_DOUBLE_EQ(o.price, c.price) << c.name;
    EXPECT_EQ(o.fee, c.fee) << c.name;
    EXPECT_EQ(o.timestamp_ms, 1700000000000) << c.name;
  }
  EXPECT_EQ(parse_order(order({{"text", "t-zv-7"}})).client_order_id, "zv-7");
}

TEST(GateParse, MalformedAnswersFailAsExchangeErrors) {
  const char* bodies[] = {"",
                          "not json",
                          "{}",
                          "[1]",
                          "[{\"id\": 5}]",
                          "[[\"1\"]]",
                          "[[\"1e300\",\"1\",\"1\",\"1\",\"1\",\"1\",\"1\"]]",
                          "[{\"id\":\"1\",\"create_time_ms\":\"1e300\"}]",
                          "{\"server_time\": null}"};
  const std::function<void(const json&)> parsers[] = {
      [](const json& b) { parse_markets(b); }, [](const json& b) { parse_tickers(b, {{"1", "X/Y"}}); },
      [](const json& b) { parse_balance(b); }, [](const json& b) { parse_order(b); },
      [](const json& b) { parse_orders(b); },  [](const json& b) { parse_candles(b); },
      [](const json& b) { parse_time(b); },    [](const json& b) { parse_open_order_groups(b); }};
  testkit::expect_malformed_fail_as_exchange(bodies, parsers);
}

TEST(GateErrors, LabelsAndStatusesMapToKinds) {
  testkit::expect_table_rows(failure_of, label_table(), [](const CodeRow& row) {
    return HttpResponse{400, {}, json{{"label", std::string(row.code)}, {"message", "m"}}.dump(), ""};
  });
  const testkit::FailureCase cases[] = {
      {{200, {}, "[]", ""}, std::nullopt},
      {{429, {{"retry-after", "3"}}, "{\"label\":\"TOO_MANY_REQUESTS\"}", ""},
       ClientErrorKind::throttling,
       3000},
      {{502, {}, "<html>bad gateway</html>", ""}, ClientErrorKind::network},
      {{401, {}, "{}", ""}, ClientErrorKind::authentication},
      {{401, {}, "{\"label\":\"REQUEST_EXPIRED\"}", ""}, ClientErrorKind::network, std::nullopt, true},
      {{400,
        {},
        "{\"label\":\"INVALID_PARAM_VALUE\",\"message\":\"Your order size 1 USDT is too small\"}",
        ""},
       ClientErrorKind::invalid_order},
      {{400, {}, "{\"label\":\"SOMETHING_NEW\"}", ""}, ClientErrorKind::bad_request},
  };
  testkit::expect_failures(failure_of, cases);
}

}  // namespace
}  // namespace zenvor::connectors::gate

// The Gate kit for the shared connector suite.
namespace zenvor::testkit {
namespace {

using nlohmann::json;

json gate_markets_answer() {
  json pairs = json::array();
  const json stored = load_exchange_fixture("gate/markets.json");
  for (const auto& [symbol, m] : stored.items()) {
    if (m.is_object() && m.contains("info")) pairs.push_back(m["info"]);
  }
  return pairs;
}

json gate_order(const std::string& finish_as) {
  json o = load_exchange_fixture(
      "gate/response.json")["methods"]["fetchOpenOrders"][0]["httpResponse"][0]["orders"][0];
  o["id"] = "123";
  o["finish_as"] = finish_as;
  o["status"] = finish_as == "open" ? "open" : "cancelled";
  return o;
}

ConnectorTestKit gate_kit() {
  ConnectorTestKit kit;
  kit.id = "gate";
  kit.symbol = "BTC/USDT";
  kit.precision_mode = PrecisionMode::decimal_places;
  kit.time_path = "/api/v4/spot/time";
  kit.time_answer = [](std::int64_t ms) { return json_response({{"server_time", std::to_string(ms)}}); };
  kit.record = [time = kit.time_answer](RecordedTransport& t) {
    const json responses = load_exchange_fixture("gate/response.json")["methods"];
    t.on("GET", "/api/v4/spot/time", time(1'700'000'000'000));
    t.on_json("GET", "/api/v4/spot/currency_pairs", gate_markets_answer());
    t.on_json("GET", "/api/v4/spot/tickers", responses["fetchTicker"][0]["httpResponse"]);
    t.on_json("GET", "/api/v4/spot/accounts",
              json::array({{{"currency", "USDT"}, {"available", "100.5"}, {"locked", "2"}},
                           {{"currency", "BTC"}, {"available", "0.01"}, {"locked", "0"}}}));
    t.on_json("GET", "/api/v4/account/detail", {{"user_id", 1667201533}, {"key", {{"mode", 1}}}});
    t.on_json("GET", "/api/v4/spot/orders", json::array({gate_order("open")}));
    t.on_json("GET", "/api/v4/spot/open_orders", responses["fetchOpenOrders"][0]["httpResponse"]);
    t.on_json("GET", "/api/v4/spot/orders/123", gate_order("open"));
    json by_text = gate_order("open");
    by_text["text"] = "t-zenvor42";
    t.on_json("GET", "/api/v4/spot/orders/t-zenvor42", by_text);
    t.on_json("POST", "/api/v4/spot/orders", gate_order("open"));
    t.on_json("DELETE", "/api/v4/spot/orders/123", gate_order("cancelled"));
    json candles = responses["fetchOHLCV"][0]["httpResponse"];
    candles.push_back({"1710331200", "1", "73500", "73600", "73300", "73408.9", "2", "true"});
    t.on_json("GET", "/api/v4/spot/candlesticks", candles);
  };
  kit.balance_path = "/api/v4/spot/accounts";
  kit.balance_per_window = 200;
  kit.window_ms = 10'000;
  kit.timestamp_of = [](const HttpRequest& r) -> std::optional<std::int64_t> {
    const std::string stamp = header_of(r, "Timestamp");
    if (stamp.empty()) return std::nullopt;
    return std::stoll(stamp) * 1000;
  };
  kit.timestamp_rejected = json_response(
      {{"label", "REQUEST_EXPIRED"}, {"message", "gap between request Timestamp and server time exceeds 60"}},
      401);
  kit.throttled = json_response({{"label", "TOO_MANY_REQUESTS"}, {"message", "Request Rate limit Exceeded"}},
                                429, {{"Retry-After", "7"}});
  kit.throttled_retry_after_ms = 7000;
  kit.error_saying = [](const std::string& text) {
    return json_response({{"label", "INVALID_PARAM_VALUE"}, {"message", text}}, 400);
  };
  kit.is_testnet = [](const HttpRequest& r) {
    return r.url.rfind("https://api-testnet.gateapi.io/", 0) == 0;
  };
  return kit;
}

INSTANTIATE_TEST_SUITE_P(Gate, ConnectorContract, ::testing::Values(gate_kit()), kit_name);
INSTANTIATE_TEST_SUITE_P(Gate, ConnectorConcurrency, ::testing::Values(gate_kit()), kit_name);

// The Gate client over recorded answers: what only Gate does.

class GateClientTest : public KitClientTest {
 protected:
  GateClientTest() : KitClientTest(gate_kit()) {}
};

// A create whose answer was lost, for an order that filled at once: Gate no longer finds it by its
// text, so it is found in the finished orders since it was sent, and not placed a second time.
TEST_F(GateClientTest, ALostCreateOfAFinishedOrderIsFoundInTheHistory) {
  auto faulty = std::make_shared<FaultyTransport>(recorded);
  auto client = kit_client("gate", clock, faulty);
  client->fetch_balance();  // the clock offset and the account check, before the fault
  recorded->on("GET", "/api/v4/spot/orders/t-zv7",
               json_response({{"label", "ORDER_NOT_FOUND"}, {"message", "Order not found"}}, 400));
  json filled = gate_order("filled");
  filled["id"] = "777";
  filled["text"] = "t-zv7";
  filled["status"] = "closed";
  json other = gate_order("filled");
  other["text"] = "t-other";
  recorded->once("GET", "/api/v4/spot/orders", json_response(json::array({other, filled})));
  recorded->clear_sent();
  faulty->fail_next(1, 504);
  const Order found = client->create_order({"BTC/USDT", "limit", "buy", 0.001, 30000.0, "zv7"});
  EXPECT_EQ(found.id, "777");
  EXPECT_EQ(found.client_order_id, "zv7");
  const auto history = recorded->sent_to("/api/v4/spot/orders");
  ASSERT_EQ(history.size(), 1u);  // the list; the lost POST never reached the exchange
  EXPECT_EQ(history[0].request.method, "GET");
  const auto p = params(history[0]);
  EXPECT_EQ(p.at("status"), "finished");
  EXPECT_EQ(std::stoll(p.at("from")), clock->now_ms() / 1000 - 60);
}

TEST_F(GateClientTest, MarketBuysSpendTheQuoteAmountWorkedOutFromThePrice) {
  auto client = make();
  EXPECT_TRUE(client->options().create_market_buy_order_requires_price);
  EXPECT_EQ(client->precision_mode(), PrecisionMode::decimal_places);
  struct Case {
    double amount, price;
    const char* quote;  // BTC/USDT prices have one decimal
  };
  for (const Case& c :
       {Case{0.0001, 50000.0, "5"}, Case{0.00012345, 43210.7, "5.3"}, Case{0.21, 50.0, "10.5"}}) {
    recorded->clear_sent();
    client->create_order({"BTC/USDT", "market", "buy", c.amount, c.price, "zv-1"});
    const auto sent = recorded->sent_to("/api/v4/spot/orders");
    ASSERT_EQ(sent.size(), 1u);
    const json body = json::parse(sent[0].request.body);
    EXPECT_EQ(body["amount"], c.quote) << c.amount;
    EXPECT_EQ(body["time_in_force"], "ioc");
    EXPECT_EQ(body["text"], "t-zv-1");
    EXPECT_FALSE(body.contains("price"));
  }
  // A market sell takes the base amount; a market buy without a price is refused before sending.
  recorded->clear_sent();
  client->create_order({"BTC/USDT", "market", "sell", 0.0001, std::nullopt, ""});
  EXPECT_EQ(json::parse(recorded->sent_to("/api/v4/spot/orders")[0].request.body)["amount"], "0.0001");
  recorded->clear_sent();
  try {
    client->create_order({"BTC/USDT", "market", "buy", 0.0001, std::nullopt, ""});
    FAIL() << "no failure";
  } catch (const ClientError& e) {
    EXPECT_EQ(e.kind(), ClientErrorKind::invalid_order);
  }
  EXPECT_TRUE(recorded->sent_to("/api/v4/spot/orders").empty());
}

TEST_F(GateClientTest, UnifiedAccountsAreReportedInsteadOfReadingAnEmptySpotBalance) {
  recorded->on_json("GET", "/api/v4/account/detail", {{"user_id", 1}, {"key", {{"mode", 2}}}});
  auto client = make();
  for (int i = 0; i < 2; ++i) {
    try {
      client->fetch_balance();
      FAIL() << "no failure";
    } catch (const ClientError& e) {
      EXPECT_EQ(e.kind(), ClientErrorKind::not_supported);
    }
  }
  EXPECT_TRUE(recorded->sent_to("/api/v4/spot/accounts").empty());
  // A classic account is asked about once.
  recorded->on_json("GET", "/api/v4/account/detail", {{"user_id", 1}, {"key", {{"mode", 1}}}});
  recorded->clear_sent();
  auto classic = make();
  classic->fetch_balance();
  classic->fetch_balance();
  EXPECT_EQ(recorded->sent_to("/api/v4/account/detail").size(), 1u);
  EXPECT_EQ(recorded->sent_to("/api/v4/spot/accounts").size(), 2u);
}

TEST_F(GateClientTest, OrderListsArePagedAndKeepOrdersCreatedSinceTheStart) {
  const auto order_at = [](int i, std::int64_t created_ms) {
    json o = gate_order("open");
    o["id"] = std::to_string(i);
    o["create_time_ms"] = std::to_string(created_ms);
    return o;
  };
  json full = json::array();
  for (int i = 0; i < 100; ++i) full.push_back(order_at(i, 1'700'000'000'000 + i));
  recorded->once("GET", "/api/v4/spot/orders", json_response(full));
  recorded->once(
      "GET", "/api/v4/spot/orders",
      json_response(json::array({order_at(100, 1'600'000'000'000), order_at(101, 1'700'000'001'000)})));
  auto client = make();
  const auto open = client->fetch_open_orders("BTC/USDT", 1'700'000'000'050);
  const auto sent = recorded->sent_to("/api/v4/spot/orders");
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_NE(query_of(sent[0].request.url).find("page=1"), std::string::npos);
  EXPECT_NE(query_of(sent[1].request.url).find("page=2"), std::string::npos);
  ASSERT_EQ(open.size(), 51u);  // 50..99 and 101
  EXPECT_EQ(open.front().id, "50");
  EXPECT_EQ(open.back().id, "101");

  // Finished orders are asked for from the start's second on.
  recorded->clear_sent();
  client->fetch_closed_orders("BTC/USDT", 1'700'000'000'999);
  const std::string query = query_of(recorded->sent_to("/api/v4/spot/orders").at(0).request.url);
  EXPECT_NE(query.find("from=1700000000&"), std::string::npos) << query;
  EXPECT_NE(query.find("status=finished"), std::string::npos) << query;
}

// The account's open orders of every pair come grouped per pair, a page of 100 of each pair; the list
// goes on while some pair fills its page. Rows take the unified symbol, pairs Gate does not list are
// left out, and an answer that never ends fails at the page bound instead of passing as the whole list.
TEST_F(GateClientTest, AllOpenOrdersArePagedWhileAPairFillsItsPage) {
  auto group = [](const std::string& pair, int first, int count) {
    json rows = json::array();
    for (int i = first; i < first + count; ++i) {
      json o = gate_order("open");
      o["id"] = std::to_string(i);
      o["currency_pair"] = pair;
      if (pair == "ETH_USDT") o.erase("currency_pair");  // a row without its pair takes the group's
      rows.push_back(o);
    }
    return json{{"currency_pair", pair}, {"total", "103"}, {"orders", rows}};
  };
  recorded->once("GET", "/api/v4/spot/open_orders",
                 json_response(json::array(
                     {group("BTC_USDT", 0, 100), group("ETH_USDT", 0, 2), group("NOPE_USDT", 7, 1)})));
  recorded->once("GET", "/api/v4/spot/open_orders",
                 json_response(json::array({group("BTC_USDT", 100, 3), group("ETH_USDT", 0, 0)})));
  auto client = make();
  const auto orders = client->fetch_all_open_orders();
  ASSERT_EQ(orders.size(), 105u);
  EXPECT_EQ(
      std::count_if(orders.begin(), orders.end(), [](const Order& o) { return o.symbol == "ETH/USDT"; }), 2);
  EXPECT_EQ(orders.back().symbol, "BTC/USDT");
  EXPECT_EQ(orders.back().id, "102");
  const auto sent = recorded->sent_to("/api/v4/spot/open_orders");
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(query_of(sent[0].request.url), "account=spot&limit=100&page=1");
  EXPECT_EQ(query_of(sent[1].request.url), "account=spot&limit=100&page=2");

  recorded->on_json("GET", "/api/v4/spot/open_orders", json::array({group("BTC_USDT", 0, 100)}));
  expect_fails_at_page_bound(*client, *recorded, "/api/v4/spot/open_orders");
}

}  // namespace
}  // namespace zenvor::testkit
