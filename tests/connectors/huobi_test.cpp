// Huobi connector: signing, requests at a fixed time, recorded answers and the error table.
#include <cmath>
#include <ctime>
#include <functional>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include "connector_kit.hpp"

#include "exchange/client/url.hpp"
#include "exchange/connectors/common/order_tools.hpp"
#include "exchange/connectors/huobi/huobi_errors.hpp"
#include "exchange/connectors/huobi/huobi_parse.hpp"
#include "exchange/connectors/huobi/huobi_requests.hpp"

namespace zenvor::testkit {
namespace {

// The recorded market rows came from /v1/common/symbols; its documented replacement,
// /v1/settings/common/market-symbols, carries the same values under short names.
nlohmann::json market_symbols_rows() {
  static const std::pair<const char*, const char*> kNames[] = {{"symbol", "symbol"},
                                                               {"base-currency", "bc"},
                                                               {"quote-currency", "qc"},
                                                               {"state", "state"},
                                                               {"api-trading", "at"},
                                                               {"price-precision", "pp"},
                                                               {"amount-precision", "ap"},
                                                               {"value-precision", "vp"},
                                                               {"min-order-amt", "minoa"},
                                                               {"max-order-amt", "maxoa"},
                                                               {"min-order-value", "minov"},
                                                               {"limit-order-min-order-amt", "lominoa"},
                                                               {"limit-order-max-order-amt", "lomaxoa"},
                                                               {"symbol-partition", "sp"},
                                                               {"tags", "tags"}};
  nlohmann::json rows = nlohmann::json::array();
  for (const auto& old : market_infos("huobi")) {
    nlohmann::json row = nlohmann::json::object();
    for (const auto& [from, to] : kNames) {
      if (old.contains(from)) row[to] = old[from];
    }
    rows.push_back(row);
  }
  return rows;
}

}  // namespace
}  // namespace zenvor::testkit

namespace zenvor::connectors::huobi {
namespace {

using nlohmann::json;

json fixture(const std::string& name) {
  return testkit::load_exchange_fixture("huobi/" + name);
}

// 2024-01-02T03:04:05 UTC, the time of most vectors.
constexpr std::int64_t kNow = 1'704'164'645'000;

TEST(HuobiSigning, ReproducesEveryVector) {
  const json vectors = fixture("signing-vectors.json")["vectors"];
  for (const auto& v : vectors) {
    EXPECT_EQ(sign(v["secret"], v["method"], v["host"], v["path"], v["sortedEncodedQuery"]),
              v["Signature"].get<std::string>())
        << v["path"];
    // The whole signed URL, built from the business parameters at the vector's time.
    Query business;
    for (const auto& [key, value] : v["queryParamsSigned"].items()) {
      if (key != "AccessKeyId" && key != "SignatureMethod" && key != "SignatureVersion" &&
          key != "Timestamp") {
        business[key] = value;
      }
    }
    const std::string stamp = v["queryParamsSigned"]["Timestamp"];
    const std::int64_t now = stamp == "2017-05-11T15:19:30" ? 1'494'515'970'000 : kNow;
    EXPECT_EQ(utc_timestamp(now + 999), stamp);
    const Api api{kLiveUrl, Credentials{v["queryParamsSigned"]["AccessKeyId"], v["secret"], ""}};
    EXPECT_EQ(private_request(api, v["method"], v["path"], business, "", now).url,
              v["finalUrl"].get<std::string>());
  }
}

TEST(HuobiRequests, OperationsAtAFixedTime) {
  const Api api{kLiveUrl, Credentials{"k", "s", ""}};
  auto query_of = [](const HttpRequest& r) { return r.url.substr(r.url.find('?') + 1); };
  struct Case {
    HttpRequest request;
    const char* method;
    const char* path;
    const char* business;  // the query without the four signing parameters and the signature
  };
  const Case cases[] = {
      {build_accounts(api, kNow), "GET", "/v1/account/accounts", ""},
      {build_balance(api, "100009", kNow), "GET", "/v1/account/accounts/100009/balance", ""},
      {build_open_orders(api, "100009", "btcusdt", kNow), "GET", "/v1/order/openOrders",
       "account-id=100009&size=500&symbol=btcusdt"},
      {build_all_open_orders(api, "100009", "", 500, kNow), "GET", "/v1/order/openOrders",
       "account-id=100009&size=500"},
      {build_all_open_orders(api, "100009", "357632718898331", 500, kNow), "GET", "/v1/order/openOrders",
       "account-id=100009&direct=next&from=357632718898331&size=500"},
      {build_order_history(api, "ltcusdt", "filled,partial-canceled,canceled", 1, 2, 100, kNow), "GET",
       "/v1/order/orders",
       "end-time=2&size=100&start-time=1&states=filled%2Cpartial-canceled%2Ccanceled&symbol=ltcusdt"},
      {build_order(api, "357632718898331", kNow), "GET", "/v1/order/orders/357632718898331", ""},
      {build_order_by_client_id(api, "zv-1", kNow), "GET", "/v1/order/orders/getClientOrder",
       "clientOrderId=zv-1"},
      {build_cancel_order(api, "357632718898331", kNow), "POST",
       "/v1/order/orders/357632718898331/submitcancel", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.request.method, c.method);
    EXPECT_EQ(c.request.url.rfind(std::string("https://api.huobi.pro") + c.path + "?AccessKeyId=k&", 0), 0u)
        << c.path;
    const std::string query = query_of(c.request);
    const std::string signing =
        "AccessKeyId=k&SignatureMethod=HmacSHA256&SignatureVersion=2&Timestamp=2024-01-02T03%3A04%3A05";
    const std::string signed_part = std::string(c.business).empty() ? signing : signing + "&" + c.business;
    EXPECT_EQ(query.substr(0, query.find("&Signature=")), signed_part) << c.path;
    EXPECT_EQ(query.substr(query.find("&Signature=") + 11),
              url::encode(sign("s", c.method, "api.huobi.pro", c.path, signed_part)));
  }
  EXPECT_EQ(build_candles(api, "btcusdt", "60min", 500).url,
            "https://api.huobi.pro/market/history/kline?period=60min&size=500&symbol=btcusdt");
  EXPECT_EQ(build_tickers(api).url, "https://api.huobi.pro/market/tickers");
  EXPECT_EQ(host_of("http://127.0.0.1:8080"), "127.0.0.1:8080");
}

TEST(HuobiRequests, CreateBodiesMatchTheRecordedOnes) {
  const auto recorded = fixture("request.json")["methods"];
  const Api api{kLiveUrl, Credentials{"k", "s", ""}};
  auto body_of = [](const json& c) { return json::parse(c["output"].get<std::string>()); };

  // Market buy of 0.21 LTC at 50: Huobi takes the 10.5 USDT to spend.
  const auto market_buy = body_of(recorded["createOrder"][0]);
  EXPECT_EQ(build_create_order(api,
                               {"44234548", "ltcusdt", "buy-market", quote_to_spend(0.21, 50.0, 8.0), "",
                                market_buy["client-order-id"]},
                               kNow)
                .body,
            recorded["createOrder"][0]["output"]);
  const auto market_sell = body_of(recorded["createOrder"][5]);
  EXPECT_EQ(
      build_create_order(
          api, {"44234548", "btcusdt", "sell-market", "0.000776", "", market_sell["client-order-id"]}, kNow)
          .body,
      recorded["createOrder"][5]["output"]);
  const auto limit = recorded["createOrders"][0]["output"];
  const auto limit_body = json::parse(limit.get<std::string>())[0];
  EXPECT_EQ(json::parse(build_create_order(api,
                                           {"44234548", "btcusdt", "buy-limit", "0.001", "25000",
                                            limit_body["client-order-id"]},
                                           kNow)
                            .body),
            limit_body);
}

TEST(HuobiParse, MarketsAgreeWithTheRecordedOnes) {
  const auto recorded = fixture("markets.json");
  const json symbols = testkit::market_symbols_rows();
  const MarketTable table = parse_markets(json{{"status", "ok"}, {"data", symbols}});
  ASSERT_EQ(table.size(), 3u);
  for (const auto& [symbol, m] : table) {
    const auto& want = recorded[symbol];
    EXPECT_EQ(m.exchange_symbol, want["id"]);
    EXPECT_EQ(m.base, want["base"]);
    EXPECT_TRUE(m.active);
    EXPECT_DOUBLE_EQ(std::pow(10.0, -*m.precision.amount), want["precision"]["amount"].get<double>())
        << symbol;
    EXPECT_DOUBLE_EQ(std::pow(10.0, -*m.precision.price), want["precision"]["price"].get<double>()) << symbol;
    EXPECT_DOUBLE_EQ(*m.limits.amount.min, want["limits"]["amount"]["min"].get<double>());
    EXPECT_DOUBLE_EQ(*m.limits.amount.max, want["limits"]["amount"]["max"].get<double>());
    EXPECT_DOUBLE_EQ(*m.limits.cost.min, want["limits"]["cost"]["min"].get<double>());
    EXPECT_FALSE(m.taker);  // Huobi's symbols carry no fee rate
  }
}

void expect_agrees(const Order& o, const json& want, const std::string& what) {
  EXPECT_EQ(o.id, want["id"]) << what;
  EXPECT_EQ(o.client_order_id, want["clientOrderId"]) << what;
  EXPECT_EQ(to_name(o.status), want["status"]) << what;
  EXPECT_EQ(o.side_name(), want["side"]) << what;
  EXPECT_EQ(o.type_name(), want["type"]) << what;
  EXPECT_NEAR(o.price, want["price"].get<double>(), 1e-9) << what;
  EXPECT_DOUBLE_EQ(o.amount, want["amount"].get<double>()) << what;
  EXPECT_DOUBLE_EQ(o.filled, want["filled"].get<double>()) << what;
  EXPECT_DOUBLE_EQ(o.cost, want["cost"].get<double>()) << what;
  EXPECT_EQ(o.timestamp_ms, want["timestamp"].get<std::int64_t>()) << what;
  if (want["fee"].is_object()) {
    ASSERT_TRUE(o.fee) << what;
    EXPECT_EQ(o.fee->currency, want["fee"]["currency"]) << what;
    EXPECT_DOUBLE_EQ(o.fee->cost, std::stod(want["fee"]["cost"].get<std::string>())) << what;
  } else {
    EXPECT_TRUE(!o.fee || o.fee->cost == 0.0) << what;
  }
}

TEST(HuobiParse, RecordedAnswers) {
  const auto methods = fixture("response.json")["methods"];
  for (const char* method : {"fetchClosedOrders", "fetchOpenOrders"}) {
    for (const auto& c : methods[method]) {
      const auto orders = parse_orders(c["httpResponse"], "LTC/USDT");
      ASSERT_EQ(orders.size(), c["parsedResponse"].size()) << method;
      for (std::size_t i = 0; i < orders.size(); ++i)
        expect_agrees(orders[i], c["parsedResponse"][i], method);
    }
  }
  for (const auto& c : methods["fetchOrder"]) {
    expect_agrees(parse_order(c["httpResponse"], "LTC/USDT"), c["parsedResponse"], c["description"]);
  }

  const auto& tick = methods["fetchTicker"][0];
  json row = tick["httpResponse"]["tick"];
  row["symbol"] = "btcusdt";
  const auto tickers = parse_tickers(json{{"status", "ok"}, {"data", {row}}}, {{"btcusdt", "BTC/USDT"}});
  EXPECT_DOUBLE_EQ(*tickers.at("BTC/USDT").last, tick["parsedResponse"]["last"].get<double>());

  const auto& ohlcv = methods["fetchOHLCV"][0];
  const auto& want = ohlcv["parsedResponse"][0];
  EXPECT_EQ(parse_candles(ohlcv["httpResponse"]),
            (std::vector<Candle>{{want[0].get<std::int64_t>(), want[1].get<double>(), want[2].get<double>(),
                                  want[3].get<double>(), want[4].get<double>(), want[5].get<double>()}}));
}

TEST(HuobiParse, OurOwnCases) {
  auto order = [](json extra) {
    json o = {{"id", 7},       {"symbol", "btcusdt"},         {"type", "buy-limit"}, {"amount", "2"},
              {"price", "10"}, {"created-at", 1700000000000}, {"state", "submitted"}};
    o.update(extra);
    return json{{"status", "ok"}, {"data", o}};
  };
  struct Case {
    const char* name;
    json answer;
    const char* status;
    double amount, filled, cost, price;
    std::optional<Fee> fee;
  };
  const Case cases[] = {
      {"partly filled stays open",
       order({{"state", "partial-filled"},
              {"field-amount", "0.5"},
              {"field-cash-amount", "5"},
              {"field-fees", "0.001"}}),
       "open", 2, 0.5, 5, 10, Fee{"BTC", 0.001}},
      {"canceling is still open", order({{"state", "canceling"}}), "open", 2, 0, 0, 10, std::nullopt},
      {"cancelled after a partial fill",
       order({{"state", "partial-canceled"},
              {"field-amount", "1"},
              {"field-cash-amount", "10"},
              {"field-fees", "0.002"}}),
       "canceled", 2, 1, 10, 10, Fee{"BTC", 0.002}},
      {"market buy: amount was quote, ours is base",
       order({{"type", "buy-market"},
              {"amount", "10.5"},
              {"price", "0"},
              {"state", "filled"},
              {"field-amount", "0.21"},
              {"field-cash-amount", "10.5"},
              {"field-fees", "0.00042"}}),
       "closed", 0.21, 0.21, 10.5, 50, Fee{"BTC", 0.00042}},
      {"sell fee in quote, open-orders spelling",
       order({{"type", "sell-limit"},
              {"filled-amount", "2"},
              {"filled-cash-amount", "20"},
              {"filled-fees", "0.04"}}),
       "open", 2, 2, 20, 10, Fee{"USDT", 0.04}},
  };
  for (const auto& c : cases) {
    const Order o = parse_order(c.answer, "BTC/USDT");
    EXPECT_EQ(o.id, "7") << c.name;
    EXPECT_EQ(to_name(o.status), c.status) << c.name;
    EXPECT_NEAR(o.amount, c.amount, 1e-12) << c.name;
    EXPECT_NEAR(o.filled, c.filled, 1e-12) << c.name;
    EXPECT_DOUBLE_EQ(o.cost, c.cost) << c.name;
    EXPECT_DOUBLE_EQ(o.price, c.price) << c.name;
    EXPECT_EQ(o.fee, c.fee) << c.name;
  }

  const json accounts = {{"status", "ok"},
                         {"data",
                          {{{"id", 1}, {"type", "margin"}, {"state", "working"}},
                           {{"id", 10000001}, {"type", "spot"}, {"state", "working"}}}}};
  EXPECT_EQ(parse_spot_account_id(accounts), "10000001");
  EXPECT_EQ(parse_created_id(json{{"status", "ok"}, {"data", "356501383558845"}}), "356501383558845");
  const json balance = {{"status", "ok"},
                        {"data",
                         {{"id", 1},
                          {"list",
                           {{{"currency", "usdt"}, {"type", "trade"}, {"balance", "91.85"}},
                            {{"currency", "usdt"}, {"type", "frozen"}, {"balance", "5"}}}}}}};
  const auto b = parse_balance(balance);
  EXPECT_DOUBLE_EQ(*b.at("USDT").free, 91.85);
  EXPECT_DOUBLE_EQ(*b.at("USDT").used, 5);
  EXPECT_DOUBLE_EQ(*b.at("USDT").total, 96.85);
  EXPECT_EQ(parse_time(json{{"status", "ok"}, {"data", 1629715504949}}), 1629715504949);
}

TEST(HuobiParse, MalformedAnswersFailAsExchangeErrors) {
  const char* bodies[] = {"",
                          "[]",
                          "{}",
                          "{\"data\": 5}",
                          "{\"data\": [5]}",
                          "{\"data\": [{\"id\": null}]}",
                          "{\"data\": {\"list\": 3}}",
                          "{\"data\": [{\"id\": 1e300, \"open\": 1, \"high\": 1, \"low\": 1, \"close\": 1}]}",
                          "{\"data\": {\"id\": \"1\", \"created-at\": 1e300}}"};
  const std::function<void(const json&)> parsers[] = {
      [](const json& b) { parse_markets(b); },    [](const json& b) { parse_tickers(b, {{"x", "X/Y"}}); },
      [](const json& b) { parse_balance(b); },    [](const json& b) { parse_order(b, "X/Y"); },
      [](const json& b) { parse_orders(b, ""); }, [](const json& b) { parse_candles(b); },
      [](const json& b) { parse_time(b); },       [](const json& b) { parse_created_id(b); }};
  testkit::expect_malformed_fail_as_exchange(bodies, parsers);
  try {
    parse_spot_account_id(json{{"status", "ok"}, {"data", json::array()}});
    ADD_FAILURE();
  } catch (const ClientError& e) {
    EXPECT_EQ(e.kind(), ClientErrorKind::authentication);
  }
}

TEST(HuobiErrors, CodesInOkAnswersMapToKinds) {
  testkit::expect_table_rows(failure_of, code_table(), [](const CodeRow& row) {
    const json body = {{"status", "error"}, {"err-code", std::string(row.code)}, {"err-msg", "m"}};
    return HttpResponse{200, {}, body.dump(), ""};
  });
  const testkit::FailureCase cases[] = {
      {{200, {}, "{\"status\":\"ok\",\"data\":[]}", ""}, std::nullopt},
      {{200, {}, "{\"code\":200,\"data\":[]}", ""}, std::nullopt},
      {{200, {}, "{\"code\": 1003, \"message\": \"bad sig\"}", ""}, ClientErrorKind::authentication},
      {{200,
        {{"Retry-After", "2"}},
        "{\"status\":\"error\",\"err-code\":\"x\",\"err-msg\":\"request limit\"}",
        ""},
       ClientErrorKind::throttling,
       2000},
      {{200, {}, "{\"status\":\"error\",\"err-code\":\"new-code\",\"err-msg\":\"?\"}", ""},
       ClientErrorKind::exchange},
      {{200,
        {},
        "{\"status\":\"error\",\"err-code\":\"api-signature-not-valid\",\"err-msg\":\"Signature not valid: "
        "Timestamp for this request is too old\"}",
        ""},
       ClientErrorKind::network,
       std::nullopt,
       true},
      {{429, {}, "too many", ""}, ClientErrorKind::throttling},
      {{503, {}, "<html>", ""}, ClientErrorKind::network},
  };
  testkit::expect_failures(failure_of, cases);
}

}  // namespace
}  // namespace zenvor::connectors::huobi

// The Huobi kit for the shared connector suite.
namespace zenvor::testkit {
namespace {

using nlohmann::json;

json ok(json data) {
  return json{{"status", "ok"}, {"data", std::move(data)}};
}

ConnectorTestKit huobi_kit() {
  ConnectorTestKit kit;
  kit.id = "huobi";
  kit.symbol = "LTC/USDT";
  kit.precision_mode = PrecisionMode::decimal_places;
  kit.has_testnet = false;
  kit.time_path = "/v1/common/timestamp";
  kit.time_answer = [](std::int64_t ms) { return json_response(ok(ms)); };
  kit.record = [time = kit.time_answer](RecordedTransport& t) {
    const json responses = load_exchange_fixture("huobi/response.json")["methods"];
    t.on("GET", "/v1/common/timestamp", time(1'700'000'000'000));
    t.on_json("GET", "/v1/settings/common/market-symbols", ok(market_symbols_rows()));
    t.on_json("GET", "/market/tickers", ok(json::array({{{"symbol", "ltcusdt"}, {"close", 67.01}}})));
    t.on_json("GET", "/v1/account/accounts",
              ok(json::array({{{"id", 10000001}, {"type", "spot"}, {"state", "working"}}})));
    t.on_json("GET", "/v1/account/accounts/10000001/balance",
              ok({{"id", 10000001},
                  {"list", json::array({{{"currency", "usdt"}, {"type", "trade"}, {"balance", "91.85"}}})}}));
    t.on_json("GET", "/v1/order/openOrders", responses["fetchOpenOrders"][0]["httpResponse"]);
    t.on_json("GET", "/v1/order/orders", responses["fetchClosedOrders"][0]["httpResponse"]);
    // A filled order: the read after a cancel request settles at once.
    t.on_json("GET", "/v1/order/orders/123", responses["fetchOrder"][1]["httpResponse"]);
    t.on_json("POST", "/v1/order/orders/place", ok("356501383558845"));
    t.on_json("GET", "/v1/order/orders/getClientOrder", responses["fetchOrder"][0]["httpResponse"]);
    t.on_json("POST", "/v1/order/orders/123/submitcancel", ok("123"));
    json candles = responses["fetchOHLCV"][0]["httpResponse"];
    candles["data"].insert(candles["data"].begin(), json::object({{"id", 1710331200},
                                                                  {"open", "73394.27"},
                                                                  {"close", "73400"},
                                                                  {"low", "73300"},
                                                                  {"high", "73500"},
                                                                  {"amount", "3.5"},
                                                                  {"vol", "256900"}}));
    t.on_json("GET", "/market/history/kline", candles);
  };
  kit.balance_path = "/v1/account/accounts/10000001/balance";
  kit.balance_per_window = 100;
  kit.window_ms = 2000;
  kit.timestamp_of = [](const HttpRequest& r) -> std::optional<std::int64_t> {
    for (const auto& [k, v] : params_of(query_of(r.url))) {
      if (k != "Timestamp") continue;
      std::tm tm{};
      if (!strptime(v.c_str(), "%Y-%m-%dT%H:%M:%S", &tm)) return std::nullopt;
      return static_cast<std::int64_t>(timegm(&tm)) * 1000;
    }
    return std::nullopt;
  };
  kit.timestamp_rejected =
      json_response({{"status", "error"},
                     {"err-code", "api-signature-not-valid"},
                     {"err-msg", "Signature not valid: Timestamp for this request is too old"}});
  kit.throttled =
      json_response({{"status", "error"}, {"err-code", "rate-too-many-requests"}, {"err-msg", "too many"}},
                    429, {{"Retry-After", "7"}});
  kit.throttled_retry_after_ms = 7000;
  kit.error_saying = [](const std::string& text) {
    return json_response({{"status", "error"}, {"err-code", "invalid-parameter"}, {"err-msg", text}});
  };
  kit.is_testnet = [](const HttpRequest&) { return false; };
  return kit;
}

INSTANTIATE_TEST_SUITE_P(Huobi, ConnectorContract, ::testing::Values(huobi_kit()), kit_name);
INSTANTIATE_TEST_SUITE_P(Huobi, ConnectorConcurrency, ::testing::Values(huobi_kit()), kit_name);

// The Huobi client over recorded answers: what only Huobi does.

class HuobiClientTest : public KitClientTest {
 protected:
  HuobiClientTest() : KitClientTest(huobi_kit()) {}
  static json order_in(const std::string& state) {
    json answer = load_exchange_fixture("huobi/response.json")["methods"]["fetchOrder"][0]["httpResponse"];
    answer["data"]["id"] = "123";
    answer["data"]["state"] = state;
    return answer;
  }
};

TEST_F(HuobiClientTest, TheSpotAccountIsLookedUpOnceAndMarketBuysSpendQuote) {
  auto client = make();
  EXPECT_TRUE(client->options().create_market_buy_order_requires_price);
  client->fetch_balance();
  client->fetch_balance();
  const Order placed = client->create_order({"LTC/USDT", "market", "buy", 0.21, 50.0, "zv-9"});
  EXPECT_EQ(recorded->sent_to("/v1/account/accounts").size(), 1u);
  const auto place = recorded->sent_to("/v1/order/orders/place");
  ASSERT_EQ(place.size(), 1u);
  EXPECT_EQ(json::parse(place[0].request.body),
            json::parse(R"({"account-id":"10000001","symbol":"ltcusdt","type":"buy-market",)"
                        R"("client-order-id":"zv-9","amount":"10.5"})"));
  EXPECT_EQ(placed.id, "356501383558845");
  EXPECT_EQ(placed.client_order_id, "zv-9");
  EXPECT_EQ(placed.status, OrderStatus::open);
  EXPECT_DOUBLE_EQ(placed.amount, 0.21);
}

TEST_F(HuobiClientTest, MarketBuysKeepToTheOrderValueDecimals) {
  // Price decimals 4, value decimals 2: 0.21 x 50.1234 = 10.525914 is sent as "10.52".
  const json symbols = {{"status", "ok"},
                        {"data",
                         {{{"bc", "ltc"},
                           {"qc", "usdt"},
                           {"symbol", "ltcusdt"},
                           {"state", "online"},
                           {"pp", 4},
                           {"ap", 4},
                           {"vp", 2}}}}};
  recorded->on_json("GET", "/v1/settings/common/market-symbols", symbols);
  make()->create_order({"LTC/USDT", "market", "buy", 0.21, 50.1234, ""});
  const auto place = recorded->sent_to("/v1/order/orders/place");
  ASSERT_EQ(place.size(), 1u);
  EXPECT_EQ(json::parse(place[0].request.body)["amount"], "10.52");
}

TEST_F(HuobiClientTest, HistoryIsReadInWindowsOfAtMost48HoursBackToTheStart) {
  constexpr std::int64_t kHour = 3'600'000;
  const std::int64_t now = clock->now_ms();
  const std::int64_t since = now - 100 * kHour;
  // The newest window is full: it is read again in two halves.
  json full = load_exchange_fixture("huobi/response.json")["methods"]["fetchClosedOrders"][0]["httpResponse"];
  const json one = full["data"][0];
  full["data"] = json::array();
  for (int i = 0; i < 100; ++i) {
    json o = one;
    o["id"] = std::to_string(5000 + i);
    o["created-at"] = now - 1000 - i;
    full["data"].push_back(o);
  }
  recorded->once("GET", "/v1/order/orders", json_response(full));
  make()->fetch_closed_orders("LTC/USDT", since);

  const auto sent = recorded->sent_to("/v1/order/orders");
  ASSERT_EQ(sent.size(), 5u);
  std::vector<std::pair<std::int64_t, std::int64_t>> windows;
  for (const auto& s : sent) {
    const auto p = params(s);
    EXPECT_EQ(p.at("states"), "filled,partial-canceled,canceled");
    windows.emplace_back(std::stoll(p.at("start-time")), std::stoll(p.at("end-time")));
    EXPECT_LE(windows.back().second - windows.back().first, 48 * kHour);
  }
  EXPECT_EQ(windows[0], std::make_pair(now - 48 * kHour + 1, now));
  const std::int64_t mid = windows[0].first + (windows[0].second - windows[0].first) / 2;
  EXPECT_EQ(windows[1], std::make_pair(mid + 1, now));
  EXPECT_EQ(windows[2], std::make_pair(windows[0].first, mid));
  EXPECT_EQ(windows[3], std::make_pair(now - 96 * kHour + 1, now - 48 * kHour));
  EXPECT_EQ(windows[4], std::make_pair(since, now - 96 * kHour));
}

TEST_F(HuobiClientTest, CancelReadsTheOrderUntilItSettlesWithinABound) {
  auto client = make();
  recorded->on_json("GET", "/v1/order/orders/123", order_in("submitted"));
  recorded->once("GET", "/v1/order/orders/123", json_response(order_in("canceling")));
  recorded->once("GET", "/v1/order/orders/123", json_response(order_in("canceled")));
  std::int64_t start = clock->now_ms();
  EXPECT_EQ(client->cancel_order("123", "LTC/USDT").status, OrderStatus::canceled);
  EXPECT_EQ(recorded->sent_to("/v1/order/orders/123/submitcancel").size(), 1u);
  EXPECT_EQ(recorded->sent_to("/v1/order/orders/123").size(), 2u);
  EXPECT_EQ(clock->now_ms() - start, 250);

  // An order that never leaves "open" is read a bounded number of times, then reported as it is.
  recorded->clear_sent();
  start = clock->now_ms();
  EXPECT_EQ(client->cancel_order("123", "LTC/USDT").status, OrderStatus::open);
  EXPECT_EQ(recorded->sent_to("/v1/order/orders/123").size(), 8u);
  EXPECT_EQ(clock->now_ms() - start, 7 * 250);
}

// The spot account's open orders of every pair: no symbol, 500 a page by descending id, the next page
// from below the lowest id read. Each row takes the unified symbol of its own pair through the market
// table (and the fee currency that goes with it); pairs Huobi does not list are left out. An answer
// that never ends fails at the page bound instead of passing as the whole list.
TEST_F(HuobiClientTest, AllOpenOrdersArePagedByIdWithinTheBound) {
  const json row = load_exchange_fixture(
      "huobi/response.json")["methods"]["fetchOpenOrders"][0]["httpResponse"]["data"][0];
  const char* const pairs[] = {"btcusdt", "ethusdt", "nopeusdt"};
  auto page = [&](long long first, int count) {
    json rows = json::array();
    for (long long id = first; id > first - count; --id) {
      json o = row;
      o["id"] = std::to_string(id);
      o["symbol"] = pairs[id % 3];
      o["type"] = id % 2 ? "sell-limit" : "buy-limit";
      rows.push_back(o);
    }
    return json_response({{"status", "ok"}, {"data", rows}});
  };
  recorded->once("GET", "/v1/order/openOrders", page(1'000'000'000'000, 500));
  recorded->once("GET", "/v1/order/openOrders", page(999'999'999'500, 4));
  auto client = make();
  const auto orders = client->fetch_all_open_orders();
  ASSERT_EQ(orders.size(), 336u);           // 504 rows, a third on nopeusdt
  EXPECT_EQ(orders[0].symbol, "ETH/USDT");  // 10^12 leaves 1 over three
  EXPECT_EQ(orders[0].side, OrderSide::buy);
  ASSERT_TRUE(orders[0].fee);
  EXPECT_EQ(orders[0].fee->currency, "ETH");
  EXPECT_EQ(orders[1].symbol, "BTC/USDT");
  EXPECT_EQ(orders[1].fee->currency, "USDT");
  const auto sent = recorded->sent_to("/v1/order/openOrders");
  ASSERT_EQ(sent.size(), 2u);
  auto p = params(sent[0]);
  EXPECT_EQ(p.at("account-id"), "10000001");
  EXPECT_EQ(p.at("size"), "500");
  EXPECT_FALSE(p.count("symbol"));
  EXPECT_FALSE(p.count("from"));
  p = params(sent[1]);
  EXPECT_EQ(p.at("from"), "999999999501");
  EXPECT_EQ(p.at("direct"), "next");

  recorded->on("GET", "/v1/order/openOrders", page(1'000'000'000'000, 500));
  expect_fails_at_page_bound(*client, *recorded, "/v1/order/openOrders");
}

}  // namespace
}  // namespace zenvor::testkit
