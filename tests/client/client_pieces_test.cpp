// The shared pieces under the connectors: rate limiter, server time, URL and crypto helpers, the
// tolerant JSON readers and the libcurl transport.
#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <mutex>
#include <vector>

#include <gtest/gtest.h>

#include "common/clock.hpp"
#include "exchange/client/client_error.hpp"
#include "exchange/client/crypto.hpp"
#include "exchange/client/curl_transport.hpp"
#include "exchange/client/exchange_client.hpp"
#include "exchange/client/rate_limiter.hpp"
#include "exchange/client/server_time.hpp"
#include "exchange/client/url.hpp"
#include "exchange/connectors/common/json_read.hpp"
#include "exchange/connectors/common/order_tools.hpp"
#include "fake_exchange.hpp"
#include "recorded_transport.hpp"

namespace zenvor {
namespace {

using connectors::Json;

TEST(RateLimiter, QueuesThroughTheClockWithinEveryRule) {
  VirtualClock clock(1'000'000);
  RateLimiter limiter(clock, {{"weight", 10, 1000}, {"orders", 2, 500}});
  std::vector<std::int64_t> at;
  for (int i = 0; i < 5; ++i) {
    limiter.acquire({{"weight", 4}});
    at.push_back(clock.now_ms());
  }
  // 4+4 fit; the third waits for the first to leave the window, and so on.
  EXPECT_EQ(at, (std::vector<std::int64_t>{1'000'000, 1'000'000, 1'001'000, 1'001'000, 1'002'000}));

  // A request costing in two rules waits for the slower of them; an unknown rule costs nothing.
  limiter.acquire({{"orders", 1}, {"unknown", 99}});
  limiter.acquire({{"orders", 1}});
  const std::int64_t before = clock.now_ms();
  EXPECT_EQ(limiter.wait_ms({{"orders", 1}, {"weight", 1}}), 500);
  limiter.acquire({{"orders", 1}, {"weight", 1}});
  EXPECT_EQ(clock.now_ms() - before, 500);

  // More than a whole window counts as the whole window instead of waiting forever.
  limiter.acquire({{"weight", 1000}});
  limiter.hold_until(clock.now_ms() + 5000);
  EXPECT_EQ(limiter.wait_ms({}), 5000);
}

TEST(RateLimiter, AddressRulesAreSharedByNameAndClockAccountRulesStayWithTheLimiter) {
  VirtualClock clock(1'000'000);
  const std::vector<RateRule> rules{{"weight", 100, 60'000, RateScope::ip}, {"orders", 10, 10'000}};
  RateLimiter a(clock, rules, "binance https://api.binance.com");
  RateLimiter b(clock, rules, "binance https://api.binance.com");
  RateLimiter testnet(clock, rules, "binance https://testnet.binance.vision");
  VirtualClock other_clock(1'000'000);
  RateLimiter elsewhere(other_clock, rules, "binance https://api.binance.com");

  a.acquire({{"weight", 30}, {"orders", 4}});
  clock.advance(std::chrono::seconds(20));
  b.acquire({{"weight", 50}, {"orders", 1}});
  auto used = [](const RateLimiter& l) {
    std::map<std::string, std::pair<std::int64_t, std::int64_t>> m;  // rule -> (window, last minute)
    for (const RateUsage& u : l.usage()) m[u.rule] = {u.used, u.used_last_minute};
    return m;
  };
  using Used = std::map<std::string, std::pair<std::int64_t, std::int64_t>>;
  // The orders of `a` left their 10 s window but are still in the last minute.
  EXPECT_EQ(used(a), (Used{{"orders", {0, 4}}, {"weight", {80, 80}}}));
  EXPECT_EQ(used(b), (Used{{"orders", {1, 1}}, {"weight", {80, 80}}}));
  EXPECT_EQ(used(testnet), (Used{{"orders", {0, 0}}, {"weight", {0, 0}}}));
  EXPECT_EQ(used(elsewhere), (Used{{"orders", {0, 0}}, {"weight", {0, 0}}}));
  // What one limiter booked makes the other wait: 80 + 30 > 100 until a's 30 leave at one minute.
  EXPECT_EQ(b.wait_ms({{"weight", 30}}), 40'000);
  EXPECT_EQ(testnet.wait_ms({{"weight", 30}}), 0);

  const std::vector<RateUsage> report = a.usage();
  ASSERT_EQ(report.size(), 2u);
  EXPECT_EQ(report[1].rule, "weight");
  EXPECT_EQ(report[1].scope, RateScope::ip);
  EXPECT_EQ(report[1].limit, 100);
  EXPECT_EQ(report[0].scope, RateScope::account);
  EXPECT_DOUBLE_EQ(report[0].limit_per_minute(), 60.0);  // 10 per 10 s
  clock.advance(std::chrono::seconds(60));
  EXPECT_EQ(used(b), (Used{{"orders", {0, 0}}, {"weight", {0, 0}}}));
}

// Two clients of one exchange on their own threads queue in the one window of the address.
TEST(RateLimiterConcurrency, LimitersSharingAnAddressRuleNeverPassItTogether) {
  VirtualClock clock(0);
  VirtualClock::Attach attach(clock);
  const std::vector<RateRule> rules{{"weight", 100, 1000, RateScope::ip}};
  RateLimiter a(clock, rules, "binance https://api.binance.com");
  RateLimiter b(clock, rules, "binance https://api.binance.com");
  std::mutex mutex;
  std::vector<std::int64_t> at;
  auto work = [&](RateLimiter& limiter) {
    return [&](std::stop_token) {
      for (int i = 0; i < 30; ++i) {
        limiter.acquire({{"weight", 10}});
        std::lock_guard lock(mutex);
        at.push_back(clock.now_ms());
      }
    };
  };
  auto ta = clock.start_thread(work(a));
  auto tb = clock.start_thread(work(b));
  clock.advance(std::chrono::seconds(10));  // join stops the threads: let them finish first
  clock.join(ta);
  clock.join(tb);
  ASSERT_EQ(at.size(), 60u);
  std::sort(at.begin(), at.end());
  // 600 weight at 100 a second: no second holds more than ten, and the last goes after 5 s.
  for (std::size_t i = 10; i < at.size(); ++i) EXPECT_GE(at[i] - at[i - 10], 1000) << i;
  EXPECT_EQ(at.back(), 5000);
}

TEST(RateLimiter, TwoClientsOfOneExchangeCountTheAddressWeightTogether) {
  auto clock = std::make_shared<VirtualClock>(1'700'000'000'000);
  auto transport = std::make_shared<testkit::RecordedTransport>();  // no answers: every call fails
  auto client = [&](const std::string& base_url) {
    ClientConfig config;
    config.credentials = {"key", "secret", ""};
    config.options.base_url = base_url;
    config.clock = clock;
    config.transport = transport;
    return make_rest_client("binance", config);
  };
  auto adapter_client = client("");
  auto key_test_client = client("");
  auto other_host = client("https://127.0.0.1:1");
  auto weight = [](const ExchangeClient& c) {
    for (const RateUsage& u : c.rate_usage()) {
      if (u.rule == "weight") return u.used;
    }
    return std::int64_t{-1};
  };
  // Each: 1 for the server time, 20 for the account.
  EXPECT_THROW(adapter_client->fetch_balance(), ClientError);
  EXPECT_THROW(key_test_client->fetch_balance(), ClientError);
  EXPECT_EQ(weight(*adapter_client), 42);
  EXPECT_EQ(weight(*key_test_client), 42);
  EXPECT_EQ(weight(*other_host), 0);
}

TEST(ServerTime, OffsetFromTheMiddleOfTheRoundTripAndWhenToMeasure) {
  VirtualClock clock(10'000);
  ServerTime t(clock, /*max_age_ms=*/60'000, /*retry_after_failure_ms=*/5'000);
  EXPECT_TRUE(t.due());
  EXPECT_EQ(t.now_ms(), 10'000);
  t.record(/*server=*/12'100, /*sent=*/10'000, /*received=*/10'200);
  EXPECT_EQ(t.offset_ms(), 2'000);
  EXPECT_EQ(t.now_ms(), 12'000);
  EXPECT_FALSE(t.due());
  clock.advance(std::chrono::milliseconds(60'199));  // the age counts from the answer
  EXPECT_FALSE(t.due());
  clock.advance(std::chrono::milliseconds(1));
  EXPECT_TRUE(t.due());
  t.record_failure();  // keep the old offset, ask again only later
  EXPECT_FALSE(t.due());
  EXPECT_EQ(t.offset_ms(), 2'000);
  clock.advance(std::chrono::milliseconds(5'000));
  EXPECT_TRUE(t.due());
  t.record(100'000, 75'000, 75'000);
  t.invalidate();
  EXPECT_TRUE(t.due());
}

TEST(Url, EncodingQueriesAndHosts) {
  EXPECT_EQ(url::encode("a-b_c.d~e f/+:"), "a-b_c.d~e%20f%2F%2B%3A");
  EXPECT_EQ(url::encode("\xEF\xBC\x91"), "%EF%BC%91");
  EXPECT_EQ(url::decode("a%3A1%2Cb%3a2%zz%"), "a:1,b:2%zz%");
  EXPECT_EQ(url::query({{"symbols", "[\"BTCUSDT\"]"}, {"x", ""}}), "symbols=%5B%22BTCUSDT%22%5D&x=");
  const url::Parts p = url::split("HTTPS://User@Api.Binance.com:443/api/v3/order?x=1");
  EXPECT_EQ(p.scheme, "https");
  EXPECT_EQ(p.host, "api.binance.com");
  EXPECT_EQ(p.path, "/api/v3/order?x=1");
  EXPECT_EQ(url::split("http://[::1]:8080").host, "::1");
  EXPECT_EQ(url::split("no scheme").host, "");
  for (const char* h : {"127.0.0.1", "127.1.2.3", "localhost", "::1"})
    EXPECT_TRUE(url::is_loopback_host(h)) << h;
  for (const char* h : {"127.example.com", "10.0.0.1", "api.bybit.com", ""})
    EXPECT_FALSE(url::is_loopback_host(h)) << h;
}

TEST(Crypto, KnownDigests) {
  // RFC 4231 test case 2.
  EXPECT_EQ(crypto::to_hex(crypto::hmac_sha256("Jefe", "what do ya want for nothing?")),
            "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843");
  EXPECT_EQ(crypto::to_hex(crypto::hmac_sha512("Jefe", "what do ya want for nothing?")).substr(0, 32),
            "164b7a7bfcf819e2e395fbe73b56e0a3");
  EXPECT_EQ(crypto::to_hex(crypto::sha256("abc")),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(crypto::to_hex(crypto::sha512("")).substr(0, 16), "cf83e1357eefb8bd");
  EXPECT_EQ(crypto::base64(""), "");
  EXPECT_EQ(crypto::base64("f"), "Zg==");
  EXPECT_EQ(crypto::base64("foobar"), "Zm9vYmFy");
}

TEST(JsonRead, NumbersIdsAndMissingFields) {
  const Json j = Json::parse(R"({"s":"0.1","n":2.5,"e":"","bad":"1e","big":18446744073709551615,
                                 "id":3397148653,"ids":"42","neg":"-3","arr":[1],"inf":"inf","plus":"+7"})");
  EXPECT_EQ(connectors::number_at(j, "s"), 0.1);
  EXPECT_EQ(connectors::number_at(j, "n"), 2.5);
  EXPECT_EQ(connectors::number_at(j, "e"), std::nullopt);  // "" means none
  EXPECT_EQ(connectors::number_at(j, "bad"), std::nullopt);
  EXPECT_EQ(connectors::number_at(j, "neg"), -3.0);  // a fee or rebate may be below 0
  EXPECT_EQ(connectors::number_at(j, "plus"), 7.0);
  EXPECT_EQ(connectors::number_at(j, "missing"), std::nullopt);
  EXPECT_EQ(connectors::number_at(j, "arr"), std::nullopt);
  EXPECT_EQ(connectors::text_at(j, "id"), "3397148653");
  EXPECT_EQ(connectors::text_at(j, "big"), "18446744073709551615");
  EXPECT_EQ(connectors::int_at(j, "big"), std::nullopt);
  EXPECT_EQ(connectors::int_at(j, "ids"), 42);
  EXPECT_EQ(connectors::int_at(j, "neg"), -3);
  EXPECT_EQ(connectors::int_at(j, "s"), std::nullopt);
  EXPECT_EQ(connectors::text_at(Json::array(), "x"), "");
  EXPECT_TRUE(connectors::parse_json("{oops").is_discarded());
}

TEST(JsonRead, CorruptNumbersAreMalformedAnswersNotZeros) {
  const Json j =
      Json::parse(R"({"inf":"inf","nan":"NaN","huge":"1e400","price":"-5","last":-0.5,"fee":"-5"})");
  for (const char* key : {"inf", "nan", "huge", "price", "last"}) {
    try {
      connectors::number_at(j, key);
      ADD_FAILURE() << key << " accepted";
    } catch (const ClientError& e) {
      EXPECT_EQ(e.kind(), ClientErrorKind::exchange) << key;
      EXPECT_NE(std::string(e.what()).find("malformed answer"), std::string::npos) << e.what();
    }
  }
  EXPECT_EQ(connectors::number_at(j, "fee"), -5.0);
}

TEST(OrderTools, MergeKeepsOneOrderInItsClosedFormWhereItWasOpen) {
  auto order = [](const char* id, const char* status) {
    Order o;
    o.id = id;
    o.status = *order_status_from_name(status);
    return o;
  };
  const auto merged =
      connectors::merge_orders({order("1", "open"), order("2", "open")},
                               {order("3", "closed"), order("2", "closed"), order("4", "canceled")});
  ASSERT_EQ(merged.size(), 4u);
  EXPECT_EQ(merged[0].id, "1");
  EXPECT_EQ(merged[1].id, "2");
  EXPECT_EQ(merged[1].status, OrderStatus::closed);
  EXPECT_EQ(merged[2].id, "3");
  EXPECT_EQ(merged[3].id, "4");
  EXPECT_EQ(connectors::wire_number(0.00078), "0.00078");
  EXPECT_EQ(connectors::wire_number(55000), "55000");
  EXPECT_EQ(connectors::wire_number(1e-8), "0.00000001");
  for (const char* bad : {"BTCUSDT", "/USDT", "BTC/", "A/B/C"}) {
    EXPECT_THROW(connectors::split_symbol(bad), ClientError) << bad;
  }
}

TEST(OrderTools, OrderRequestsTheConnectorsRefuse) {
  const OrderRequest good{"BTC/USDT", "limit", "buy", 0.1, 100.0, ""};
  EXPECT_NO_THROW(connectors::check_order_request(good));
  std::vector<OrderRequest> bad(6, good);
  bad[0].type = "stop";
  bad[1].side = "long";
  bad[2].amount = 0;
  bad[3].amount = std::nan("");
  bad[4].price.reset();
  bad[5].symbol = "BTCUSDT";
  for (const auto& r : bad) {
    try {
      connectors::check_order_request(r);
      ADD_FAILURE() << "accepted " << r.type << " " << r.side << " " << r.amount;
    } catch (const ClientError& e) {
      EXPECT_EQ(e.kind(), ClientErrorKind::bad_request);
    }
  }
  OrderRequest market = good;
  market.type = "market";
  market.price.reset();
  EXPECT_NO_THROW(connectors::check_order_request(market));
}

TEST(CurlTransport, SendsMethodsHeadersAndBodiesToALocalServer) {
  testkit::FakeExchange server;
  server.on("GET", "/get", 200, R"({"ok":1})", {{"X-Answer", "yes"}});
  server.on("POST", "/post", 201, "created");
  server.on("DELETE", "/delete", 400, R"({"code":-2011})");
  CurlTransport transport;

  HttpResponse r = transport.send({"GET", server.base_url() + "/get?a=1&b=%5B%5D", {{"X-Key", "k"}}, ""});
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, R"({"ok":1})");
  EXPECT_TRUE(r.error.empty());
  bool answered = false;
  for (const auto& [k, v] : r.headers) answered |= (k == "X-Answer" && v == "yes");
  EXPECT_TRUE(answered);

  r = transport.send(
      {"POST", server.base_url() + "/post", {{"Content-Type", "application/json"}}, R"({"x":1})"});
  EXPECT_EQ(r.status, 201);
  r = transport.send({"DELETE", server.base_url() + "/delete?orderId=1", {}, ""});
  EXPECT_EQ(r.status, 400);
  EXPECT_EQ(r.body, R"({"code":-2011})");

  const auto seen = server.seen();
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0].query, "a=1&b=%5B%5D");  // sent exactly as signed
  bool key = false, gzip = false;
  for (const auto& [k, v] : seen[0].headers) {
    key |= (k == "X-Key" && v == "k");
    gzip |= (k == "Accept-Encoding" && v.find("gzip") != std::string::npos);
  }
  EXPECT_TRUE(key);
  EXPECT_TRUE(gzip);
  EXPECT_EQ(seen[1].body, R"({"x":1})");
  EXPECT_EQ(seen[2].method, "DELETE");
  // One connection carried all three: it is kept alive between requests.
  EXPECT_EQ(seen[1].remote_port, seen[0].remote_port);
  EXPECT_EQ(seen[2].remote_port, seen[0].remote_port);
}

TEST(CurlTransport, AnAnswerPastTheCapIsStoppedAndIsNoAnswer) {
  std::ifstream file(std::string(ZENVOR_FIXTURES_DIR) + "/transport/eight_mib_of_blanks.gz",
                     std::ios::binary);
  const std::string bomb((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  ASSERT_LT(bomb.size(), 10'000u);
  testkit::FakeExchange server;
  server.on("GET", "/bomb", 200, bomb,
            {{"Content-Encoding", "gzip"}, {"Content-Type", "application/octet-stream"}});
  server.on("GET", "/plain", 200, std::string(2 << 20, '1'));
  CurlTransport::Options options;
  options.max_body_bytes = 1 << 20;
  CurlTransport transport(options);
  // Counted after decompression: 8 KB on the wire that would be 8 MB in memory is refused.
  for (const char* path : {"/bomb", "/plain"}) {
    const HttpResponse r = transport.send({"GET", server.base_url() + path, {}, ""});
    EXPECT_EQ(r.status, 0) << path;
    EXPECT_TRUE(r.body.empty()) << path;
    EXPECT_NE(r.error.find("larger than 1048576 bytes"), std::string::npos) << r.error;
  }
  // The default cap takes the same answers whole.
  CurlTransport roomy;
  const HttpResponse whole = roomy.send({"GET", server.base_url() + "/bomb", {}, ""});
  EXPECT_EQ(whole.status, 200);
  EXPECT_EQ(whole.body.size(), 8u << 20);
}

TEST(CurlTransport, NoAnswerIsStatusZeroWithAReasonNeverAThrow) {
  CurlTransport transport;
  // Plain http leaves this machine only over TLS.
  HttpResponse r = transport.send({"GET", "http://api.binance.com/api/v3/time", {}, ""});
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.error.find("https"), std::string::npos);
  r = transport.send({"GET", "ftp://127.0.0.1/x", {}, ""});
  EXPECT_EQ(r.status, 0);
  r = transport.send({"GET", "not a url", {}, ""});
  EXPECT_EQ(r.status, 0);
  // Nobody listens on a port just closed.
  std::string closed;
  {
    testkit::FakeExchange server;
    closed = server.base_url();
  }
  r = transport.send({"GET", closed + "/x", {}, ""});
  EXPECT_EQ(r.status, 0);
  EXPECT_FALSE(r.error.empty());
}

}  // namespace
}  // namespace zenvor
