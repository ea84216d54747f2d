// The six exchanges' stream protocols: every parser over documented messages (one fixture file per
// exchange, one case a message), the log-ins signed at a fixed time against signatures computed
// apart with `openssl dgst`, KuCoin's token calls, and the addresses each stream opens.
#include "exchange/stream/stream_protocol.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "exchange/client/client_error.hpp"
#include "recorded_transport.hpp"

namespace zenvor::stream {
namespace {

using nlohmann::json;
using testkit::load_exchange_fixture;

const std::vector<std::string> kExchanges = {"binance", "okx", "bybit", "gate", "huobi", "kucoin"};

// The market table's names for the exchanges that spell pairs without a separator.
std::string symbol_of(const std::string& id) {
  static const std::map<std::string, std::string> kNames = {{"BTCUSDT", "BTC/USDT"}, {"btcusdt", "BTC/USDT"}};
  const auto it = kNames.find(id);
  return it == kNames.end() ? id : it->second;
}

std::unique_ptr<StreamProtocol> protocol(const std::string& exchange, const ClientOptions& options = {},
                                         const std::string& stream_base = {}) {
  return make_stream_protocol(exchange, options, stream_base, symbol_of);
}

void expect_number(double actual, const json& expected, const std::string& what) {
  const double want = expected.get<double>();
  EXPECT_NEAR(actual, want, 1e-9 * std::max(1.0, std::abs(want))) << what;
}

void expect_order(const OrderUpdate& got, const json& want, const std::string& where) {
  const Order& o = got.order;
  EXPECT_EQ(o.id, want.at("id").get<std::string>()) << where;
  EXPECT_EQ(o.client_order_id, want.at("client_order_id").get<std::string>()) << where;
  EXPECT_EQ(o.symbol, want.at("symbol").get<std::string>()) << where;
  EXPECT_EQ(o.side_name(), want.at("side").get<std::string>()) << where;
  EXPECT_EQ(o.type_name(), want.at("type").get<std::string>()) << where;
  EXPECT_EQ(to_name(o.status), want.at("status").get<std::string>()) << where;
  expect_number(o.price, want.at("price"), where + " price");
  expect_number(o.amount, want.at("amount"), where + " amount");
  expect_number(o.filled, want.at("filled"), where + " filled");
  expect_number(o.cost, want.at("cost"), where + " cost");
  if (want.contains("timestamp_ms")) {
    EXPECT_EQ(o.timestamp_ms, want.at("timestamp_ms").get<std::int64_t>()) << where;
  }
  if (want.at("fee").is_null()) {
    EXPECT_FALSE(o.fee) << where;
  } else {
    ASSERT_TRUE(o.fee) << where;
    EXPECT_EQ(o.fee->currency, want.at("fee").at("currency").get<std::string>()) << where;
    expect_number(o.fee->cost, want.at("fee").at("cost"), where + " fee");
  }
  EXPECT_EQ(got.complete, want.at("complete").get<bool>()) << where;
}

TEST(StreamParsers, DocumentedMessagesOfEveryExchange) {
  for (const auto& exchange : kExchanges) {
    const auto proto = protocol(exchange);
    ASSERT_TRUE(proto) << exchange;
    EXPECT_EQ(proto->exchange_id(), exchange);
    const json fixture = load_exchange_fixture(exchange + "/stream-messages.json");
    for (const json& c : fixture.at("cases")) {
      const std::string where = exchange + ": " + c.at("name").get<std::string>();
      const json& message = c.at("message");
      const StreamEvent ev = proto->parse(message.is_string() ? message.get<std::string>() : message.dump());
      const json& want = c.at("expect");

      const json orders = want.value("orders", json::array());
      ASSERT_EQ(ev.orders.size(), orders.size()) << where;
      for (std::size_t i = 0; i < orders.size(); ++i) expect_order(ev.orders[i], orders[i], where);

      const json balances = want.value("balances", json::object());
      ASSERT_EQ(ev.balances.size(), balances.size()) << where;
      for (const auto& [currency, entry] : balances.items()) {
        const auto it = ev.balances.find(currency);
        ASSERT_NE(it, ev.balances.end()) << where << " " << currency;
        for (const auto& [field, value] :
             {std::pair{"free", it->second.free}, std::pair{"used", it->second.used},
              std::pair{"total", it->second.total}}) {
          ASSERT_TRUE(value) << where << " " << currency << " " << field;
          expect_number(*value, entry.at(field), where + " " + currency + " " + field);
        }
      }

      const json tickers = want.value("tickers", json::array());
      ASSERT_EQ(ev.tickers.size(), tickers.size()) << where;
      for (std::size_t i = 0; i < tickers.size(); ++i) {
        EXPECT_EQ(ev.tickers[i].symbol, tickers[i].at("symbol").get<std::string>()) << where;
        ASSERT_TRUE(ev.tickers[i].last) << where;
        expect_number(*ev.tickers[i].last, tickers[i].at("last"), where + " last");
      }

      const json replies = want.value("replies", json::array());
      ASSERT_EQ(ev.replies.size(), replies.size()) << where;
      for (std::size_t i = 0; i < replies.size(); ++i)
        EXPECT_EQ(json::parse(ev.replies[i]), replies[i]) << where;

      EXPECT_EQ(ev.welcomed, want.value("welcomed", false)) << where;
      EXPECT_EQ(ev.subscribed, want.value("subscribed", false)) << where;
      EXPECT_EQ(ev.refused.value_or("<none>"), want.value("refused", "<none>")) << where;
    }
  }
}

TEST(StreamParsers, NoSymbolLookupKeepsTheExchangeSpelling) {
  const auto binance = make_stream_protocol("binance", {});
  const StreamEvent ev = binance->parse(
      R"({"stream":"btcusdt@miniTicker","data":{"e":"24hrMiniTicker","s":"BTCUSDT","c":"1.5"}})");
  ASSERT_EQ(ev.tickers.size(), 1u);
  EXPECT_EQ(ev.tickers[0].symbol, "BTCUSDT");
}

TEST(StreamProtocols, PaperHasNone) {
  EXPECT_EQ(make_stream_protocol("paper", {}), nullptr);
  EXPECT_EQ(make_stream_protocol("", {}), nullptr);
}

// Credentials and the time every log-in below is signed with; the signatures were computed with
// `printf '%s' PREHASH | openssl dgst -sha256|-sha512 -hmac zv-secret [-binary | base64]`.
const Credentials kKeys{"zv-key", "zv-secret", "zv-pass"};
constexpr std::int64_t kNowMs = 1'700'000'000'123;  // 2023-11-14T22:13:20.123Z

struct LoginCase {
  const char* exchange;
  const char* url;
  std::vector<const char*> on_open;
};

TEST(StreamLogins, SignedAtAFixedTime) {
  const LoginCase cases[] = {
      {"binance",
       "wss://ws-api.binance.com:443/ws-api/v3",
       {R"({"id":"zenvor-user-data","method":"userDataStream.subscribe.signature","params":{"apiKey":"zv-key",)"
        R"("signature":"a85530d43d90110f99a8f92f001c51e221a77607d9fe07ff6a3fc0debf162d75","timestamp":1700000000123}})"}},
      {"okx",
       "wss://ws.okx.com:8443/ws/v5/private",
       {R"({"op":"login","args":[{"apiKey":"zv-key","passphrase":"zv-pass","timestamp":"1700000000",)"
        R"("sign":"eyUrGJxrBvCx8XpZHfOMPopsVIn+wwW4miKIVIdYwKg="}]})"}},
      {"bybit",
       "wss://stream.bybit.com/v5/private",
       {R"({"req_id":"zenvor-auth","op":"auth","args":["zv-key",1700000010123,)"
        R"("dcecc9edc1f831a2e868705a0824d6ec6c1d4e19caeb53f404d559f6b2f83223"]})"}},
      {"gate",
       "wss://api.gateio.ws/ws/v4/",
       {R"({"time":1700000000,"channel":"spot.orders","event":"subscribe","payload":["!all"],"auth":{"method":"api_key",)"
        R"("KEY":"zv-key","SIGN":"e09a9442e36d6bda6bf38164d6eaec1641b372b602b1a795e82545b2caf8376889694b0e057c12e64fb5)"
        R"(540d9109755bc9e85f29be32e40588ba504de4bd1915"}})",
        R"({"time":1700000000,"channel":"spot.balances","event":"subscribe","auth":{"method":"api_key","KEY":"zv-key",)"
        R"("SIGN":"3abba2c2afa84d7239d1f5d2017e537c01ee3fa9b7fae60638ff9d8f0f9b95a13167f0432b1b33b176da038e12dbd5c02b66e)"
        R"(f0e56ad7820add3583992bfc662"}})"}},
      {"huobi",
       "wss://api.huobi.pro/ws/v2",
       {R"({"action":"req","ch":"auth","params":{"authType":"api","accessKey":"zv-key","signatureMethod":"HmacSHA256",)"
        R"("signatureVersion":"2.1","timestamp":"2023-11-14T22:13:20",)"
        R"("signature":"OwdFZJwGxODipnAtjvKH2pdUDlsl4WODR+YGNtAr73Q="}})"}},
  };
  for (const auto& c : cases) {
    const auto proto = protocol(c.exchange);
    EXPECT_FALSE(proto->preparation(kKeys, kNowMs)) << c.exchange;
    const StreamEndpoint ep = proto->private_endpoint(kKeys, kNowMs, std::nullopt);
    EXPECT_EQ(ep.url, c.url) << c.exchange;
    ASSERT_EQ(ep.on_open.size(), c.on_open.size()) << c.exchange;
    for (std::size_t i = 0; i < c.on_open.size(); ++i) {
      EXPECT_EQ(json::parse(ep.on_open[i]), json::parse(c.on_open[i])) << c.exchange;
    }
  }
}

TEST(StreamLogins, KeepAliveAsEachExchangeAsks) {
  struct Case {
    const char* exchange;
    std::chrono::milliseconds interval;
    const char* ping_text;
  };
  const Case cases[] = {{"binance", std::chrono::seconds(20), ""},
                        {"okx", std::chrono::seconds(20), "ping"},
                        {"bybit", std::chrono::seconds(20), R"({"op":"ping"})"},
                        {"gate", std::chrono::seconds(10), ""},
                        {"huobi", std::chrono::seconds(20), ""}};
  for (const auto& c : cases) {
    const KeepAlive k = protocol(c.exchange)->private_endpoint(kKeys, kNowMs, std::nullopt).keep_alive;
    EXPECT_EQ(k.interval, c.interval) << c.exchange;
    EXPECT_EQ(k.ping_text, c.ping_text) << c.exchange;
    EXPECT_GT(k.silence_limit, k.interval) << c.exchange;
  }
  // Binance ends every connection after a day: it is opened again before.
  const auto max_age = protocol("binance")->private_endpoint(kKeys, kNowMs, std::nullopt).max_age;
  ASSERT_TRUE(max_age);
  EXPECT_LT(*max_age, std::chrono::hours(24));
}

TEST(StreamLogins, TestnetAndLocalAddresses) {
  ClientOptions testnet;
  testnet.testnet = true;
  EXPECT_EQ(protocol("binance", testnet)->private_endpoint(kKeys, kNowMs, std::nullopt).url,
            "wss://ws-api.testnet.binance.vision/ws-api/v3");
  EXPECT_EQ(protocol("okx", testnet)->private_endpoint(kKeys, kNowMs, std::nullopt).url,
            "wss://wspap.okx.com:8443/ws/v5/private");
  EXPECT_EQ(protocol("bybit", testnet)->private_endpoint(kKeys, kNowMs, std::nullopt).url,
            "wss://stream-testnet.bybit.com/v5/private");
  // No testnet: refused rather than trading live.
  try {
    protocol("huobi", testnet)->private_endpoint(kKeys, kNowMs, std::nullopt);
    ADD_FAILURE() << "Huobi has no testnet";
  } catch (const ClientError& e) {
    EXPECT_EQ(e.kind(), ClientErrorKind::not_supported);
  }
  EXPECT_THROW(protocol("kucoin", testnet)->preparation(kKeys, kNowMs), ClientError);
  // A local server takes the place of the host; the path stays.
  EXPECT_EQ(protocol("huobi", {}, "ws://127.0.0.1:8123/")->private_endpoint(kKeys, kNowMs, std::nullopt).url,
            "ws://127.0.0.1:8123/ws/v2");
  EXPECT_EQ(
      protocol("gate", testnet, "ws://127.0.0.1:8123")->private_endpoint(kKeys, kNowMs, std::nullopt).url,
      "ws://127.0.0.1:8123/v4/ws/spot");
}

HttpResponse token_answer(const std::string& body, int status = 200) {
  HttpResponse r;
  r.status = status;
  r.body = body;
  return r;
}

const char* const kTokenAnswer =
    R"({"code":"200000","data":{"token":"2neAiuYvAU61ZDXANAGAsiL4-iAExhsBXZxftpOeh_55i3Ysy2q2LEsEWU64mdzUOPusi34M_wGoSf7iNyEWJ1UQy47YbpY4zVdzilNP-Bj3iXzrjjGlWtiYB9J6i9GjsxUuhPw3BlrzazF6ghq4Lzf7scStOz3KkxjwpsOBCH4=.WNQmhZQeUKIkh97KYgU0Lg==",)"
    R"("instanceServers":[{"endpoint":"wss://ws-api-spot.kucoin.com/","encrypt":true,"protocol":"websocket","pingInterval":18000,"pingTimeout":10000}]}})";

TEST(StreamLogins, KucoinPrivateTokenIsSignedAndRead) {
  const auto kucoin = protocol("kucoin");
  const auto prep = kucoin->preparation(kKeys, kNowMs);
  ASSERT_TRUE(prep);
  EXPECT_EQ(prep->request.method, "POST");
  EXPECT_EQ(prep->request.url, "https://api.kucoin.com/api/v1/bullet-private");
  EXPECT_EQ(prep->request.body, "");
  const auto header = [&](const std::string& name) {
    for (const auto& [key, value] : prep->request.headers) {
      if (key == name) return value;
    }
    return std::string("<missing>");
  };
  EXPECT_EQ(header("KC-API-KEY"), "zv-key");
  EXPECT_EQ(header("KC-API-TIMESTAMP"), "1700000000123");
  EXPECT_EQ(header("KC-API-SIGN"), "YDovOWIeXMGHAXlAMEcpRR/4eIkGeEtNqa+kzfu6Duc=");
  EXPECT_EQ(header("KC-API-PASSPHRASE"), "W8EORAILNbkq20H5kYoe1pHFquU9K7FNM7V7l7+JFzg=");

  const StreamEndpoint ep = kucoin->private_endpoint(kKeys, kNowMs, token_answer(kTokenAnswer));
  EXPECT_EQ(ep.url.rfind("wss://ws-api-spot.kucoin.com/?token=2neAiuYvAU61ZDXANAGAsiL4-iAExhsBXZ", 0), 0u)
      << ep.url;
  EXPECT_NE(ep.url.find("%3D.WNQmhZQeUKIkh97KYgU0Lg%3D%3D&connectId=zenvor-private-1700000000123"),
            std::string::npos)
      << ep.url;
  EXPECT_EQ(ep.keep_alive.interval, std::chrono::milliseconds(18'000));
  EXPECT_EQ(ep.keep_alive.silence_limit, std::chrono::milliseconds(28'000));
  EXPECT_EQ(json::parse(ep.keep_alive.ping_text).at("type"), "ping");
  // The channels are asked for once the server welcomes the connection.
  EXPECT_TRUE(ep.on_open_after_welcome);
  ASSERT_EQ(ep.on_open.size(), 2u);
  EXPECT_EQ(json::parse(ep.on_open[0]),
            json::parse(R"({"id":"zenvor-orders","type":"subscribe","topic":"/spotMarket/tradeOrdersV2",)"
                        R"("privateChannel":true,"response":true})"));
  EXPECT_EQ(json::parse(ep.on_open[1]).at("topic"), "/account/balance");

  // A local server stands in for the one the token names.
  EXPECT_EQ(protocol("kucoin", {}, "ws://127.0.0.1:9000")
                ->private_endpoint(kKeys, kNowMs, token_answer(kTokenAnswer))
                .url.rfind("ws://127.0.0.1:9000/?token=", 0),
            0u);
}

TEST(StreamLogins, KucoinTokenRefusalsThrowTheirKind) {
  const auto kucoin = protocol("kucoin");
  struct Case {
    HttpResponse answer;
    ClientErrorKind kind;
  };
  const Case cases[] = {
      {token_answer(R"({"code":"400003","msg":"KC-API-KEY not exists"})", 401),
       ClientErrorKind::authentication},
      {token_answer(R"({"code":"200000","data":{"token":""}})"), ClientErrorKind::exchange},
      {token_answer("<html>bad gateway</html>", 502), ClientErrorKind::network},
  };
  for (const auto& c : cases) {
    try {
      kucoin->private_endpoint(kKeys, kNowMs, c.answer);
      ADD_FAILURE() << c.answer.body;
    } catch (const ClientError& e) {
      EXPECT_TRUE(e.is(c.kind)) << c.answer.body << ": " << e.what();
    }
  }
  EXPECT_THROW(kucoin->private_endpoint(kKeys, kNowMs, std::nullopt), ClientError);
}

TEST(StreamTickers, EndpointsOfThePublicStreams) {
  const std::vector<std::string> okx_ids = {"BTC-USDT", "ETH-USDT"};
  const auto binance = protocol("binance")->ticker_endpoint({"BTCUSDT", "ETHUSDT"}, kNowMs);
  ASSERT_TRUE(binance);
  EXPECT_EQ(binance->url,
            "wss://stream.binance.com:9443/stream?streams=btcusdt@miniTicker/ethusdt@miniTicker");
  EXPECT_TRUE(binance->on_open.empty());

  const auto okx = protocol("okx")->ticker_endpoint(okx_ids, kNowMs);
  ASSERT_TRUE(okx);
  EXPECT_EQ(okx->url, "wss://ws.okx.com:8443/ws/v5/public");
  EXPECT_EQ(json::parse(okx->on_open.at(0)),
            json::parse(R"({"op":"subscribe","args":[{"channel":"tickers","instId":"BTC-USDT"},)"
                        R"({"channel":"tickers","instId":"ETH-USDT"}]})"));

  // Bybit takes ten topics a request.
  std::vector<std::string> many;
  for (int i = 0; i < 12; ++i) many.push_back("C" + std::to_string(i) + "USDT");
  const auto bybit = protocol("bybit")->ticker_endpoint(many, kNowMs);
  ASSERT_TRUE(bybit);
  EXPECT_EQ(bybit->url, "wss://stream.bybit.com/v5/public/spot");
  ASSERT_EQ(bybit->on_open.size(), 2u);
  EXPECT_EQ(json::parse(bybit->on_open[0]).at("args").size(), 10u);
  EXPECT_EQ(json::parse(bybit->on_open[1]).at("args"),
            json::parse(R"(["tickers.C10USDT","tickers.C11USDT"])"));

  const auto gate = protocol("gate")->ticker_endpoint({"BTC_USDT"}, kNowMs);
  ASSERT_TRUE(gate);
  EXPECT_EQ(
      json::parse(gate->on_open.at(0)),
      json::parse(
          R"({"time":1700000000,"channel":"spot.tickers","event":"subscribe","payload":["BTC_USDT"]})"));

  // Huobi's market feed comes in gzip-packed frames.
  const auto huobi = protocol("huobi")->ticker_endpoint({"btcusdt", "ethusdt"}, kNowMs);
  ASSERT_TRUE(huobi);
  EXPECT_EQ(huobi->url, "wss://api.huobi.pro/ws");
  EXPECT_TRUE(huobi->gzip_frames);
  ASSERT_EQ(huobi->on_open.size(), 2u);
  EXPECT_EQ(json::parse(huobi->on_open[1]),
            json::parse(R"({"sub":"market.ethusdt.ticker","id":"zenvor-ethusdt"})"));
  EXPECT_FALSE(okx->gzip_frames);

  // KuCoin's needs its public token first.
  const auto kucoin = protocol("kucoin");
  EXPECT_FALSE(kucoin->ticker_endpoint({"BTC-USDT"}, kNowMs));
  const auto prep = kucoin->ticker_preparation(kNowMs);
  ASSERT_TRUE(prep);
  EXPECT_EQ(prep->request.method, "POST");
  EXPECT_EQ(prep->request.url, "https://api.kucoin.com/api/v1/bullet-public");
  const auto kucoin_ep = kucoin->prepared_ticker_endpoint(okx_ids, kNowMs, token_answer(kTokenAnswer));
  ASSERT_TRUE(kucoin_ep);
  EXPECT_EQ(json::parse(kucoin_ep->on_open.at(0)).at("topic"), "/market/ticker:BTC-USDT,ETH-USDT");
  EXPECT_TRUE(kucoin_ep->on_open_after_welcome);
  EXPECT_FALSE(okx->on_open_after_welcome);
  // The others need no preparation and answer as without one.
  EXPECT_FALSE(protocol("okx")->ticker_preparation(kNowMs));
  EXPECT_EQ(protocol("okx")->prepared_ticker_endpoint(okx_ids, kNowMs, std::nullopt)->on_open, okx->on_open);

  for (const auto& exchange : kExchanges)
    EXPECT_FALSE(protocol(exchange)->ticker_endpoint({}, kNowMs)) << exchange;
}

}  // namespace
}  // namespace zenvor::stream
