#include "exchange/exchange.hpp"

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/clock.hpp"
#include "exceptions/exceptions.hpp"
#include "exchange/sim/sim_exchange.hpp"
#include "exchange/stream/order_stream.hpp"
#include "fake_client.hpp"
#include "log_dir.hpp"

namespace zenvor {
namespace {

using testing::FakeState;
using ::testing::internal::CaptureStderr;
using ::testing::internal::CaptureStdout;
using ::testing::internal::GetCapturedStderr;
using ::testing::internal::GetCapturedStdout;

// Opens the adapter's internal fetches to the tests.
class Probe : public Exchange {
 public:
  using Exchange::_fetch_balance;
  using Exchange::_fetch_tickers;
  using Exchange::Exchange;
};

class AdapterTest : public testing::LogDirTest {
 protected:
  void SetUp() override {
    LogDirTest::SetUp();
    fake_ = std::make_shared<FakeState>();
    fake_->markets["BTC/USDT"] = testing::decimal_market("BTC/USDT", 3, 2);
    fake_->tickers["BTC/USDT"] = Ticker{"BTC/USDT", 100.5};
    fake_->tickers["NUL/USDT"] = Ticker{"NUL/USDT", std::nullopt};
    fake_->balances["USDT"] = BalanceEntry{250.0, 0.0, 250.0};
    fake_->balances["info"] = BalanceEntry{1.0, 1.0, 1.0};
    fake_->balances["free"] = BalanceEntry{1.0, 1.0, 1.0};
    fake_->balances["used"] = BalanceEntry{1.0, 1.0, 1.0};
    fake_->balances["total"] = BalanceEntry{1.0, 1.0, 1.0};
  }
  std::unique_ptr<Probe> make(const std::string& name = "binance") {
    return std::make_unique<Probe>(name, "pub", "s3cr3t-KEY", "pa55phrase",
                                   ExchangeEnv{clock_, testing::fake_maker(fake_)});
  }
  std::shared_ptr<VirtualClock> clock_ = std::make_shared<VirtualClock>(1'700'000'000'000);
  std::shared_ptr<FakeState> fake_;
};

// ---------------------------------------------------------------------------------------------
// Error translation: operation x client failure -> raised kind (or "null" result), message, good.

using K = ClientErrorKind;

struct Case {
  const char* op;
  std::vector<K> kinds;  // client failure kinds, each raised with the message "boom"
  const char* raised;    // the error tree's kind name, or "null" for an absent result
  const char* message;   // "{kind}" stands for the client kind's name
  bool good;
};

const std::vector<K> kExchangeKinds{K::exchange, K::bad_request, K::insufficient_funds, K::invalid_order,
                                    K::not_supported};

std::vector<K> operator+(std::vector<K> a, const std::vector<K>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}
std::vector<K> but(std::vector<K> all, K k) {
  std::erase(all, k);
  return all;
}

const std::vector<Case>& cases() {
  static const std::vector<Case> kCases{
      {"open_orders", {K::authentication}, "null", "", false},
      {"open_orders", {K::throttling}, "DDosProtection", "boom", true},
      {"open_orders", std::vector<K>{K::network} + kExchangeKinds, "TemporaryError",
       "Could not load orders due to {kind}. Message: boom", true},
      {"open_orders", {K::client}, "OperationalException", "boom", true},

      {"fetch_orders", {K::authentication}, "null", "", false},
      {"fetch_orders", {K::throttling}, "DDosProtection", "boom", true},
      {"fetch_orders", std::vector<K>{K::network} + kExchangeKinds, "TemporaryError",
       "Could not load orders due to {kind}. Message: boom", true},
      {"fetch_orders",
       {K::client},
       "OperationalException",
       "fetch_orders ERROR BaseError. Message: boom",
       true},

      {"fetch_order", {K::authentication}, "null", "", false},
      {"fetch_order", {K::throttling}, "DDosProtection", "boom", true},
      {"fetch_order", std::vector<K>{K::network, K::client} + kExchangeKinds, "null", "", true},

      {"create_order", {K::authentication}, "null", "", false},
      {"create_order",
       {K::insufficient_funds},
       "InsufficientFundsError",
       "Insufficient funds to create limit buy order on market BTC/USDT. Tried to buy amount 0.123 at rate "
       "100.5.Message: boom",
       true},
      {"create_order",
       {K::invalid_order},
       "ExchangeError",
       "Could not create limit buy order on market BTC/USDT. Tried to buy amount 0.123 at rate 100.5. "
       "Message: boom",
       true},
      {"create_order", {K::throttling}, "DDosProtection", "boom", true},
      {"create_order",
       {K::network, K::exchange, K::bad_request, K::not_supported},
       "TemporaryError",
       "Could not place buy order due to {kind}. Message: boom",
       true},
      {"create_order", {K::client}, "OperationalException", "boom", true},

      {"cancel_order", {K::authentication}, "null", "", false},
      {"cancel_order",
       {K::invalid_order},
       "InvalidOrderException",
       "Could not cancel order. Message: boom",
       true},
      {"cancel_order", {K::throttling}, "DDosProtection", "boom", true},
      {"cancel_order", std::vector<K>{K::network} + but(kExchangeKinds, K::invalid_order), "TemporaryError",
       "Could not cancel order due to {kind}. Message: boom", true},
      {"cancel_order", {K::client}, "OperationalException", "boom", true},

      {"ohlcv", {K::authentication}, "null", "", false},
      {"ohlcv", {K::throttling}, "DDosProtection", "boom", true},
      {"ohlcv", std::vector<K>{K::network} + kExchangeKinds, "TemporaryError",
       "Could not fetch historical candle (OHLCV) data for pair BTC/USDT due to {kind}. Message: boom", true},
      {"ohlcv", {K::client}, "OperationalException", "boom", true},

      {"tickers", {K::authentication}, "null", "", false},
      {"tickers",
       {K::not_supported},
       "OperationalException",
       "Exchange Fake does not support fetching bids/asks in batch. Message: boom",
       true},
      {"tickers", {K::throttling}, "DDosProtection", "boom", true},
      {"tickers", std::vector<K>{K::network} + but(kExchangeKinds, K::not_supported), "TemporaryError",
       "Could not load bids/asks due to {kind}. Message: boom", true},
      {"tickers", {K::client}, "OperationalException", "boom", true},

      {"balance", {K::bad_request}, "TemporaryError", "BadRequest:boom", true},
      {"balance", {K::authentication}, "TemporaryError", "AuthenticationError. Message: boom", false},
      {"balance", {K::throttling}, "DDosProtection", "boom", true},
      {"balance", {K::network}, "TemporaryError", "NetworkError NetworkError. Message: boom", true},
      {"balance",
       {K::exchange, K::insufficient_funds, K::invalid_order, K::not_supported},
       "TemporaryError",
       "ExchangeError {kind}. Message: boom",
       true},
      {"balance", {K::client}, "OperationalException", "boom", true},
  };
  return kCases;
}

// Runs one operation of the adapter; "null" when it returned an absent result, "ok" otherwise.
std::string run(Probe& ex, const std::string& op) {
  auto absent = [](bool has) { return has ? std::string("ok") : std::string("null"); };
  if (op == "open_orders") return absent(ex.open_orders("BTC/USDT").has_value());
  if (op == "fetch_orders") return absent(ex.fetch_orders("BTC/USDT", 0) != nullptr);
  if (op == "fetch_order") return absent(ex.fetch_order("1", "BTC/USDT").has_value());
  if (op == "create_order")
    return absent(ex.create_order("BTC/USDT", "limit", "buy", 0.1234, 100.5).has_value());
  if (op == "cancel_order") return absent(ex.cancel_order("1", "BTC/USDT").has_value());
  if (op == "ohlcv") return absent(ex.ohlcv("BTC/USDT", "1h").has_value());
  if (op == "tickers") return absent(ex._fetch_tickers({"BTC/USDT"}) != nullptr);
  if (op == "balance") return absent(ex._fetch_balance() != nullptr);
  throw std::logic_error("unknown op " + op);
}

std::string with_kind(std::string text, K kind) {
  const auto at = text.find("{kind}");
  if (at != std::string::npos) text.replace(at, 6, std::string(to_name(kind)));
  return text;
}

TEST_F(AdapterTest, TranslatesEveryClientFailure) {
  for (const Case& c : cases()) {
    for (K kind : c.kinds) {
      const std::string label = std::string(c.op) + " x " + std::string(to_name(kind));
      fake_->fail.clear();
      fake_->fail[c.op] = ClientError(kind, "boom");
      auto ex = make();
      std::string raised = "ok";
      std::string message;
      CaptureStderr();
      CaptureStdout();
      try {
        raised = run(*ex, c.op);
      } catch (const ZenvorException& e) {
        raised = e.kind();
        message = e.what();
        // The client failure travels along as the cause.
        try {
          std::rethrow_exception(e.cause());
        } catch (const ClientError& cause) {
          EXPECT_EQ(cause.kind(), kind) << label;
        } catch (...) {
          ADD_FAILURE() << label << ": no client failure as cause";
        }
      }
      GetCapturedStdout();
      GetCapturedStderr();
      EXPECT_EQ(raised, c.raised) << label;
      if (std::string(c.raised) != "null") {
        EXPECT_EQ(message, with_kind(c.message, kind)) << label;
      }
      EXPECT_EQ(ex->good(), c.good) << label;
    }
  }
}

TEST_F(AdapterTest, FetchOrdersWrapsFailuresFromOutsideTheClient) {
  fake_->fail_plain["fetch_orders"] = "oops";
  auto ex = make();
  try {
    ex->fetch_orders("BTC/USDT", 0);
    FAIL();
  } catch (const OperationalException& e) {
    EXPECT_STREQ(e.what(), "fetch_orders ERROR Exception. Message: oops");
  }
}

TEST_F(AdapterTest, FailuresLoggedWithDetailsNameKindMessageAndOrigin) {
  fake_->fail["fetch_order"] = ClientError(K::network, "socket closed");
  fake_->fail["open_orders"] = ClientError(K::authentication, "bad key");
  auto ex = make();
  EXPECT_FALSE(ex->fetch_order("9", "BTC/USDT"));
  EXPECT_FALSE(ex->open_orders("BTC/USDT"));
  const std::string log = log_text("binance");
  EXPECT_NE(
      log.find(" : fetch_order ERROR: socket closed\n  NetworkError: socket closed\n  raised by fetch_order"),
      std::string::npos)
      << log;
  EXPECT_NE(log.find(" : AuthenticationError. Message: bad key\n  AuthenticationError: bad key\n  raised by "
                     "open_orders"),
            std::string::npos)
      << log;
}

TEST_F(AdapterTest, RetriedOperationsRunFiveTimes) {
  // fetch_order repeats only throttling; open_orders and the balance fetch every temporary error.
  struct Retried {
    const char* op;
    K kind;
    int calls;
  };
  const Retried kCases[] = {{"open_orders", K::network, 5},    {"open_orders", K::throttling, 5},
                            {"fetch_order", K::throttling, 5}, {"fetch_order", K::network, 1},
                            {"balance", K::authentication, 5}, {"create_order", K::network, 1},
                            {"fetch_orders", K::throttling, 1}};
  for (const auto& c : kCases) {
    fake_->fail.clear();
    fake_->calls.clear();
    fake_->fail[c.op] = ClientError(c.kind, "boom");
    auto ex = make();
    CaptureStderr();
    CaptureStdout();
    try {
      run(*ex, c.op);
    } catch (const ZenvorException&) {
    }
    GetCapturedStdout();
    GetCapturedStderr();
    EXPECT_EQ(fake_->count(c.op), c.calls) << c.op << " x " << to_name(c.kind);
  }
}

// ---------------------------------------------------------------------------------------------
// Construction and markets

TEST_F(AdapterTest, ConstructionFailures) {
  EXPECT_THROW(
      {
        try {
          make("nowhere");
        } catch (const OperationalException& e) {
          EXPECT_STREQ(e.what(), "Exchange nowhere is not supported by the exchange client");
          throw;
        }
      },
      OperationalException);
  struct Case {
    ClientError failure;
    std::string message;
  };
  const Case kCases[] = {
      {ClientError(K::not_supported, "no"), "Exchange okx is not supported"},
      {ClientError(K::network, "dns s3cr3t-KEY"),
       "Initialization of the exchange client failed. Reason: dns ***"},
  };
  for (const auto& c : kCases) {
    ClientMaker failing = [&](const std::string&, const ClientConfig&) -> std::unique_ptr<ExchangeClient> {
      throw c.failure;
    };
    try {
      Exchange("okx", "pub", "s3cr3t-KEY", "", ExchangeEnv{clock_, failing});
      ADD_FAILURE() << c.message;
    } catch (const OperationalException& e) {
      EXPECT_EQ(e.what(), c.message);
    }
  }
}

TEST_F(AdapterTest, FailedMarketLoadIsRetriedWhenTheTableIsRead) {
  fake_->fail["markets"] = ClientError(K::network, "timeout");
  auto ex = make();
  EXPECT_TRUE(ex->good());
  EXPECT_TRUE(ex->markets()->empty());  // a second failing load
  fake_->fail.clear();
  EXPECT_EQ(ex->markets()->count("BTC/USDT"), 1u);
  EXPECT_EQ(ex->markets()->count("BTC/USDT"), 1u);
  EXPECT_EQ(fake_->count("markets"), 3);
  const std::string log = log_text("binance");
  EXPECT_NE(log.find(" : Unable to initialize markets.\n  NetworkError: timeout"), std::string::npos) << log;
  EXPECT_NE(log.find(" : Markets were not loaded. Loading them now..\n"), std::string::npos) << log;

  fake_->fail["markets"] = ClientError(K::authentication, "no key");
  EXPECT_FALSE(make()->good());
}

// ---------------------------------------------------------------------------------------------
// Prices and balances

TEST_F(AdapterTest, GetPriceFetchesANewPairOnceAndKeepsAPlaceholder) {
  auto ex = make();
  EXPECT_EQ(ex->get_price("BTC/USDT"), 100.5);
  EXPECT_EQ(fake_->count("tickers"), 1);
  EXPECT_EQ(ex->get_price("BTC/USDT"), 100.5);
  EXPECT_EQ(ex->get_price("NUL/USDT"), 0.0);  // in the answer with no last price
  EXPECT_EQ(fake_->count("tickers"), 1);

  EXPECT_EQ(ex->get_price("XYZ/USDT"), 0.0);  // not listed: one forced fetch, then a placeholder
  EXPECT_EQ(ex->get_price("XYZ/USDT"), 0.0);
  EXPECT_EQ(fake_->count("tickers"), 2);
  EXPECT_EQ(ex->listened_pairs(), (std::vector<std::string>{"BTC/USDT", "XYZ/USDT"}));
  EXPECT_EQ(fake_->symbols, (std::vector<std::string>{"BTC/USDT", "XYZ/USDT"}));  // one request for all
}

TEST_F(AdapterTest, AuthenticationFailureEmptiesTheTickerCacheUntilAFetchSucceeds) {
  auto ex = make();
  EXPECT_EQ(ex->get_price("BTC/USDT"), 100.5);
  fake_->fail["tickers"] = ClientError(K::authentication, "revoked");
  ex->tickers_refresh();
  EXPECT_FALSE(ex->good());
  EXPECT_EQ(ex->get_price("BTC/USDT"), 0.0);
  EXPECT_EQ(ex->get_price("ETH/USDT"), 0.0);
  EXPECT_EQ(fake_->count("tickers"), 2);  // a null cache causes no request
  fake_->fail.clear();
  ex->tickers_refresh();
  EXPECT_EQ(ex->get_price("BTC/USDT"), 100.5);
}

TEST_F(AdapterTest, FailingRefreshKeepsTheLastValues) {
  auto ex = make();
  ex->balance_refresh();
  EXPECT_EQ(ex->get_balance("USDT"), 250.0);
  EXPECT_EQ(ex->get_balance("BTC"), 0.0);
  EXPECT_EQ(ex->get_balance("info"), 0.0);  // aggregate entries are dropped
  EXPECT_EQ(ex->get_balance("free"), 0.0);
  EXPECT_EQ(ex->get_price("BTC/USDT"), 100.5);

  fake_->fail["balance"] = ClientError(K::authentication, "revoked");
  fake_->fail["tickers"] = ClientError(K::network, "down");
  const int before = fake_->count("balance");
  CaptureStderr();
  ex->balance_refresh();
  ex->tickers_refresh();
  GetCapturedStderr();
  EXPECT_EQ(fake_->count("balance") - before, 5);
  EXPECT_FALSE(ex->good());
  EXPECT_EQ(ex->get_balance("USDT"), 250.0);
  EXPECT_EQ(ex->get_price("BTC/USDT"), 100.5);
  const std::string log = log_text("binance");
  EXPECT_NE(log.find(" : Tickers refresh error:Could not load bids/asks due to NetworkError. Message: down"),
            std::string::npos)
      << log;
}

TEST_F(AdapterTest, RefreshIsDueOnlyAfterMoreThanItsAge) {
  VirtualClock::Attach attach(*clock_);
  auto ex = make();
  ex->add_pair_listen("BTC/USDT");
  ex->tickers_refresh(false);
  ex->balance_refresh(false);
  struct Step {
    int advance_s;
    int tickers;
    int balance;
  };
  // Ages counted from the refresh: 30 s not yet due, 31 due; 60 s not yet, 61 due.
  const Step kSteps[] = {{30, 1, 1}, {1, 2, 1}, {29, 2, 1}, {1, 2, 2}, {30, 3, 2}, {1, 3, 2}};
  for (const auto& s : kSteps) {
    clock_->advance(std::chrono::seconds(s.advance_s));
    ex->tickers_refresh(false);
    ex->balance_refresh(false);
    EXPECT_EQ(fake_->count("tickers"), s.tickers) << clock_->now_s();
    EXPECT_EQ(fake_->count("balance"), s.balance) << clock_->now_s();
  }
  ex->tickers_refresh(true);
  EXPECT_EQ(fake_->count("tickers"), 4);
}

// The exchange's ticker stream of the listened pairs stands in for the ticker requests while it
// covers every pair and pushes; a pair added opens it again for all of them, and a stream that falls
// quiet hands the prices back to the requests.
TEST_F(AdapterTest, PushedTickersStandInForTheRequestsWhileTheyCoverEveryPair) {
  fake_->markets["ETH/USDT"] = testing::decimal_market("ETH/USDT", 3, 2);
  fake_->markets["BTC/USDT"].exchange_symbol = "BTCUSDT";
  fake_->markets["ETH/USDT"].exchange_symbol = "ETHUSDT";
  struct HandStream final : stream::OrderStream {
    void start(EventHandler on_event, StateHandler on_state) override {
      event = std::move(on_event);
      state = std::move(on_state);
    }
    void stop() override { event = nullptr; }
    bool up() const override { return true; }
    EventHandler event;
    StateHandler state;
  };
  std::vector<std::vector<std::string>> opened;
  HandStream* last = nullptr;
  ExchangeEnv env{clock_, testing::fake_maker(fake_)};
  env.make_stream = [&](const StreamRequest& r) -> std::unique_ptr<stream::OrderStream> {
    if (r.symbols.empty()) return nullptr;  // no account stream in this test
    opened.push_back(r.symbols);
    auto s = std::make_unique<HandStream>();
    last = s.get();
    return s;
  };
  VirtualClock::Attach attach(*clock_);
  Probe ex("binance", "pub", "s3cr3t-KEY", "", env);
  ex.add_pair_listen("BTC/USDT");
  ex.run_refresher();
  clock_->advance(std::chrono::seconds(1));
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0], std::vector<std::string>{"BTCUSDT"});
  last->state(true);
  stream::StreamEvent pushed;
  pushed.tickers.push_back(Ticker{"BTC/USDT", 101.25});
  last->event(pushed);
  const int asked = fake_->count("tickers");
  ex.tickers_refresh(true);
  EXPECT_EQ(fake_->count("tickers"), asked);
  EXPECT_EQ(ex.get_price("BTC/USDT"), 101.25);

  ex.add_pair_listen("ETH/USDT");  // not covered yet: asked for
  ex.tickers_refresh(true);
  EXPECT_EQ(fake_->count("tickers"), asked + 1);
  clock_->advance(std::chrono::seconds(31));
  ASSERT_EQ(opened.size(), 2u);
  EXPECT_EQ(opened[1], (std::vector<std::string>{"BTCUSDT", "ETHUSDT"}));
  last->state(true);
  last->event(pushed);
  const int covered = fake_->count("tickers");
  ex.tickers_refresh(true);
  EXPECT_EQ(fake_->count("tickers"), covered);
  clock_->advance(std::chrono::seconds(11));  // quiet: asked for again
  ex.tickers_refresh(true);
  EXPECT_EQ(fake_->count("tickers"), covered + 1);
}

// ---------------------------------------------------------------------------------------------
// Orders

TEST_F(AdapterTest, CreateOrderTruncatesTheAmountAndSendsAPriceOnlyWhereNeeded) {
  struct Case {
    const char* type;
    const char* side;
    bool requires_price;
    std::optional<double> price;
    const char* trace;
  };
  const Case kCases[] = {
      {"limit", "sell", false, 101.0,
       "try create order: BTC/USDT limit sell amount=0.123 rate=101 price=101 params={}\n"},
      {"market", "sell", false, std::nullopt,
       "try create order: BTC/USDT market sell amount=0.123 rate=101 price=None params={}\n"},
      {"market", "buy", false, std::nullopt,
       "try create order: BTC/USDT market buy amount=0.123 rate=101 price=None params={}\n"},
      {"market", "buy", true, 101.0,
       "try create order: BTC/USDT market buy amount=0.123 rate=101 price=101 params={}\n"},
  };
  for (const auto& c : kCases) {
    fake_->options.create_market_buy_order_requires_price = c.requires_price;
    fake_->created.clear();
    auto ex = make();
    CaptureStdout();
    auto order = ex->create_order("BTC/USDT", c.type, c.side, 0.12399, 101.0, 3.0, "zv-7");
    EXPECT_EQ(GetCapturedStdout(), c.trace);
    ASSERT_TRUE(order);
    EXPECT_EQ(order->client_order_id, "zv-7");
    ASSERT_EQ(fake_->created.size(), 1u);
    const OrderRequest& sent = fake_->created[0];
    EXPECT_EQ(sent.amount, 0.123);
    EXPECT_EQ(sent.price, c.price) << c.type << " " << c.side;
    EXPECT_EQ(sent.client_order_id, "zv-7");
  }
  auto ex = make();
  EXPECT_THROW(ex->create_order("ZZZ/USDT", "limit", "buy", 1, 1), std::out_of_range);
}

TEST_F(AdapterTest, OrdersAndCandlesPassThroughTheSimulatedExchange) {
  SimConfig config;
  config.markets["BTC/USDT"].market = testing::decimal_market("BTC/USDT", 4, 2);
  config.balances["USDT"] = 1000;
  config.prices["BTC/USDT"] = {{clock_->now_ms(), 100.0}, {clock_->now_ms() + 3'600'000, 90.0}};
  auto sim = std::make_shared<SimExchange>(config, clock_);
  Exchange ex("binance", "k", "s", "", ExchangeEnv{clock_, sim->maker()});
  CaptureStdout();
  auto buy = ex.create_order("BTC/USDT", "limit", "buy", 1.0, 95.0, 1.0, "zv-1");
  GetCapturedStdout();
  ASSERT_TRUE(buy);
  EXPECT_EQ(buy->status, OrderStatus::open);
  EXPECT_EQ(ex.open_orders("BTC/USDT")->size(), 1u);
  clock_->advance(std::chrono::minutes(31));
  auto filled = ex.fetch_order(buy->id, "BTC/USDT");
  ASSERT_TRUE(filled);
  EXPECT_EQ(filled->status, OrderStatus::closed);
  EXPECT_EQ(filled->client_order_id, "zv-1");
  EXPECT_EQ(ex.fetch_orders("BTC/USDT", 0)->size(), 1u);
  EXPECT_THROW(ex.cancel_order(buy->id, "BTC/USDT"), InvalidOrderException);
  auto candles = ex.ohlcv("BTC/USDT", "15m");
  ASSERT_TRUE(candles);
  EXPECT_EQ(candles->size(), 3u);
  ex.balance_refresh();
  EXPECT_EQ(ex.get_balance("BTC"), 1.0);
  EXPECT_EQ(ex.get_balance("USDT"), 905.0);
}

// ---------------------------------------------------------------------------------------------
// Secrets

TEST_F(AdapterTest, NoSecretInLogsMessagesOrTraces) {
  const std::string secret = "s3cr3t-KEY";
  const std::string passphrase = "pa55phrase";
  std::string seen;
  for (K kind :
       {K::authentication, K::network, K::throttling, K::invalid_order, K::insufficient_funds, K::client}) {
    // A client that quotes the secret in its message must not get it printed.
    fake_->fail.clear();
    for (const char* op : {"markets", "tickers", "balance", "open_orders", "fetch_orders", "fetch_order",
                           "create_order", "cancel_order", "ohlcv"}) {
      fake_->fail[op] = ClientError(kind, "signature for " + secret + "/" + passphrase + " rejected");
    }
    fake_->fail.erase("markets");
    CaptureStderr();
    CaptureStdout();
    auto ex = make("okx");
    fake_->fail["markets"] = ClientError(kind, "bad " + secret);
    ex->markets();
    for (const char* op : {"open_orders", "fetch_orders", "fetch_order", "create_order", "cancel_order",
                           "ohlcv", "tickers", "balance"}) {
      try {
        run(*ex, op);
      } catch (const ZenvorException& e) {
        seen += e.what();
        try {
          if (e.cause()) std::rethrow_exception(e.cause());
        } catch (const std::exception& cause) {
          seen += cause.what();  // the cause travels on to callers, so it is clean too
        }
      } catch (const std::exception& e) {
        seen += e.what();
      }
    }
    ex->tickers_refresh();
    ex->balance_refresh();
    ex->get_price("ETH/USDT");
    seen += GetCapturedStdout();
    seen += GetCapturedStderr();
  }
  seen += log_text("okx");
  EXPECT_NE(seen.find("signature for ***/*** rejected"), std::string::npos);
  EXPECT_EQ(seen.find(secret), std::string::npos);
  EXPECT_EQ(seen.find(passphrase), std::string::npos);
}

}  // namespace
}  // namespace zenvor
