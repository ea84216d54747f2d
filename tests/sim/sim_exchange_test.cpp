#include "exchange/sim/sim_exchange.hpp"

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <limits>
#include <nlohmann/json.hpp>

#include "common/clock.hpp"
#include "temp_store.hpp"

namespace zenvor {
namespace {

using std::chrono::milliseconds;
using std::chrono::minutes;
using std::chrono::seconds;

constexpr std::int64_t kT0 = 1'700'000'040'000;  // a whole minute

SimMarket market(const std::string& symbol, double maker = 0.0, double taker = 0.0,
                 std::string fee_currency = "") {
  SimMarket m;
  m.market.symbol = symbol;
  m.market.precision.amount = 4;
  m.market.precision.price = 2;
  m.market.maker = maker;
  m.market.taker = taker;
  m.fee_currency = std::move(fee_currency);
  return m;
}

class SimTest : public ::testing::Test {
 protected:
  void SetUp() override {
    config_.markets["BTC/USDT"] = market("BTC/USDT");
    config_.balances = {{"USDT", 1000.0}, {"BTC", 2.0}};
    // 100 for a minute, down to 90 over the next, back to 100 over the one after.
    config_.prices["BTC/USDT"] = {
        {kT0, 100.0}, {kT0 + 60'000, 100.0}, {kT0 + 120'000, 90.0}, {kT0 + 180'000, 100.0}};
  }
  std::shared_ptr<SimExchange> start() {
    sim_ = std::make_shared<SimExchange>(config_, clock_);
    client_ = sim_->client(ClientConfig{});
    return sim_;
  }
  OrderRequest request(const std::string& type, const std::string& side, double amount,
                       std::optional<double> price = std::nullopt, const std::string& client_id = "") {
    return OrderRequest{"BTC/USDT", type, side, amount, price, client_id};
  }
  void advance(milliseconds d) { clock_->advance(d); }

  std::shared_ptr<VirtualClock> clock_ = std::make_shared<VirtualClock>(kT0);
  SimConfig config_;
  std::shared_ptr<SimExchange> sim_;
  std::unique_ptr<ExchangeClient> client_;
};

TEST_F(SimTest, RestingLimitOrdersFillWhenThePathReachesThemBetweenCalls) {
  start();
  auto buy = client_->create_order(request("limit", "buy", 1.0, 92.0, "zv-1"));
  auto sell = client_->create_order(request("limit", "sell", 0.5, 101.0));
  EXPECT_EQ(buy.id, "1");
  EXPECT_EQ(sell.id, "2");
  EXPECT_EQ(buy.status, OrderStatus::open);
  EXPECT_FALSE(buy.fee);
  EXPECT_EQ(buy.cost, 0.0);
  EXPECT_EQ(sim_->wallet()["USDT"], (WalletEntry{908.0, 92.0}));
  EXPECT_EQ(sim_->wallet()["BTC"], (WalletEntry{1.5, 0.5}));

  advance(seconds(200));  // the price dipped to 90 and came back: nobody looked in between
  EXPECT_EQ(sim_->price("BTC/USDT"), 100.0);
  auto filled = client_->fetch_order("1", "BTC/USDT");
  EXPECT_EQ(filled.status, OrderStatus::closed);
  EXPECT_EQ(filled.filled, 1.0);
  EXPECT_EQ(filled.cost, 92.0);
  EXPECT_EQ(filled.client_order_id, "zv-1");
  EXPECT_EQ(client_->fetch_order("2", "BTC/USDT").status, OrderStatus::open);  // the path never rose to 101
  EXPECT_EQ(sim_->wallet()["USDT"], (WalletEntry{908.0, 0.0}));
  EXPECT_EQ(sim_->wallet()["BTC"], (WalletEntry{2.5, 0.5}));
}

TEST_F(SimTest, MarketableAndMarketOrdersFillAtOnceAtTheCurrentPrice) {
  start();
  auto limit = client_->create_order(request("limit", "buy", 1.0, 105.0));
  EXPECT_EQ(limit.status, OrderStatus::closed);
  EXPECT_EQ(limit.price, 105.0);
  EXPECT_EQ(limit.cost, 100.0);
  EXPECT_EQ(sim_->wallet()["USDT"], (WalletEntry{900.0, 0.0}));  // the rest of the reserve came back
  auto market_sell = client_->create_order(request("market", "sell", 0.5, 1.0));
  EXPECT_EQ(market_sell.status, OrderStatus::closed);
  EXPECT_EQ(market_sell.price, 100.0);
  EXPECT_EQ(sim_->wallet()["USDT"].free, 950.0);
}

TEST_F(SimTest, FeesUseMakerOrTakerRatesInTheConfiguredCurrency) {
  struct Case {
    std::string fee_currency;
    const char* side;
    double price;  // 100 is the market: >= fills at once for a buy
    Fee fee;
    WalletEntry usdt;
    WalletEntry btc;
  };
  const Case kCases[] = {
      {"", "buy", 100.0, {"BTC", 0.002}, {900.0, 0}, {2.998, 0}},  // taker, in the asset received
      {"", "sell", 100.0, {"USDT", 0.2}, {1099.8, 0}, {1.0, 0}},   // taker, received quote
      {"quote", "buy", 100.0, {"USDT", 0.2}, {899.8, 0}, {3.0, 0}},
      {"base", "sell", 100.0, {"BTC", 0.002}, {1100.0, 0}, {0.998, 0}},
      {"", "buy", 95.0, {"BTC", 0.001}, {905.0, 0}, {2.999, 0}},  // maker once the path reaches it
  };
  for (const auto& c : kCases) {
    config_.markets["BTC/USDT"] = market("BTC/USDT", 0.001, 0.002, c.fee_currency);
    clock_ = std::make_shared<VirtualClock>(kT0);
    start();
    client_->create_order(request("limit", c.side, 1.0, c.price));
    advance(seconds(150));
    const Order o = client_->fetch_order("1", "BTC/USDT");
    ASSERT_EQ(o.status, OrderStatus::closed) << c.side << c.price;
    ASSERT_TRUE(o.fee);
    EXPECT_EQ(o.fee->currency, c.fee.currency);
    EXPECT_NEAR(o.fee->cost, c.fee.cost, 1e-12);
    auto w = sim_->wallet();
    EXPECT_NEAR(w["USDT"].free, c.usdt.free, 1e-9) << c.fee_currency << c.side;
    EXPECT_NEAR(w["BTC"].free, c.btc.free, 1e-9) << c.fee_currency << c.side;
  }
}

TEST_F(SimTest, OrderRulesAndErrors) {
  config_.markets["BTC/USDT"].market.limits.cost.min = 5.0;
  start();
  auto kind_of = [&](const OrderRequest& r) -> std::string {
    try {
      client_->create_order(r);
      return "ok";
    } catch (const ClientError& e) {
      return std::string(e.kind_name());
    }
  };
  EXPECT_EQ(kind_of(request("limit", "buy", 20.0, 99.0)), "InsufficientFunds");
  EXPECT_EQ(kind_of(request("limit", "sell", 3.0, 101.0)), "InsufficientFunds");
  EXPECT_EQ(kind_of(request("limit", "buy", 0.01, 99.0)), "InvalidOrder");  // below the cost minimum
  EXPECT_EQ(kind_of(request("limit", "buy", 1.0)), "InvalidOrder");         // no price
  EXPECT_EQ(kind_of(OrderRequest{"ETH/USDT", "limit", "buy", 1.0, 1.0, ""}), "BadRequest");
  // A cost that overflows, or an infinite amount, would pass every funds check.
  EXPECT_EQ(kind_of(request("limit", "buy", 1e200, 1e200)), "InvalidOrder");
  EXPECT_EQ(kind_of(request("market", "sell", std::numeric_limits<double>::infinity())), "InvalidOrder");
  EXPECT_EQ(sim_->orders_created(), 0);
  EXPECT_EQ(sim_->wallet()["USDT"], (WalletEntry{1000.0, 0.0}));

  auto o = client_->create_order(request("limit", "buy", 1.0, 90.0));
  EXPECT_EQ(client_->cancel_order(o.id, "BTC/USDT").status, OrderStatus::canceled);
  EXPECT_EQ(sim_->wallet()["USDT"], (WalletEntry{1000.0, 0.0}));
  EXPECT_THROW(client_->cancel_order(o.id, "BTC/USDT"), ClientError);  // not open any more
  EXPECT_THROW(client_->fetch_order("77", "BTC/USDT"), ClientError);
  EXPECT_EQ(sim_->orders_canceled(), 1);
}

TEST_F(SimTest, HistoryQueriesFilterByTimeAndStatus) {
  start();
  client_->create_order(request("limit", "buy", 1.0, 50.0));  // 1: stays open
  advance(seconds(10));
  client_->create_order(request("limit", "buy", 1.0, 60.0));  // 2: canceled
  client_->cancel_order("2", "BTC/USDT");
  advance(seconds(10));
  client_->create_order(request("market", "buy", 1.0));  // 3: closed
  auto ids = [](const std::vector<Order>& orders) {
    std::vector<std::string> out;
    for (const auto& o : orders) out.push_back(o.id);
    return out;
  };
  EXPECT_EQ(ids(client_->fetch_orders("BTC/USDT", std::nullopt)), (std::vector<std::string>{"1", "2", "3"}));
  EXPECT_EQ(ids(client_->fetch_orders("BTC/USDT", kT0 + 10'000)), (std::vector<std::string>{"2", "3"}));
  EXPECT_EQ(ids(client_->fetch_open_orders("BTC/USDT", std::nullopt, {})), (std::vector<std::string>{"1"}));
  EXPECT_EQ(ids(client_->fetch_closed_orders("BTC/USDT", std::nullopt, {})),
            (std::vector<std::string>{"2", "3"}));
  // The raw form of the history: the exchange's symbol spelling, start time and limit.
  const RawParams raw{{"limit", "1"}, {"startTime", std::to_string(kT0 + 1)}, {"symbol", "BTCUSDT"}};
  EXPECT_EQ(ids(client_->fetch_closed_orders("", std::nullopt, raw)), (std::vector<std::string>{"3"}));
  EXPECT_EQ(sim_->last_raw_params("closed_orders"), raw);

  // By hand: no client order id, no request counted.
  const auto counts = sim_->request_counts();
  auto by_hand = sim_->place_order("BTC/USDT", "buy", "limit", 1.0, 10.0);
  EXPECT_EQ(by_hand.id, "4");
  EXPECT_EQ(by_hand.client_order_id, "");
  EXPECT_EQ(sim_->cancel_order("4").status, OrderStatus::canceled);
  EXPECT_EQ(sim_->request_counts(), counts);
  EXPECT_EQ(sim_->all_orders().size(), 4u);
}

// A bot asks for the same history on every pass: the list form hands out one list until an order of
// the pair changes, and says what fetch_orders says every time.
TEST_F(SimTest, OrderListIsHandedOutAgainUntilAnOrderOfThePairChanges) {
  config_.faults.push_back(SimFault{"fetch_orders", 7, 0, ClientErrorKind::network, false, ""});
  start();
  client_->create_order(request("limit", "buy", 1.0, 95.0));  // the path's dip fills it
  advance(seconds(10));
  client_->create_order(request("limit", "buy", 1.0, 50.0));
  auto same_as_fetch = [&](const OrderList& list, std::optional<std::int64_t> since) {
    ASSERT_TRUE(list);
    EXPECT_EQ(*list, client_->fetch_orders("BTC/USDT", since));
  };
  const OrderList all = client_->fetch_order_list("BTC/USDT", std::nullopt);
  const OrderList later = client_->fetch_order_list("BTC/USDT", kT0 + 10'000);
  EXPECT_EQ(client_->fetch_order_list("BTC/USDT", std::nullopt), all);
  EXPECT_EQ(client_->fetch_order_list("BTC/USDT", kT0 + 10'000), later);
  same_as_fetch(all, std::nullopt);
  same_as_fetch(later, kT0 + 10'000);
  EXPECT_EQ(later->size(), 1u);
  EXPECT_EQ(sim_->request_counts()["fetch_orders"], 6);  // each ask counts, and faults strike it
  EXPECT_THROW(client_->fetch_order_list("BTC/USDT", std::nullopt), ClientError);

  // Each change of an order of the pair: a fill by the path, a cancel, a placement by hand.
  const std::vector<std::function<void()>> changes = {
      [&] { advance(seconds(100)); },
      [&] { client_->cancel_order("2", "BTC/USDT"); },
      [&] { sim_->place_order("BTC/USDT", "sell", "limit", 0.5, 120.0); },
  };
  OrderList before = client_->fetch_order_list("BTC/USDT", std::nullopt);
  for (std::size_t i = 0; i < changes.size(); ++i) {
    changes[i]();
    const OrderList after = client_->fetch_order_list("BTC/USDT", std::nullopt);
    EXPECT_NE(after, before) << i;
    same_as_fetch(after, std::nullopt);
    before = after;
  }
  EXPECT_EQ((*before)[0].status, OrderStatus::closed);
  EXPECT_EQ((*before)[1].status, OrderStatus::canceled);
  EXPECT_EQ(before->size(), 3u);
  advance(seconds(1));  // time alone changes nothing
  EXPECT_EQ(client_->fetch_order_list("BTC/USDT", std::nullopt), before);
  EXPECT_EQ((*all)[0].status, OrderStatus::open);  // a list handed out never changes
}

TEST_F(SimTest, CandlesFromThePath) {
  start();
  advance(seconds(150));  // kT0 + 150 s: inside the third minute
  const auto candles = client_->fetch_ohlcv("BTC/USDT", "1m", std::nullopt, 500);
  ASSERT_EQ(candles.size(), 3u);  // none before the path begins
  EXPECT_EQ(candles[0], (Candle{kT0, 100.0, 100.0, 100.0, 100.0, 0.0}));
  EXPECT_EQ(candles[1], (Candle{kT0 + 60'000, 100.0, 100.0, 90.0, 90.0, 0.0}));
  EXPECT_EQ(candles[2], (Candle{kT0 + 120'000, 90.0, 95.0, 90.0, 95.0, 0.0}));  // the current one, so far
  EXPECT_EQ(client_->fetch_ohlcv("BTC/USDT", "1m", std::nullopt, 2).front().time_ms, kT0 + 60'000);
  EXPECT_THROW(client_->fetch_ohlcv("BTC/USDT", "7m", std::nullopt, 5), ClientError);
}

TEST_F(SimTest, GivenCandlesDriveThePathLowBeforeHighOnARisingCandle) {
  config_.prices.clear();
  // Rising: open 100, low 95 at +20 s, high 110 at +40 s, close 105 at +60 s. Then falling.
  config_.candles["BTC/USDT"] = {{kT0, 100, 110, 95, 105, 1}, {kT0 + 60'000, 105, 108, 90, 92, 1}};
  start();
  EXPECT_EQ(sim_->price("BTC/USDT"), 100.0);
  advance(seconds(20));
  EXPECT_EQ(sim_->price("BTC/USDT"), 95.0);
  advance(seconds(20));
  EXPECT_EQ(sim_->price("BTC/USDT"), 110.0);
  advance(seconds(40));  // second candle, falling: high first
  EXPECT_EQ(sim_->price("BTC/USDT"), 108.0);
  const auto candles = client_->fetch_ohlcv("BTC/USDT", "1m", kT0, 10);
  ASSERT_EQ(candles.size(), 2u);
  EXPECT_EQ(candles[0], (Candle{kT0, 100, 110, 95, 105, 0}));
}

TEST_F(SimTest, RequestWeightsThrottleUntilTheMinuteEnds) {
  config_.weight_limit_per_minute = 50;
  start();
  client_->fetch_balance();              // 20
  client_->fetch_balance();              // 40
  client_->fetch_tickers({"BTC/USDT"});  // 44
  try {
    client_->fetch_balance();
    FAIL();
  } catch (const ClientError& e) {
    EXPECT_EQ(e.kind(), ClientErrorKind::throttling);
    EXPECT_EQ(e.retry_after_ms(), 60'000);
  }
  client_->create_order(request("limit", "buy", 0.1, 10.0));  // 45: light calls still fit
  advance(seconds(60));
  client_->fetch_balance();
  EXPECT_EQ(sim_->max_weight_per_minute(), 45);
  const auto counts = sim_->request_counts();
  EXPECT_EQ(counts.at("balance"), 4);
  EXPECT_EQ(counts.at("tickers"), 1);
  EXPECT_EQ(counts.at("create_order"), 1);
}

TEST_F(SimTest, ScriptedFaults) {
  config_.faults = {{"fetch_order", 2, 0, ClientErrorKind::network, false, ""},
                    {"tickers", 0, 2, ClientErrorKind::throttling, false, "slow down"},
                    {"create_order", 1, 0, ClientErrorKind::network, true, ""},
                    {"cancel_order", 1, 0, ClientErrorKind::exchange, true, ""}};
  start();
  // The first create takes effect and its answer is lost.
  EXPECT_THROW(client_->create_order(request("limit", "buy", 1.0, 90.0)), ClientError);
  ASSERT_EQ(sim_->all_orders().size(), 1u);
  EXPECT_EQ(sim_->all_orders()[0].status, OrderStatus::open);
  EXPECT_NO_THROW(client_->fetch_order("1", "BTC/USDT"));
  EXPECT_THROW(client_->fetch_order("1", "BTC/USDT"), ClientError);
  EXPECT_NO_THROW(client_->fetch_order("1", "BTC/USDT"));
  EXPECT_THROW(client_->cancel_order("1", "BTC/USDT"), ClientError);
  EXPECT_EQ(sim_->all_orders()[0].status, OrderStatus::canceled);
  for (int i = 1; i <= 4; ++i) {
    if (i % 2 == 0) {
      try {
        client_->fetch_tickers({"BTC/USDT"});
        ADD_FAILURE() << i;
      } catch (const ClientError& e) {
        EXPECT_STREQ(e.what(), "slow down");
      }
    } else {
      EXPECT_EQ(client_->fetch_tickers({"BTC/USDT"}).at("BTC/USDT").last, 100.0);
    }
  }
}

TEST_F(SimTest, OtherKeysAreRefusedForTheAccount) {
  config_.account = {"pub", "sec", ""};
  start();
  auto stranger = sim_->client(ClientConfig{Credentials{"pub", "wrong", ""}, {}, nullptr, nullptr});
  auto owner = sim_->client(ClientConfig{Credentials{"pub", "sec", ""}, {}, nullptr, nullptr}, "okx");
  EXPECT_EQ(owner->id(), "okx");
  EXPECT_EQ(owner->name(), "OKX");
  EXPECT_NO_THROW(stranger->load_markets());  // public
  EXPECT_NO_THROW(stranger->fetch_tickers({}));
  try {
    stranger->fetch_balance();
    FAIL();
  } catch (const ClientError& e) {
    EXPECT_EQ(e.kind(), ClientErrorKind::authentication);
  }
  EXPECT_EQ(owner->fetch_balance().at("USDT").free, 1000.0);
}

TEST_F(SimTest, StateSurvivesARestartAndOrdersFillWhileDown) {
  testing::TempDir temp;
  const auto dir = temp.path();
  config_.db_path = dir / "paper.db";
  auto restart = [&] {
    client_.reset();
    sim_.reset();
    start();
  };
  start();
  client_->create_order(request("limit", "buy", 1.0, 92.0, "zv-9"));  // the only call before the end
  advance(seconds(200));                                              // down while the price dips to 90
  restart();
  const Order filled = client_->fetch_order("1", "BTC/USDT");
  EXPECT_EQ(filled.status, OrderStatus::closed);
  EXPECT_EQ(filled.client_order_id, "zv-9");
  EXPECT_EQ(sim_->wallet()["USDT"], (WalletEntry{908.0, 0.0}));
  EXPECT_EQ(sim_->wallet()["BTC"], (WalletEntry{3.0, 0.0}));

  client_->create_order(request("limit", "buy", 1.0, 10.0));
  client_->cancel_order("2", "BTC/USDT");
  client_->create_order(request("limit", "sell", 0.5, 500.0));
  restart();
  const auto orders = sim_->all_orders();
  ASSERT_EQ(orders.size(), 3u);
  EXPECT_EQ(orders[1].status, OrderStatus::canceled);
  EXPECT_EQ(orders[2].status, OrderStatus::open);
  EXPECT_EQ(sim_->wallet()["BTC"], (WalletEntry{2.5, 0.5}));
  EXPECT_EQ(sim_->orders_canceled(), 1);
  EXPECT_EQ(client_->create_order(request("limit", "buy", 1.0, 10.0)).id, "4");
  sim_.reset();
  client_.reset();

  config_.db_path = dir / "trade.db";
  EXPECT_THROW(start(), std::runtime_error);
}

// With liquidity a resting order fills at L base units per second the path spends at or beyond its
// price; the path is at or below 95 from 90 s to 150 s.
TEST_F(SimTest, LiquidityFillsRestingOrdersInParts) {
  struct Case {
    const char* name;
    const char* side;
    double price;
    double liquidity;
    int place_s;
    std::vector<int> looks_s;  // calls between placement and the check at 200 s
    double filled;
    const char* status;
  };
  const Case kCases[] = {
      {"a buy fills for the 60 s below its price", "buy", 95.0, 0.01, 0, {}, 0.6, "open"},
      {"the same, however often somebody looks",
       "buy",
       95.0,
       0.01,
       0,
       {30, 91, 95, 110, 149, 151},
       0.6,
       "open"},
      {"enough liquidity completes it", "buy", 95.0, 0.1, 0, {100}, 1.0, "closed"},
      // Placed at 93.33; the path is back at 97 from 162 s.
      {"a sell fills while the path is at or above its price", "sell", 97.0, 0.01, 110, {170}, 0.38, "open"},
      {"a price the path only touches fills nothing", "buy", 90.0, 0.01, 0, {}, 0.0, "open"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    config_.markets["BTC/USDT"] = market("BTC/USDT", 0.001, 0.002);
    config_.markets["BTC/USDT"].liquidity = c.liquidity;
    clock_ = std::make_shared<VirtualClock>(kT0);
    start();
    advance(seconds(c.place_s));
    const Order placed = client_->create_order(request("limit", c.side, 1.0, c.price));
    EXPECT_EQ(placed.status, OrderStatus::open);
    std::int64_t at = c.place_s * 1000;
    for (int look : c.looks_s) {
      advance(seconds(look) - milliseconds(at));
      at = look * 1000;
      client_->fetch_order("1", "BTC/USDT");
    }
    advance(seconds(200) - milliseconds(at));
    const Order o = client_->fetch_order("1", "BTC/USDT");
    EXPECT_EQ(to_name(o.status), c.status);
    EXPECT_NEAR(o.filled, c.filled, 1e-9);
    EXPECT_NEAR(o.remaining(), 1.0 - c.filled, 1e-9);
    EXPECT_NEAR(o.cost, c.filled * c.price, 1e-9);
    if (c.filled == 0.0) {
      EXPECT_FALSE(o.fee);
      continue;
    }
    ASSERT_TRUE(o.fee);
    const bool buy = std::string(c.side) == "buy";
    EXPECT_EQ(o.fee->currency, buy ? "BTC" : "USDT");
    EXPECT_NEAR(o.fee->cost, 0.001 * (buy ? c.filled : c.filled * c.price), 1e-12);  // maker, per part
    // The wallet settles each part: the unfilled rest stays reserved.
    auto w = sim_->wallet();
    if (buy) {
      EXPECT_NEAR(w["USDT"].used, (1.0 - c.filled) * c.price, 1e-9);
      EXPECT_NEAR(w["USDT"].free, 1000.0 - c.price, 1e-9);
      EXPECT_NEAR(w["BTC"].free, 2.0 + c.filled - o.fee->cost, 1e-9);
    }
  }
}

// A cancel ends a partly filled order and keeps what filled; the hand's fill event fills a resting
// order in part or completes it, and refuses anything that is not resting.
TEST_F(SimTest, PartlyFilledOrdersCancelAndFillByHand) {
  config_.markets["BTC/USDT"] = market("BTC/USDT", 0.001, 0.002);
  config_.markets["BTC/USDT"].liquidity = 0.01;
  start();
  client_->create_order(request("limit", "buy", 1.0, 95.0));
  client_->create_order(request("limit", "sell", 0.5, 150.0));
  advance(seconds(100));  // 10 s below 95
  Order canceled = client_->cancel_order("1", "BTC/USDT");
  EXPECT_EQ(canceled.status, OrderStatus::canceled);
  EXPECT_NEAR(canceled.filled, 0.1, 1e-9);
  EXPECT_NEAR(canceled.cost, 9.5, 1e-9);
  ASSERT_TRUE(canceled.fee);
  EXPECT_NEAR(canceled.fee->cost, 0.0001, 1e-12);
  EXPECT_EQ(sim_->wallet()["USDT"].used, 0.0);
  EXPECT_NEAR(sim_->wallet()["USDT"].free, 990.5, 1e-9);
  advance(seconds(100));
  EXPECT_EQ(client_->fetch_order("1", "BTC/USDT"), canceled) << "nothing fills after the cancel";

  const Order part = sim_->fill_order("2", 0.2);
  EXPECT_EQ(part.status, OrderStatus::open);
  EXPECT_NEAR(part.filled, 0.2, 1e-12);
  EXPECT_NEAR(part.cost, 30.0, 1e-9);
  EXPECT_NEAR(sim_->wallet()["BTC"].used, 0.3, 1e-12);
  const Order done = sim_->fill_order("2", 5.0);
  EXPECT_EQ(done.status, OrderStatus::closed);
  EXPECT_EQ(done.filled, 0.5);
  EXPECT_NEAR(done.cost, 75.0, 1e-9);
  EXPECT_NEAR(done.fee->cost, 0.075, 1e-12);
  EXPECT_EQ(sim_->wallet()["BTC"].used, 0.0);
  for (const char* id : {"1", "2", "9", "x"}) {
    try {
      sim_->fill_order(id, 0.1);
      ADD_FAILURE() << id << " is not resting";
    } catch (const ClientError& e) {
      EXPECT_EQ(e.kind(), ClientErrorKind::invalid_order) << id;
    }
  }
  // Market and marketable orders fill completely at once, whatever the liquidity.
  EXPECT_EQ(client_->create_order(request("limit", "buy", 1.0, 105.0)).status, OrderStatus::closed);
  EXPECT_EQ(client_->create_order(request("market", "sell", 1.0)).filled, 1.0);
}

// A restart neither forgets what filled nor fills the same stretch of the path twice.
TEST_F(SimTest, PartialFillsSurviveARestart) {
  testing::TempDir temp;
  config_.db_path = temp.path() / "sim.db";
  config_.markets["BTC/USDT"].liquidity = 0.01;
  start();
  client_->create_order(request("limit", "buy", 1.0, 95.0));
  for (int s : {100, 120, 200}) {
    advance(seconds(s) - milliseconds(clock_->now_ms() - kT0));
    if (s != 200) client_->fetch_order("1", "BTC/USDT");
    client_.reset();
    sim_.reset();
    start();
  }
  const Order o = client_->fetch_order("1", "BTC/USDT");
  EXPECT_EQ(o.status, OrderStatus::open);
  EXPECT_NEAR(o.filled, 0.6, 1e-9);
  EXPECT_NEAR(sim_->wallet()["USDT"].used, 38.0, 1e-9);
}

// A fee charged in the asset being sold takes what is free of it and never more.
TEST_F(SimTest, FeeInTheSoldAssetNeverTakesABalanceBelowZero) {
  struct Case {
    const char* fee_currency;
    const char* side;
    double amount;  // all of the sold asset
    const char* sold;
  };
  const Case kCases[] = {{"base", "sell", 2.0, "BTC"}, {"quote", "buy", 10.0, "USDT"}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.side);
    config_.markets["BTC/USDT"] = market("BTC/USDT", 0.001, 0.002, c.fee_currency);
    clock_ = std::make_shared<VirtualClock>(kT0);
    start();
    const Order o = client_->create_order(request("market", c.side, c.amount));
    EXPECT_EQ(o.status, OrderStatus::closed);
    ASSERT_TRUE(o.fee);
    EXPECT_EQ(o.fee->cost, 0.0) << "nothing of " << c.sold << " was left to charge";
    EXPECT_EQ(sim_->wallet()[c.sold], (WalletEntry{0.0, 0.0}));
  }
}

// Deposits and withdrawals see the fills the path brought about since the last call.
TEST_F(SimTest, HandsSettleFirst) {
  start();
  client_->create_order(request("limit", "buy", 1.0, 92.0));
  advance(seconds(200));
  EXPECT_NO_THROW(sim_->withdraw("BTC", 3.0));
  EXPECT_EQ(sim_->wallet()["BTC"].free, 0.0);
}

TEST(SimConfig, ReadsAScenario) {
  const auto scenario = nlohmann::json::parse(R"({
    "exchange": "okx",
    "markets": {"BTC/USDT": {"precision_mode": "tick_size", "precision": {"price": 0.01, "amount": 0.001},
                             "limits": {"cost": {"min": 5}, "amount": {"min": 0.001, "max": null}},
                             "maker": 0.001, "taker": 0.002, "fee_currency": "quote"}},
    "balances": {"USDT": 1000.0},
    "prices": {"BTC/USDT": [[0, 100.0], [60000, 99.9]]},
    "candles": {"ETH/USDT": "time_ms,open,high,low,close,volume\n0,1,2,0.5,1.5,10\n60000,1.5,1.6,1.4,1.45,3\n"},
    "weight_limit_per_minute": 1200,
    "faults": [{"op": "create_order", "nth": 2, "kind": "network", "after_effect": true}]
  })");
  const SimConfig c = SimConfig::from_json(scenario);
  EXPECT_EQ(c.exchange_id, "okx");
  EXPECT_EQ(c.precision_mode, PrecisionMode::tick_size);
  const Market& m = c.markets.at("BTC/USDT").market;
  EXPECT_EQ(m.precision.price, 0.01);
  EXPECT_EQ(m.limits.cost.min, 5.0);
  EXPECT_FALSE(m.limits.amount.max);
  EXPECT_EQ(c.markets.at("BTC/USDT").fee_currency, "quote");
  EXPECT_EQ(c.balances.at("USDT"), 1000.0);
  EXPECT_EQ(c.prices.at("BTC/USDT").size(), 2u);
  ASSERT_EQ(c.candles.at("ETH/USDT").size(), 2u);
  EXPECT_EQ(c.candles.at("ETH/USDT")[1], (Candle{60000, 1.5, 1.6, 1.4, 1.45, 3}));
  EXPECT_EQ(c.weight_limit_per_minute, 1200);
  ASSERT_EQ(c.faults.size(), 1u);
  EXPECT_TRUE(c.faults[0].after_effect);
  EXPECT_EQ(c.faults[0].nth, 2);
}

TEST(SimConfig, NamesTheBadField) {
  const std::pair<const char*, const char*> kCases[] = {
      {R"({"markets": {"BTCUSDT": {}}})", "markets.BTCUSDT"},
      {R"({"markets": {"BTC/USDT": {"precision_mode": "digits"}}})", "markets.BTC/USDT.precision_mode"},
      {R"({"prices": {"BTC/USDT": [[0]]}})", "prices.BTC/USDT"},
      {R"({"faults": [{"op": "withdraw", "nth": 1, "kind": "network"}]})", "faults[0].op"},
      {R"({"faults": [{"op": "tickers", "nth": 1, "kind": "meteor"}]})", "faults[0].kind"},
      {R"({"faults": [{"op": "tickers", "kind": "network"}]})", "faults[0]"},
      {R"({"candles": {"BTC/USDT": [[1, 2, 3]]}})", "candles.BTC/USDT[0]"},
      {R"({"balances": {"USDT": "lots"}})", "balances.USDT"},
  };
  for (const auto& [text, field] : kCases) {
    try {
      SimConfig::from_json(nlohmann::json::parse(text));
      ADD_FAILURE() << text;
    } catch (const std::invalid_argument& e) {
      EXPECT_NE(std::string(e.what()).find(std::string("\"") + field + "\""), std::string::npos) << e.what();
    }
  }  // A value of a type the reader did not expect still ends as a clear error.
  EXPECT_THROW(
      SimConfig::from_json(nlohmann::json::parse(R"({"faults": [{"op": 3, "nth": 1, "kind": "network"}]})")),
      std::invalid_argument);
}

// Many clients trading on one account at once: nothing is lost or counted twice.
TEST(SimConcurrency, ParallelClientsKeepTheWalletWhole) {
  auto clock = std::make_shared<VirtualClock>(kT0);
  SimConfig config;
  config.markets["BTC/USDT"] = market("BTC/USDT");
  config.balances = {{"USDT", 100000.0}, {"BTC", 0.0}};
  config.prices["BTC/USDT"] = {{kT0, 100.0}};
  config.weight_limit_per_minute = 1'000'000;
  auto sim = std::make_shared<SimExchange>(config, clock);
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      auto client = sim->client(ClientConfig{});
      for (int i = 0; i < 50; ++i) {
        auto o = client->create_order(OrderRequest{"BTC/USDT", "limit", "buy", 1.0, 50.0 + t, ""});
        if (i % 2 == 0) client->cancel_order(o.id, "BTC/USDT");
        client->fetch_orders("BTC/USDT", std::nullopt);
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(sim->orders_created(), 400);
  EXPECT_EQ(sim->orders_canceled(), 200);
  double reserved = 0.0;
  for (const auto& o : sim->all_orders()) {
    if (o.status == OrderStatus::open) reserved += o.price * o.amount;
  }
  const auto w = sim->wallet().at("USDT");
  EXPECT_NEAR(w.used, reserved, 1e-6);
  EXPECT_NEAR(w.free + w.used, 100000.0, 1e-6);
}

}  // namespace
}  // namespace zenvor
