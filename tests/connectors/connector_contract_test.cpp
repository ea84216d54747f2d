// Behaviour every REST connector shares, run over each connector's test kit.
#include <atomic>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/exchange_info.hpp"
#include "connector_kit.hpp"
#include "fake_exchange.hpp"

namespace zenvor::testkit {
namespace {

struct Operation {
  const char* name;
  std::function<void(ExchangeClient&, const std::string& symbol)> run;
};

OrderRequest limit_buy(const std::string& symbol) {
  return {symbol, "limit", "buy", 0.01, 20000.0, "zenvor42"};
}

const std::vector<Operation>& operations() {
  static const std::vector<Operation> kOps{
      {"markets", [](ExchangeClient& c, const std::string&) { c.load_markets(); }},
      {"tickers", [](ExchangeClient& c, const std::string& s) { c.fetch_tickers({s}); }},
      {"balance", [](ExchangeClient& c, const std::string&) { c.fetch_balance(); }},
      {"open orders", [](ExchangeClient& c, const std::string& s) { c.fetch_open_orders(s); }},
      {"all open orders", [](ExchangeClient& c, const std::string&) { c.fetch_all_open_orders(); }},
      {"closed orders", [](ExchangeClient& c, const std::string& s) { c.fetch_closed_orders(s); }},
      {"orders", [](ExchangeClient& c, const std::string& s) { c.fetch_orders(s, 1'699'990'000'000); }},
      {"order", [](ExchangeClient& c, const std::string& s) { c.fetch_order("123", s); }},
      {"create limit", [](ExchangeClient& c, const std::string& s) { c.create_order(limit_buy(s)); }},
      {"create market",
       [](ExchangeClient& c, const std::string& s) {
         c.create_order({s, "market", "sell", 0.01, {}, "zenvor43"});
       }},
      {"cancel", [](ExchangeClient& c, const std::string& s) { c.cancel_order("123", s); }},
      {"candles", [](ExchangeClient& c, const std::string& s) { c.fetch_ohlcv(s, "1h"); }},
  };
  return kOps;
}

TEST_P(ConnectorContract, EveryOperationSucceedsOnRecordedAnswers) {
  auto client = make();
  for (const auto& op : operations()) {
    SCOPED_TRACE(op.name);
    EXPECT_NO_THROW(op.run(*client, GetParam().symbol));
  }
  EXPECT_EQ(client->precision_mode(), GetParam().precision_mode);
  EXPECT_EQ(client->id(), GetParam().id);
}

// The program's table of exchanges (key panel, registry, simulator) says what the connector does.
TEST_P(ConnectorContract, TheExchangeTableAgreesWithTheConnector) {
  const ExchangeInfo* info = exchange_info(GetParam().id);
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->needs_passphrase, GetParam().uses_password);
  EXPECT_EQ(info->has_testnet, GetParam().has_testnet);
  EXPECT_EQ(info->precision_mode, GetParam().precision_mode);
}

TEST_P(ConnectorContract, MarketsUseUnifiedSymbolsAndTickSizes) {
  const MarketTable markets = make()->load_markets();
  ASSERT_TRUE(markets.count(GetParam().symbol)) << "the recorded pair is missing";
  for (const auto& [symbol, m] : markets) {
    EXPECT_EQ(symbol, m.base + "/" + m.quote);
    EXPECT_FALSE(m.exchange_symbol.empty());
    ASSERT_TRUE(m.precision.price && m.precision.amount) << symbol;
    if (GetParam().precision_mode == PrecisionMode::tick_size) {
      // A tick size is a step below one for these pairs, never a count of decimals.
      EXPECT_GT(*m.precision.price, 0.0);
      EXPECT_LT(*m.precision.amount, 1.0);
    } else {
      // A count of decimals: whole and not negative.
      EXPECT_GE(*m.precision.amount, 0.0);
      EXPECT_EQ(*m.precision.amount, std::floor(*m.precision.amount));
      EXPECT_EQ(*m.precision.price, std::floor(*m.precision.price));
    }
  }
}

// The engine listens to every pair a bot names; one the exchange does not list must not cost the
// prices of all the others.
TEST_P(ConnectorContract, TickersLeaveOutPairsTheExchangeDoesNotList) {
  auto client = make();
  const TickerMap tickers = client->fetch_tickers({GetParam().symbol, "NOPE/USDT"});
  ASSERT_TRUE(tickers.count(GetParam().symbol));
  EXPECT_TRUE(tickers.at(GetParam().symbol).last.has_value());
  EXPECT_FALSE(tickers.count("NOPE/USDT"));
  for (const auto& s : recorded->sent())
    EXPECT_EQ(s.request.url.find("NOPE"), std::string::npos) << s.request.url;
  EXPECT_TRUE(client->fetch_tickers({}).empty());
}

TEST_P(ConnectorContract, CandlesComeOldestFirstAndOnlyForKnownTimeframes) {
  auto client = make();
  const auto candles = client->fetch_ohlcv(GetParam().symbol, "1h");
  ASSERT_GE(candles.size(), 2u);
  for (std::size_t i = 1; i < candles.size(); ++i) EXPECT_LT(candles[i - 1].time_ms, candles[i].time_ms);
  recorded->clear_sent();
  try {
    client->fetch_ohlcv(GetParam().symbol, "1m");
    FAIL() << "1m is not a timeframe the engine uses";
  } catch (const ClientError& e) {
    EXPECT_EQ(e.kind(), ClientErrorKind::bad_request);
  }
  EXPECT_TRUE(recorded->sent().empty());
}

TEST_P(ConnectorContract, CreateOrderSendsTheClientOrderId) {
  auto client = make();
  client->create_order(limit_buy(GetParam().symbol));
  bool found = false;
  for (const auto& s : recorded->sent()) {
    if (s.request.url.find("zenvor42") != std::string::npos ||
        s.request.body.find("zenvor42") != std::string::npos) {
      found = true;
    }
  }
  EXPECT_TRUE(found);
}

// A lost answer to a create may hide a placed order: the client looks for it by its client order id,
// so the caller does not place it a second time.
TEST_P(ConnectorContract, ALostOrderAnswerIsLookedUpBeforeItCountsAsFailed) {
  auto faulty = std::make_shared<FaultyTransport>(recorded);
  auto client = make(faulty);
  // The clock offset and the account's own settings are read by a first order, before the fault.
  client->create_order(limit_buy(GetParam().symbol));
  recorded->clear_sent();
  faulty->fail_next(1, 504);
  const Order found = client->create_order(limit_buy(GetParam().symbol));
  EXPECT_FALSE(found.id.empty());
  bool looked_up = false;
  for (const auto& s : recorded->sent()) {
    EXPECT_NE(s.request.method, "POST") << "placed again: " << s.request.url;
    if (s.request.method == "GET" && s.request.url.find("zenvor42") != std::string::npos) looked_up = true;
  }
  EXPECT_TRUE(looked_up);

  auto expect_network_failure = [&](const OrderRequest& r) {
    try {
      client->create_order(r);
      ADD_FAILURE() << "no failure";
    } catch (const ClientError& e) {
      EXPECT_EQ(e.kind(), ClientErrorKind::network) << e.what();
    }
  };
  // Without a client order id there is nothing to look for.
  OrderRequest anonymous = limit_buy(GetParam().symbol);
  anonymous.client_order_id.clear();
  recorded->clear_sent();
  faulty->fail_next(1, 0);
  expect_network_failure(anonymous);
  EXPECT_TRUE(recorded->sent().empty());
  // Not found either: the lost answer is reported as it was.
  recorded->answer_all(GetParam().error_saying("Order does not exist."), GetParam().time_path);
  faulty->fail_next(1, 0);
  expect_network_failure(limit_buy(GetParam().symbol));
}

// Answers an exchange must never be trusted with: each becomes a client failure, never a crash.
TEST_P(ConnectorContract, MalformedAnswersBecomeClientErrors) {
  const std::vector<std::string> bodies{
      "",         "not json",       "{}", "[]", "null", "{\"data\":5,\"result\":5}", "[1,2,3]", "{\"code\":",
      "\"text\"", "{\"list\":[{}]}"};
  for (const auto& body : bodies) {
    auto client = make();
    HttpResponse r;
    r.status = 200;
    r.body = body;
    recorded->answer_all(r, GetParam().time_path);
    for (const auto& op : operations()) {
      SCOPED_TRACE(std::string(op.name) + " on '" + body + "'");
      try {
        op.run(*client, GetParam().symbol);
      } catch (const ClientError&) {
      } catch (const std::exception& e) {
        ADD_FAILURE() << "not a client failure: " << e.what();
      }
    }
  }
  // A body that is no JSON at all is always an exchange failure.
  auto client = make();
  HttpResponse junk;
  junk.status = 200;
  junk.body = "<html>maintenance</html>";
  recorded->answer_all(junk, GetParam().time_path);
  for (const auto& op : operations()) {
    SCOPED_TRACE(op.name);
    try {
      op.run(*client, GetParam().symbol);
      ADD_FAILURE() << "accepted a non-JSON answer";
    } catch (const ClientError& e) {
      EXPECT_EQ(e.kind(), ClientErrorKind::exchange) << e.what();
    }
  }
}

TEST_P(ConnectorContract, TransportFailuresAreNetworkErrors) {
  struct Case {
    int status;
    const char* body;
  };
  const Case cases[] = {{0, ""}, {502, "<html>Bad gateway</html>"}, {503, ""}, {504, "upstream timed out"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    auto faulty = std::make_shared<FaultyTransport>(recorded);
    auto client = make(faulty);
    faulty->fail_next(100, c.status, c.body);
    try {
      client->fetch_tickers({GetParam().symbol});
      FAIL() << "no failure";
    } catch (const ClientError& e) {
      EXPECT_EQ(e.kind(), ClientErrorKind::network) << e.what();
    }
  }
}

TEST_P(ConnectorContract, ThrottlingCarriesTheHintAndHoldsBackTheNextRequest) {
  auto client = make();
  recorded->once("GET", GetParam().balance_path, GetParam().throttled);
  try {
    client->fetch_balance();
    FAIL() << "no failure";
  } catch (const ClientError& e) {
    EXPECT_EQ(e.kind(), ClientErrorKind::throttling) << e.what();
    EXPECT_EQ(e.retry_after_ms(), GetParam().throttled_retry_after_ms);
  }
  const std::int64_t before = clock->now_ms();
  client->fetch_balance();
  const auto sent = recorded->sent_to(GetParam().balance_path);
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_GE(sent[1].at_ms - before, GetParam().throttled_retry_after_ms.value_or(1));
}

TEST_P(ConnectorContract, SignsWithTheExchangesTimeAndResyncsAfterARejectedTimestamp) {
  const std::int64_t ahead_ms = 5'000;
  recorded->on("GET", GetParam().time_path, GetParam().time_answer(clock->now_ms() + ahead_ms));
  auto client = make();
  client->fetch_balance();
  auto signed_requests = recorded->sent_to(GetParam().balance_path);
  ASSERT_EQ(signed_requests.size(), 1u);
  EXPECT_EQ(GetParam().timestamp_of(signed_requests[0].request), signed_requests[0].at_ms + ahead_ms);

  // The exchange's clock jumps; it rejects the next timestamp once, and the client measures again.
  recorded->on("GET", GetParam().time_path, GetParam().time_answer(clock->now_ms() + 9'000));
  recorded->once("GET", GetParam().balance_path, GetParam().timestamp_rejected);
  EXPECT_NO_THROW(client->fetch_balance());
  EXPECT_EQ(recorded->sent_to(GetParam().time_path).size(), 2u);
  signed_requests = recorded->sent_to(GetParam().balance_path);
  ASSERT_EQ(signed_requests.size(), 3u);
  EXPECT_EQ(GetParam().timestamp_of(signed_requests[2].request), signed_requests[2].at_ms + 9'000);

  // Rejected again after the new measurement: a refusal by the exchange, not a key problem and not an
  // unknown outcome.
  recorded->once("GET", GetParam().balance_path, GetParam().timestamp_rejected);
  recorded->once("GET", GetParam().balance_path, GetParam().timestamp_rejected);
  try {
    client->fetch_balance();
    FAIL() << "no failure";
  } catch (const ClientError& e) {
    EXPECT_EQ(e.kind(), ClientErrorKind::exchange) << e.what();
  }

  // An order refused that way was not placed: it is not looked up by its client order id.
  recorded->answer_all(GetParam().timestamp_rejected, GetParam().time_path);
  recorded->clear_sent();
  try {
    client->create_order(limit_buy(GetParam().symbol));
    FAIL() << "no failure";
  } catch (const ClientError& e) {
    EXPECT_EQ(e.kind(), ClientErrorKind::exchange) << e.what();
  }
  for (const auto& s : recorded->sent()) {
    EXPECT_FALSE(s.request.method == "GET" && s.request.url.find("zenvor42") != std::string::npos)
        << "looked up: " << s.request.url;
  }
}

TEST_P(ConnectorContract, ManyRequestsQueueWithinTheExchangesLimit) {
  auto client = make();
  const int per_window = GetParam().balance_per_window;
  const std::int64_t window = GetParam().window_ms;
  const std::int64_t start = clock->now_ms();
  for (int i = 0; i < 2 * per_window + 1; ++i) client->fetch_balance();
  const auto sent = recorded->sent_to(GetParam().balance_path);
  ASSERT_EQ(sent.size(), static_cast<std::size_t>(2 * per_window + 1));
  for (std::size_t i = static_cast<std::size_t>(per_window); i < sent.size(); ++i) {
    EXPECT_GE(sent[i].at_ms - sent[i - static_cast<std::size_t>(per_window)].at_ms, window) << i;
  }
  EXPECT_GE(clock->now_ms() - start, 2 * window);
}

TEST_P(ConnectorContract, SecretsStayOutOfFailures) {
  const Credentials creds = kit_credentials();
  auto client = make();
  // An exchange echoing what it received must not carry our keys into a message.
  recorded->answer_all(
      GetParam().error_saying("bad key " + creds.api_key + " / " + creds.secret + " / " + creds.password),
      GetParam().time_path);
  for (const auto& op : operations()) {
    SCOPED_TRACE(op.name);
    try {
      op.run(*client, GetParam().symbol);
      ADD_FAILURE() << "no failure";
    } catch (const ClientError& e) {
      const std::string text = e.what();
      EXPECT_EQ(text.find(creds.api_key), std::string::npos) << text;
      EXPECT_EQ(text.find(creds.secret), std::string::npos) << text;
      EXPECT_EQ(text.find(creds.password), std::string::npos) << text;
    }
  }
  // The secret itself never travels; the passphrase only where the exchange asks for it.
  for (const auto& s : recorded->sent()) {
    std::string all = s.request.url + s.request.body;
    for (const auto& [k, v] : s.request.headers) all += k + v;
    EXPECT_EQ(all.find(creds.secret), std::string::npos);
    if (!GetParam().uses_password) {
      EXPECT_EQ(all.find(creds.password), std::string::npos);
    }
  }
}

TEST_P(ConnectorContract, SignedRequestsWithoutKeysFailBeforeSending) {
  ClientConfig config;
  config.clock = clock;
  config.transport = recorded;
  auto client = make_rest_client(GetParam().id, config);
  try {
    client->fetch_balance();
    FAIL() << "no failure";
  } catch (const ClientError& e) {
    EXPECT_EQ(e.kind(), ClientErrorKind::authentication);
  }
  EXPECT_TRUE(recorded->sent_to(GetParam().balance_path).empty());
}

TEST_P(ConnectorContract, BaseUrlOverrideAndTestnetSwitch) {
  ClientOptions override_url;
  override_url.base_url = "https://exchange.example.test/";
  make(nullptr, override_url)->fetch_balance();
  for (const auto& s : recorded->sent()) {
    EXPECT_EQ(s.request.url.rfind("https://exchange.example.test/", 0), 0u) << s.request.url;
    EXPECT_FALSE(GetParam().is_testnet(s.request));
  }
  recorded->clear_sent();
  ClientOptions testnet;
  testnet.testnet = true;
  if (!GetParam().has_testnet) {
    try {
      make(nullptr, testnet);
      FAIL() << "a testnet switch without a testnet must not trade live";
    } catch (const ClientError& e) {
      EXPECT_EQ(e.kind(), ClientErrorKind::not_supported);
    }
    // A host named by the user is taken as the test host.
    testnet.base_url = override_url.base_url;
    make(nullptr, testnet)->fetch_balance();
    ASSERT_FALSE(recorded->sent().empty());
    for (const auto& s : recorded->sent()) {
      EXPECT_EQ(s.request.url.rfind("https://exchange.example.test/", 0), 0u) << s.request.url;
    }
    return;
  }
  make(nullptr, testnet)->fetch_balance();
  ASSERT_FALSE(recorded->sent().empty());
  for (const auto& s : recorded->sent()) EXPECT_TRUE(GetParam().is_testnet(s.request)) << s.request.url;
}

TEST_P(ConnectorContract, EveryOperationWorksOverTheWire) {
  FakeExchange fake(recorded);
  ClientConfig config;
  config.credentials = kit_credentials();
  config.options.base_url = fake.base_url();
  config.clock = clock;  // the transport is the real libcurl one
  auto client = make_rest_client(GetParam().id, config);
  for (const auto& op : operations()) {
    SCOPED_TRACE(op.name);
    EXPECT_NO_THROW(op.run(*client, GetParam().symbol));
  }
  const auto balance = recorded->sent_to(GetParam().balance_path);
  ASSERT_FALSE(balance.empty());
  EXPECT_TRUE(GetParam().timestamp_of(balance.back().request).has_value());  // signed headers arrived
  EXPECT_FALSE(header_of(balance.back().request, "Accept-Encoding").empty());

  // Failures and their hints travel too.
  recorded->once("GET", GetParam().balance_path, GetParam().throttled);
  try {
    client->fetch_balance();
    FAIL() << "no failure";
  } catch (const ClientError& e) {
    EXPECT_EQ(e.kind(), ClientErrorKind::throttling);
    EXPECT_EQ(e.retry_after_ms(), GetParam().throttled_retry_after_ms);
  }
}

// Bots, the refresher and the window call one client at once.
TEST_P(ConnectorConcurrency, ParallelCallsAllSucceed) {
  auto client = make();
  client->load_markets();
  std::atomic<int> failures{0};
  std::vector<std::jthread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.push_back(clock->start_thread([&, t](std::stop_token) {
      for (int i = 0; i < 10; ++i) {
        try {
          const auto& op = operations()[static_cast<std::size_t>(t * 10 + i) % operations().size()];
          op.run(*client, GetParam().symbol);
        } catch (const std::exception&) {
          ++failures;
        }
      }
    }));
  }
  for (auto& t : threads) clock->join(t);
  EXPECT_EQ(failures.load(), 0);
}

}  // namespace
}  // namespace zenvor::testkit
