// The OKX connector against recorded answers, documented examples and computed vectors, its requests
// and error table, and the shared connector suite.
#include <chrono>
#include <cstdio>
#include <sstream>

#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>

#include "common/logging.hpp"
#include "connector_kit.hpp"
#include "exchange/client/crypto.hpp"
#include "exchange/connectors/okx/okx_errors.hpp"
#include "exchange/connectors/okx/okx_parse.hpp"
#include "exchange/connectors/okx/okx_requests.hpp"
#include "fixture_compare.hpp"

namespace zenvor::testkit {
namespace {

namespace ok = connectors::okx;
using nlohmann::json;

const json& responses() {
  static const json kJson = load_exchange_fixture("okx/response.json");
  return kJson;
}
const json& docs() {
  static const json kJson = load_exchange_fixture("okx/docs-examples.json");
  return kJson;
}
const json& response_case(const std::string& method, std::size_t i = 0) {
  return responses()["methods"][method][i];
}
const json& doc(const std::string& key) {
  return docs()["examples"][key];
}

json envelope(json data) {
  return {{"code", "0"}, {"msg", ""}, {"data", std::move(data)}};
}

json markets_answer() {
  const json stored = load_exchange_fixture("okx/markets.json");
  json data = json::array();
  for (const auto& [_, m] : stored["markets"].items()) data.push_back(m["info"]);
  return envelope(data);
}

std::optional<std::int64_t> iso_ms(const std::string& text) {
  int y, mo, d, h, mi, s, ms;
  if (std::sscanf(text.c_str(), "%d-%d-%dT%d:%d:%d.%dZ", &y, &mo, &d, &h, &mi, &s, &ms) != 7)
    return std::nullopt;
  using namespace std::chrono;
  const sys_days day{year{y} / month{static_cast<unsigned>(mo)} / static_cast<unsigned>(d)};
  return duration_cast<milliseconds>(day.time_since_epoch()).count() + ((h * 60LL + mi) * 60 + s) * 1000 + ms;
}

// The account configuration answer (documented example, shortened) for an account mode (acctLv).
json account_config(const char* level) {
  return json::parse(
      R"({"code":"0","data":[{"acctLv":")" + std::string(level) +
      R"(","autoLoan":false,"ctIsoMode":"automatic","greeksType":"PA","level":"Lv1",)"
      R"("levelTmp":"","mgnIsoMode":"automatic","posMode":"net_mode","uid":"44705892343619584"}],)"
      R"("msg":""})");
}

ConnectorTestKit okx_kit() {
  ConnectorTestKit kit;
  kit.id = "okx";
  kit.symbol = "BTC/USDT";
  kit.uses_password = true;
  kit.time_path = "/api/v5/public/time";
  kit.time_answer = [](std::int64_t ms) { return json_response(envelope({{{"ts", std::to_string(ms)}}})); };
  kit.record = [time = kit.time_answer](RecordedTransport& t) {
    t.on("GET", "/api/v5/public/time", time(1'700'000'000'000));
    t.on_json("GET", "/api/v5/public/instruments", markets_answer());
    t.on_json("GET", "/api/v5/market/tickers", response_case("fetchTicker")["httpResponse"]);
    t.on_json("GET", "/api/v5/account/balance", response_case("fetchBalance")["httpResponse"]);
    t.on_json("GET", "/api/v5/account/config", account_config("1"));
    t.on_json("GET", "/api/v5/trade/orders-pending", response_case("fetchOpenOrders")["httpResponse"]);
    t.on_json("GET", "/api/v5/trade/orders-history",
              doc("GET /api/v5/trade/orders-history?instType=SPOT response (spot MARKET BUY with "
                  "tgtCcy=quote_ccy: sz=100 is USDT, accFillSz is BTC, fee negative in BTC)"));
    t.on_json("GET", "/api/v5/trade/order", response_case("fetchClosedOrders")["httpResponse"]);
    t.on_json("POST", "/api/v5/trade/order", response_case("createOrder")["httpResponse"]);
    t.on_json("POST", "/api/v5/trade/cancel-order",
              doc("POST /api/v5/trade/cancel-order response (sCode 0 = request ACCEPTED, not proof of "
                  "cancellation)"));
    t.on_json("GET", "/api/v5/market/candles", response_case("fetchOHLCV")["httpResponse"]);
  };
  kit.balance_path = "/api/v5/account/balance";
  kit.balance_per_window = 10;
  kit.window_ms = 2000;
  kit.timestamp_of = [](const HttpRequest& r) { return iso_ms(header_of(r, "OK-ACCESS-TIMESTAMP")); };
  kit.timestamp_rejected =
      json_response({{"code", "50102"}, {"msg", "Timestamp request expired"}, {"data", json::array()}}, 401);
  kit.throttled =
      json_response({{"code", "50011"}, {"msg", "Too Many Requests"}, {"data", json::array()}}, 429);
  kit.error_saying = [](const std::string& text) {
    return json_response({{"code", "51000"}, {"msg", text}, {"data", json::array()}});
  };
  kit.is_testnet = [](const HttpRequest& r) { return header_of(r, "x-simulated-trading") == "1"; };
  return kit;
}

INSTANTIATE_TEST_SUITE_P(Okx, ConnectorContract, ::testing::Values(okx_kit()), kit_name);
INSTANTIATE_TEST_SUITE_P(Okx, ConnectorConcurrency, ::testing::Values(okx_kit()), kit_name);

TEST(OkxParse, EveryRecordedAnswerParsesToTheStoredValues) {
  for (const auto& [method, cases] : responses()["methods"].items()) {
    for (const auto& c : cases) {
      const std::string description = c.value("description", "");
      SCOPED_TRACE(method + ": " + description);
      const json& raw = c["httpResponse"];
      json exp = c["parsedResponse"];
      if (method == "fetchOpenOrders" || method == "fetchClosedOrders") {
        const auto orders = ok::parse_orders(raw);
        ASSERT_EQ(orders.size(), exp.size());
        for (std::size_t i = 0; i < orders.size(); ++i) {
          // The recorded order is a perpetual of contract size 0.001; a spot order's cost is fill times
          // price.
          if (raw["data"][i]["instType"] == "SWAP") {
            exp[i]["cost"] = orders[i].filled * connectors::number_or(raw["data"][i], "avgPx", 0.0);
          }
          expect_order_matches(orders[i], exp[i]);
        }
      } else if (method == "createOrder") {
        const Order o = ok::parse_ack(raw);
        EXPECT_EQ(o.id, exp["id"].get<std::string>());
        EXPECT_EQ(o.client_order_id, exp["clientOrderId"].get<std::string>());
      } else if (method == "fetchBalance") {
        if (description.find("funding") != std::string::npos) continue;  // another account's endpoint
        expect_balances_match(ok::parse_balance(raw), exp);
      } else if (method == "fetchOHLCV") {
        expect_candles_match(ok::parse_candles(raw), exp);
      } else if (method == "fetchTime") {
        EXPECT_EQ(ok::parse_server_time(raw), exp.get<std::int64_t>());
      } else if (method == "fetchTicker") {
        EXPECT_EQ(ok::parse_tickers(raw).at(exp["symbol"].get<std::string>()).last,
                  exp["last"].get<double>());
      } else {
        EXPECT_EQ(method, "fetchMyTrades") << "a recorded answer no test reads";
      }
    }
  }
}

TEST(OkxParse, DocumentedExamples) {
  // A market buy sized in quote: 100 USDT spent, the base amount is what filled.
  const auto history =
      ok::parse_orders(doc("GET /api/v5/trade/orders-history?instType=SPOT response (spot MARKET BUY with "
                           "tgtCcy=quote_ccy: sz=100 is "
                           "USDT, accFillSz is BTC, fee negative in BTC)"));
  ASSERT_EQ(history.size(), 1u);
  const Order& o = history[0];
  EXPECT_EQ(o.status, OrderStatus::closed);
  EXPECT_EQ(o.type, OrderType::market);
  EXPECT_DOUBLE_EQ(o.amount, 0.00192834);
  EXPECT_DOUBLE_EQ(o.filled, 0.00192834);
  EXPECT_NEAR(o.cost, 0.00192834 * 51858, 1e-9);
  EXPECT_DOUBLE_EQ(o.price, 51858);
  ASSERT_TRUE(o.fee);
  EXPECT_EQ(o.fee->currency, "BTC");
  EXPECT_DOUBLE_EQ(o.fee->cost, 0.00000192834);
  EXPECT_EQ(o.symbol, "BTC/USDT");

  const Order ack = ok::parse_ack(doc(
      "POST /api/v5/trade/cancel-order response (sCode 0 = request ACCEPTED, not proof of cancellation)"));
  EXPECT_EQ(ack.id, "12345689");
  EXPECT_EQ(ack.client_order_id, "oktswap6");

  const auto candles =
      ok::parse_candles(doc("GET /api/v5/market/candles response (rows "
                            "[ts,o,h,l,c,vol,volCcy,volCcyQuote,confirm], newest first)"));
  ASSERT_EQ(candles.size(), 2u);
  EXPECT_EQ(ok::parse_server_time(doc("GET /api/v5/public/time response")), 1712250348676);
}

TEST(OkxParse, StatusesAndPartialFills) {
  struct Case {
    const char* state;
    const char* ours;
  };
  constexpr Case kCases[] = {{"live", "open"},
                             {"partially_filled", "open"},
                             {"filled", "closed"},
                             {"canceled", "canceled"},
                             {"mmp_canceled", "canceled"}};
  for (const auto& c : kCases) EXPECT_EQ(to_name(ok::status_of(c.state)), c.ours) << c.state;

  const Order o = ok::parse_order({{"ordId", "1"},
                                   {"clOrdId", "bot7"},
                                   {"instId", "ETH-USDT"},
                                   {"instType", "SPOT"},
                                   {"ordType", "limit"},
                                   {"side", "sell"},
                                   {"state", "canceled"},
                                   {"px", "2000"},
                                   {"sz", "0.5"},
                                   {"accFillSz", "0.2"},
                                   {"avgPx", "2000"},
                                   {"fee", "-0.4"},
                                   {"feeCcy", "USDT"},
                                   {"cTime", "1700000000000"}});
  EXPECT_EQ(o.status, OrderStatus::canceled);
  EXPECT_DOUBLE_EQ(o.filled, 0.2);
  EXPECT_DOUBLE_EQ(o.cost, 400.0);
  EXPECT_DOUBLE_EQ(o.amount, 0.5);
  EXPECT_EQ(o.fee, (Fee{"USDT", 0.4}));
  EXPECT_EQ(o.symbol, "ETH/USDT");
}

TEST(OkxParse, MarketsFromInstruments) {
  const MarketTable table = ok::parse_markets(markets_answer());
  const json stored = load_exchange_fixture("okx/markets.json");
  for (const char* symbol : {"BTC/USDT", "ETH/USDT", "LTC/USDT"}) {
    SCOPED_TRACE(symbol);
    ASSERT_TRUE(table.count(symbol));
    expect_market_matches(table.at(symbol), stored["markets"][symbol], /*decimal_places=*/false);
    EXPECT_EQ(table.at(symbol).exchange_symbol, ok::inst_id(symbol));
  }
}

TEST(OkxSign, ComputedVectorsAndTimestamps) {
  const json vectors = load_exchange_fixture("okx/signing-vectors.json");
  for (const auto& v : vectors["vectors"]) {
    SCOPED_TRACE(v["name"].get<std::string>());
    EXPECT_EQ(ok::sign(v["secretKey"].get<std::string>(), v["timestamp"].get<std::string>(),
                       v["method"].get<std::string>(), v["requestPath"].get<std::string>(),
                       v["body"].get<std::string>()),
              v["signature"].get<std::string>());
  }
  EXPECT_EQ(ok::iso_timestamp(1607418537715), "2020-12-08T09:08:57.715Z");
  EXPECT_EQ(ok::iso_timestamp(1700000000000), "2023-11-14T22:13:20.000Z");
  EXPECT_EQ(ok::iso_timestamp(0), "1970-01-01T00:00:00.000Z");
}

TEST(OkxRequests, EveryOperationAtAFixedTime) {
  const connectors::Endpoint ep{ok::kLiveUrl, {"my-key", "my-secret", "my-pass"}, false};
  constexpr std::int64_t kNow = 1607418537715;
  struct Case {
    const char* name;
    HttpRequest request;
    const char* method;
    const char* path_and_query;
    const char* body;
    bool is_signed;
  };
  const Case cases[] = {
      {"balance", ok::balance(ep, kNow), "GET", "/api/v5/account/balance", "", true},
      {"open orders", ok::orders_pending(ep, "LTC-USDT", "", kNow), "GET",
       "/api/v5/trade/orders-pending?instType=SPOT&instId=LTC-USDT&limit=100", "", true},
      {"open orders, next page", ok::orders_pending(ep, "LTC-USDT", "645348448086081536", kNow), "GET",
       "/api/v5/trade/orders-pending?instType=SPOT&instId=LTC-USDT&after=645348448086081536&limit=100", "",
       true},
      {"open orders of every pair, next page", ok::orders_pending(ep, "", "645348448086081536", kNow), "GET",
       "/api/v5/trade/orders-pending?instType=SPOT&after=645348448086081536&limit=100", "", true},
      // Filled and cancelled both: no state filter.
      {"history", ok::orders_history(ep, "BTC-USDT", 1607000000000, "", false, kNow), "GET",
       "/api/v5/trade/orders-history?instType=SPOT&instId=BTC-USDT&begin=1607000000000&limit=100", "", true},
      {"archive", ok::orders_history(ep, "BTC-USDT", 1600000000000, "", true, kNow), "GET",
       "/api/v5/trade/orders-history-archive?instType=SPOT&instId=BTC-USDT&begin=1600000000000&limit=100", "",
       true},
      {"one order", ok::order(ep, "LTC-USDT", "636708553755021312", kNow), "GET",
       "/api/v5/trade/order?instId=LTC-USDT&ordId=636708553755021312", "", true},
      {"order by client id", ok::order_by_client_id(ep, "LTC-USDT", "bot7", kNow), "GET",
       "/api/v5/trade/order?instId=LTC-USDT&clOrdId=bot7", "", true},
      {"create limit", ok::place_order(ep, {"LTC/USDT", "limit", "buy", 2, 50.0, "bot-7_x"}, kNow), "POST",
       "/api/v5/trade/order",
       R"({"instId":"LTC-USDT","tdMode":"cash","side":"buy","ordType":"limit","sz":"2","px":"50","clOrdId":"bot7x"})",
       true},
      // A market buy's size is the base amount: tgtCcy says so.
      {"create market buy", ok::place_order(ep, {"LTC/USDT", "market", "buy", 0.1, 90.0, ""}, kNow), "POST",
       "/api/v5/trade/order",
       R"({"instId":"LTC-USDT","tdMode":"cash","side":"buy","ordType":"market","sz":"0.1","tgtCcy":"base_ccy","banAmend":true})",
       true},
      {"cancel", ok::cancel_order(ep, "LTC-USDT", "635561007938625536", kNow), "POST",
       "/api/v5/trade/cancel-order", R"({"instId":"LTC-USDT","ordId":"635561007938625536"})", true},
      {"tickers", ok::tickers(ep), "GET", "/api/v5/market/tickers?instType=SPOT", "", false},
      {"candles", ok::candles(ep, "BTC-USDT", "1H", std::nullopt, 300, false), "GET",
       "/api/v5/market/candles?instId=BTC-USDT&bar=1H&limit=300", "", false},
      {"older candles", ok::candles(ep, "BTC-USDT", "4H", 1706630400000, 200, true), "GET",
       "/api/v5/market/history-candles?instId=BTC-USDT&bar=4H&after=1706630400000&limit=200", "", false},
      {"markets", ok::instruments(ep), "GET", "/api/v5/public/instruments?instType=SPOT", "", false},
      {"time", ok::server_time(ep), "GET", "/api/v5/public/time", "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.request.method, c.method);
    EXPECT_EQ(c.request.url, std::string(ok::kLiveUrl) + c.path_and_query);
    EXPECT_EQ(c.request.body, c.body);
    if (c.request.method == "POST") {
      EXPECT_EQ(header_of(c.request, "Content-Type"), "application/json");
    }
    if (!c.is_signed) {
      EXPECT_EQ(header_of(c.request, "OK-ACCESS-SIGN"), "");
      continue;
    }
    EXPECT_EQ(header_of(c.request, "OK-ACCESS-KEY"), "my-key");
    EXPECT_EQ(header_of(c.request, "OK-ACCESS-PASSPHRASE"), "my-pass");
    EXPECT_EQ(header_of(c.request, "OK-ACCESS-TIMESTAMP"), "2020-12-08T09:08:57.715Z");
    EXPECT_EQ(header_of(c.request, "OK-ACCESS-SIGN"),
              crypto::base64(crypto::hmac_sha256("my-secret", std::string("2020-12-08T09:08:57.715Z") +
                                                                  c.method + c.path_and_query + c.body)));
    EXPECT_EQ(header_of(c.request, "x-simulated-trading"), "");
  }
  const connectors::Endpoint demo{ok::kLiveUrl, {"k", "s", "p"}, true};
  EXPECT_EQ(header_of(ok::balance(demo, kNow), "x-simulated-trading"), "1");
  EXPECT_EQ(header_of(ok::tickers(demo), "x-simulated-trading"), "1");
}

TEST(OkxRequests, AgreeWithRecordedRequests) {
  const json methods = load_exchange_fixture("okx/request.json")["methods"];
  const connectors::Endpoint ep{ok::kLiveUrl, {"k", "s", "p"}, false};
  EXPECT_EQ(ok::order(ep, "LTC-USDT", "636708553755021312", 1).url, methods["fetchOrder"][0]["url"]);
  EXPECT_EQ(ok::tickers(ep).url, methods["fetchTickers"][0]["url"]);
  EXPECT_EQ(ok::cancel_order(ep, "LTC-USDT", "635561007938625536", 1).body,
            methods["cancelOrder"][0]["output"]);
  // The recorder sends a batch of one; the fields of a spot limit buy are the same, less its tag.
  json recorded = json::parse(methods["createOrder"][0]["output"].get<std::string>())[0];
  recorded.erase("tag");
  recorded.erase("clOrdId");
  recorded.erase("tgtCcy");  // the recorder adds it to limit orders too, where it means nothing
  EXPECT_EQ(json::parse(ok::place_order(ep, {"LTC/USDT", "limit", "buy", 2, 50.0, ""}, 1).body), recorded);
  json market = json::parse(methods["createOrder"][1]["output"].get<std::string>())[0];
  market.erase("tag");
  market.erase("clOrdId");
  market["banAmend"] = true;  // ours fails a market order the balance cannot cover instead of shrinking it
  EXPECT_EQ(json::parse(ok::place_order(ep, {"LTC/USDT", "market", "buy", 0.1, std::nullopt, ""}, 1).body),
            market);
}

TEST(OkxErrors, CodesAndStatusesMapToKinds) {
  using K = ClientErrorKind;
  struct Case {
    int status;
    const char* code;  // "": no JSON body
    K kind;
  };
  const Case cases[] = {
      {401, "50101", K::authentication},
      {401, "50103", K::authentication},
      {401, "50104", K::authentication},
      {401, "50105", K::authentication},
      {401, "50106", K::authentication},
      {401, "50107", K::authentication},
      {401, "50111", K::authentication},
      {401, "50113", K::authentication},
      {401, "50114", K::authentication},
      {401, "50110", K::authentication},
      {401, "50102", K::network},
      {401, "50112", K::network},
      {400, "50000", K::bad_request},
      {400, "50002", K::bad_request},
      {400, "50006", K::bad_request},
      {400, "50014", K::bad_request},
      {400, "50015", K::bad_request},
      {400, "50016", K::bad_request},
      {200, "51000", K::bad_request},
      {200, "51001", K::bad_request},
      {200, "51003", K::bad_request},
      {200, "51407", K::bad_request},
      {200, "51736", K::insufficient_funds},
      {200, "51410", K::invalid_order},
      {200, "51008", K::insufficient_funds},
      {200, "51119", K::insufficient_funds},
      {200, "51127", K::insufficient_funds},
      {200, "51131", K::insufficient_funds},
      {200, "59200", K::insufficient_funds},
      {200, "51004", K::invalid_order},
      {200, "51020", K::invalid_order},
      {200, "51121", K::invalid_order},
      {200, "51137", K::invalid_order},
      {200, "51138", K::invalid_order},
      {200, "51201", K::invalid_order},
      {200, "51205", K::invalid_order},
      {200, "51011", K::invalid_order},
      {200, "51016", K::invalid_order},
      {200, "51603", K::invalid_order},
      {200, "51400", K::invalid_order},
      {200, "51401", K::invalid_order},
      {200, "51402", K::invalid_order},
      {200, "51010", K::not_supported},
      {405, "50115", K::not_supported},
      {503, "50001", K::network},
      {200, "50004", K::network},
      {200, "50005", K::network},
      {200, "50013", K::network},
      {200, "50026", K::network},
      {429, "50011", K::throttling},
      {200, "50061", K::throttling},
      {429, "", K::throttling},
      {502, "", K::network},
      {400, "59999", K::bad_request},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.status) + " " + c.code);
    HttpResponse r;
    r.status = c.status;
    const json body = *c.code ? json{{"code", c.code}, {"msg", "m"}, {"data", json::array()}}
                              : json(json::value_t::discarded);
    const auto f = ok::failure_of(r, body);
    ASSERT_TRUE(f.has_value());
    EXPECT_EQ(f->kind, c.kind);
    EXPECT_EQ(f->timestamp_rejected, std::string(c.code) == "50102" || std::string(c.code) == "50112");
  }
  // A trade request names its reason per item.
  HttpResponse ok_status;
  ok_status.status = 200;
  const auto f = ok::failure_of(
      ok_status, {{"code", "1"},
                  {"msg", "All operations failed"},
                  {"data", {{{"sCode", "51008"}, {"sMsg", "Order failed. Insufficient USDT balance"}}}}});
  ASSERT_TRUE(f);
  EXPECT_EQ(f->kind, K::insufficient_funds);
  EXPECT_NE(f->message.find("Insufficient USDT"), std::string::npos);
  EXPECT_FALSE(ok::failure_of(ok_status, envelope(json::array())).has_value());
}

TEST(OkxRequests, ClientOrderIdsAreLettersAndDigits) {
  EXPECT_EQ(ok::client_order_id("bot-7_grid:1"), "bot7grid1");
  EXPECT_EQ(ok::client_order_id(std::string(40, 'a')).size(), 32u);
  EXPECT_EQ(ok::bar_of("1h"), "1H");
  EXPECT_EQ(ok::bar_of("4h"), "4H");
  EXPECT_EQ(ok::bar_of("15m"), "15m");
  EXPECT_FALSE(ok::bar_of("1d"));
}

class OkxClientTest : public KitClientTest {
 protected:
  OkxClientTest() : KitClientTest(okx_kit()) {}
};

// A spot order's trade mode follows the account mode, read once; a mode OKX has not documented fails
// the order before anything is placed.
TEST_F(OkxClientTest, OrdersCarryTheTradeModeOfTheAccountMode) {
  const std::pair<const char*, const char*> cases[] = {
      {"1", "cash"}, {"2", "cash"}, {"3", "cross"}, {"4", "cross"}};
  for (const auto& [level, mode] : cases) {
    recorded->on_json("GET", "/api/v5/account/config", account_config(level));
    recorded->clear_sent();
    auto client = make();
    client->create_order({"BTC/USDT", "limit", "buy", 0.001, 30000.0, "zv1"});
    client->create_order({"BTC/USDT", "market", "sell", 0.001, std::nullopt, "zv2"});
    EXPECT_EQ(recorded->sent_to("/api/v5/account/config").size(), 1u) << level;
    for (const auto& sent : recorded->sent_to("/api/v5/trade/order")) {
      EXPECT_EQ(json::parse(sent.request.body).at("tdMode"), mode) << level;
    }
  }
  recorded->on_json("GET", "/api/v5/account/config", account_config("7"));
  recorded->clear_sent();
  EXPECT_THROW(make()->create_order({"BTC/USDT", "limit", "buy", 0.001, 30000.0, "zv1"}), ClientError);
  EXPECT_TRUE(recorded->sent_to("/api/v5/trade/order").empty());
}

// A live spot limit buy of 1 at 100, as the pending-orders list shows it.
json live_order_row(const std::string& id) {
  return {{"ordId", id},        {"instId", "BTC-USDT"}, {"state", "live"}, {"side", "buy"},
          {"ordType", "limit"}, {"px", "100"},          {"sz", "1"},       {"cTime", "1699999990000"}};
}

// Pages of open orders go on until a short page, up to 200 pages of 100 (not 10 as before).
TEST_F(OkxClientTest, OpenOrdersArePagedToTheirEndWithinTheBound) {
  auto page = [](int first, int count) {
    json rows = json::array();
    for (int id = first; id > first - count; --id) {
      rows.push_back(live_order_row(std::to_string(id)));
    }
    return json_response(envelope(rows));
  };
  for (int p = 0; p < 14; ++p)
    recorded->once("GET", "/api/v5/trade/orders-pending", page(100'000 - p * 100, 100));
  recorded->once("GET", "/api/v5/trade/orders-pending", page(100'000 - 1400, 7));
  EXPECT_EQ(make()->fetch_open_orders("BTC/USDT").size(), 1407u);
  EXPECT_EQ(recorded->sent_to("/api/v5/trade/orders-pending").size(), 15u);
}

// The account's open orders of every pair: pages of 100 below the last ordId to a short page, the
// instrument of each row made the unified symbol, rows of instruments OKX does not list left out. An
// answer that never ends fails at the page bound instead of passing as the whole list.
TEST_F(OkxClientTest, AllOpenOrdersArePagedToAShortPageWithinTheBound) {
  const char* const insts[] = {"BTC-USDT", "ETH-USDT", "NOPE-USDT"};
  auto page = [&](int first, int count) {
    json rows = json::array();
    for (int id = first; id > first - count; --id) {
      json row = live_order_row(std::to_string(id));
      row["instId"] = insts[id % 3];
      rows.push_back(row);
    }
    return json_response(envelope(rows));
  };
  recorded->once("GET", "/api/v5/trade/orders-pending", page(1200, 100));
  recorded->once("GET", "/api/v5/trade/orders-pending", page(1100, 5));
  auto client = make();
  const auto orders = client->fetch_all_open_orders();
  ASSERT_EQ(orders.size(), 70u);  // 105 rows, a third on NOPE-USDT
  EXPECT_EQ(orders.front().id, "1200");
  EXPECT_EQ(orders.front().symbol, "BTC/USDT");
  EXPECT_EQ(orders[1].symbol, "ETH/USDT");
  EXPECT_EQ(orders.back().id, "1096");
  const auto sent = recorded->sent_to("/api/v5/trade/orders-pending");
  ASSERT_EQ(sent.size(), 2u);
  const std::map<std::string, std::string> first{{"instType", "SPOT"}, {"limit", "100"}};
  EXPECT_EQ(params(sent[0]), first);
  EXPECT_EQ(params(sent[1]).at("after"), "1101");

  recorded->on("GET", "/api/v5/trade/orders-pending", page(1200, 100));
  expect_fails_at_page_bound(*client, *recorded, "/api/v5/trade/orders-pending");
}

// `count` filled spot orders, newest first, ids and creation times counting down from `first`.
HttpResponse filled_page(int first, int count) {
  json rows = json::array();
  for (int id = first; id > first - count; --id) {
    json row = live_order_row(std::to_string(id));
    row["state"] = "filled";
    row["accFillSz"] = "1";
    row["avgPx"] = "100";
    row["cTime"] = std::to_string(1'699'999'990'000LL - (first - id) * 1000LL);
    rows.push_back(row);
  }
  return json_response(envelope(rows));
}

// The order history is paged to a short page; a history that keeps answering full pages is cut at
// the bound of 200 pages of 100 and the cut is logged.
TEST_F(OkxClientTest, OrderHistoryIsPagedToAShortPageOrCutAtTheBoundWithAWarning) {
  struct Case {
    int full_pages;
    int last_page;  // rows of the page after the full ones (0: none asked for)
    std::size_t sent;
    std::size_t orders;
    bool warned;
  };
  const Case cases[] = {
      {3, 40, 4, 340, false},
      {201, 0, 200, 20'000, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.full_pages);
    recorded->clear_sent();
    for (int p = 0; p < c.full_pages; ++p)
      recorded->once("GET", "/api/v5/trade/orders-history", filled_page(1'000'000 - p * 100, 100));
    if (c.last_page > 0)
      recorded->once("GET", "/api/v5/trade/orders-history",
                     filled_page(1'000'000 - c.full_pages * 100, c.last_page));
    std::ostringstream log;
    auto sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(log);
    logging::diagnostics()->sinks().push_back(sink);
    const auto orders = make()->fetch_closed_orders("BTC/USDT");
    logging::diagnostics()->sinks().pop_back();
    EXPECT_EQ(orders.size(), c.orders);
    const auto sent = recorded->sent_to("/api/v5/trade/orders-history");
    ASSERT_EQ(sent.size(), c.sent);
    // Each page asks below the last order of the one before.
    EXPECT_EQ(params(sent[1]).at("after"), std::to_string(1'000'000 - 99));
    EXPECT_EQ(params(sent.back()).at("after"),
              std::to_string(1'000'000 - static_cast<int>(c.sent - 1) * 100 + 1));
    const bool warned =
        log.str().find("OKX: the order list of BTC/USDT stops after 200 pages (20000 orders)") !=
        std::string::npos;
    EXPECT_EQ(warned, c.warned) << log.str();
  }
}

json candle_rows(std::int64_t newest_ms, int count) {
  json rows = json::array();
  for (int i = 0; i < count; ++i) {
    const std::int64_t t = newest_ms - i * 3'600'000LL;
    rows.push_back({std::to_string(t), "1", "2", "0.5", "1.5", "10", "15", "15", "1"});
  }
  return envelope(rows);
}

// 500 candles take two pages of at most 300, the second below the oldest of the first.
TEST_F(OkxClientTest, FiveHundredCandlesInTwoPages) {
  const std::int64_t newest = 1'699'999'200'000;
  recorded->once("GET", "/api/v5/market/candles", json_response(candle_rows(newest, 300)));
  recorded->once("GET", "/api/v5/market/candles",
                 json_response(candle_rows(newest - 300 * 3'600'000LL, 200)));
  const auto candles = make()->fetch_ohlcv("BTC/USDT", "1h");
  ASSERT_EQ(candles.size(), 500u);
  EXPECT_EQ(candles.back().time_ms, newest);
  EXPECT_EQ(candles.front().time_ms, newest - 499 * 3'600'000LL);
  const auto sent = recorded->sent_to("/api/v5/market/candles");
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(query_of(sent[0].request.url), "instId=BTC-USDT&bar=1H&limit=300");
  EXPECT_EQ(query_of(sent[1].request.url),
            "instId=BTC-USDT&bar=1H&after=" + std::to_string(newest - 299 * 3'600'000LL) + "&limit=200");
}

// The recent history keeps 7 days; an older start reads the archive. Open and closed merge by id.
TEST_F(OkxClientTest, OrderHistorySinceAnOldStartReadsTheArchive) {
  recorded->on_json("GET", "/api/v5/trade/orders-history-archive", envelope(json::array()));
  auto client = make();
  client->fetch_closed_orders("BTC/USDT", clock->now_ms() - 8LL * 24 * 3600 * 1000);
  EXPECT_EQ(recorded->sent_to("/api/v5/trade/orders-history-archive").size(), 1u);
  EXPECT_TRUE(recorded->sent_to("/api/v5/trade/orders-history").empty());

  json open = envelope(json::array({live_order_row("1")}));
  json closed = envelope({{{"ordId", "1"},
                           {"instId", "BTC-USDT"},
                           {"state", "filled"},
                           {"side", "buy"},
                           {"ordType", "limit"},
                           {"px", "100"},
                           {"sz", "1"},
                           {"accFillSz", "1"},
                           {"avgPx", "100"},
                           {"cTime", "1699999990000"}}});
  recorded->on_json("GET", "/api/v5/trade/orders-pending", open);
  recorded->on_json("GET", "/api/v5/trade/orders-history", closed);
  const auto orders = client->fetch_orders("BTC/USDT", 1'699'999'000'000);
  ASSERT_EQ(orders.size(), 1u);
  EXPECT_EQ(orders[0].status, OrderStatus::closed);
  EXPECT_DOUBLE_EQ(orders[0].cost, 100.0);
}

TEST_F(OkxClientTest, CancelReportsTheOrderAsTheExchangeNowHasIt) {
  const Order o = make()->cancel_order("672515387010932736", "LTC/USDT");
  EXPECT_EQ(o.id, "672515387010932736");
  EXPECT_EQ(recorded->sent_to("/api/v5/trade/order").size(), 1u);  // the follow-up query
}

}  // namespace
}  // namespace zenvor::testkit
