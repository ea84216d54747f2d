// Replays of the risk controls on the simulated exchange, long and short, with fees and levels that
// fill in parts: the exit comes at the first look past its trigger, the loss booked is the market
// sale on cost basis, the books balance, and the bot goes on or stops as its settings say, also
// across a restart.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "books_check.hpp"
#include "core/bot.hpp"
#include "exchange/sim/sim_exchange.hpp"
#include "repository/round_model.hpp"
#include "simulate/runner.hpp"
#include "simulate/scenario.hpp"

namespace zenvor {
namespace {

using nlohmann::json;
using ojson = nlohmann::ordered_json;

// A BTC/USDT market with fees of 0.1 % in the asset received and levels that fill at 0.02 BTC a
// second; 1000 USDT for a long bot, 10 BTC for a short one. `path` is the price path.
json scenario(const char* strategy, json path, json settings, std::int64_t until_ms = 1'500'000) {
  const bool is_long = std::string(strategy) == "LONG";
  settings["open_orders"] = 2;
  settings["interval"] = 2;
  return {{"seed", 1},
          {"until_ms", until_ms},
          {"exchange", "binance"},
          {"markets",
           {{"BTC/USDT",
             {{"precision_mode", "decimal_places"},
              {"precision", {{"price", 2}, {"amount", 3}}},
              {"limits", {{"cost", {{"min", 5}}}}},
              {"maker", 0.001},
              {"taker", 0.001},
              {"liquidity", 0.02}}}}},
          {"balances", is_long ? json{{"USDT", 1000.0}} : json{{"BTC", 10.0}}},
          {"prices", {{"BTC/USDT", std::move(path)}}},
          {"settings", {{"send_profit", false}, {"full_log", false}}},
          {"bots", json::array({{{"pair", "BTC/USDT"}, {"strategy", strategy}, {"settings", settings}}})},
          {"events", json::array({{{"at_ms", 0}, {"bot", 0}, {"action", "start"}}})}};
}

struct Replay {
  ojson report;
  std::int64_t epoch_ms = 0;       // the virtual clock at the scenario's start
  std::vector<Order> orders;       // every order of the run, oldest first
  std::vector<RoundModel> rounds;  // the bot's rounds as its books stored them
  BotSnapshot snapshot;            // what the window would show at the end
  const ojson& bot() const { return report["bots"][0]; }
  std::vector<std::string> log() const { return bot()["log"].get<std::vector<std::string>>(); }
  std::vector<Order> market_orders() const {
    std::vector<Order> out;
    std::copy_if(orders.begin(), orders.end(), std::back_inserter(out),
                 [](const Order& o) { return o.type == OrderType::market; });
    return out;
  }
  const ojson* round_ending(const std::string& end, int nth = 0) const {
    for (const ojson& r : bot()["rounds"]) {
      if (r["end"] == end && nth-- == 0) return &r;
    }
    return nullptr;
  }
};

Replay replay(const json& s) {
  Replay r;
  SimulateOptions options;
  options.inspect = [&](const std::vector<std::shared_ptr<Bot>>& bots, const SimExchange& exchange) {
    r.orders = exchange.all_orders();
    if (!bots.empty() && bots[0]) {
      r.rounds = RoundModel::of_bot(*bots[0]->store(), bots[0]->id);
      r.snapshot = bots[0]->snapshot();
    }
  };
  const Scenario parsed = parse_scenario(s);
  r.epoch_ms = parsed.epoch_ms;
  r.report = run_scenario(parsed, options);
  testing::expect_report_balances(r.report);
  return r;
}

// The price and the trigger of the first log line that starts with `prefix` and reads
// "<prefix>price P passed the trigger T...".
std::pair<double, double> look_past_trigger(const Replay& r, const std::string& prefix) {
  for (const std::string& line : r.log()) {
    double price = 0.0, trigger = 0.0;
    if (line.rfind(prefix, 0) == 0 &&
        std::sscanf(line.c_str() + prefix.size(), "price %lf passed the trigger %lf", &price, &trigger) == 2)
      return {price, trigger};
  }
  ADD_FAILURE() << "no line " << prefix;
  return {0.0, 0.0};
}

// What closing the round's lots with `exit` books, first in, first out: long, the quote the sale
// brought in less the cost of the base it sold; short, the base bought back less the base the used
// quote was sold for. Fees are taken in the asset they were charged in.
double booked_on_cost_basis(bool is_long, const std::vector<Order>& entries, const Order& exit) {
  auto net = [](const Order& o, bool base_side) {
    const double gross = base_side ? o.filled : o.cost;
    const bool fee_here = o.fee && (o.fee->currency == "BTC") == base_side;
    return gross - (fee_here ? o.fee->cost : 0.0);
  };
  struct Lot {
    double amount, cost;
  };
  std::vector<Lot> lots;
  for (const Order& e : entries) {
    if (e.filled <= 0.0) continue;
    // Long: base received for quote paid; short: quote received for base given.
    lots.push_back(is_long ? Lot{net(e, true), e.cost} : Lot{net(e, false), e.filled});
  }
  double used = is_long ? exit.filled : exit.cost;
  const double proceeds = is_long ? net(exit, false) : net(exit, true);
  double cost = 0.0;
  for (const Lot& lot : lots) {
    const double take = std::min(used, lot.amount);
    cost += lot.cost * take / lot.amount;
    used -= take;
  }
  return proceeds - cost;
}

// The entry orders of the round whose fills the report lists.
std::vector<Order> entries_of(const Replay& r, const ojson& round) {
  std::vector<Order> out;
  for (const ojson& f : round["fills"]) {
    for (const Order& o : r.orders) {
      if (o.id == f["id"].get<std::string>()) out.push_back(o);
    }
  }
  return out;
}

TEST(RiskReplay, StopLossExitsAtTheFirstLookPastTheTriggerAndBooksTheSaleOnCostBasis) {
  struct Case {
    const char* name;
    const char* strategy;
    json path;  // 0.01 USDT a second, past the trigger
    json settings;
    const char* state_after;
    std::size_t rounds_at_least;
  };
  const Case cases[] = {
      {"long, then stop",
       "LONG",
       json::array({{0, 100.0}, {10000, 100.0}, {1010000, 90.0}}),
       {{"stop_loss", 3}},
       "STOPPED",
       1},
      {"short, then continue",
       "SHORT",
       json::array({{0, 100.0}, {10000, 100.0}, {1010000, 110.0}}),
       {{"stop_loss", 3}, {"stop_loss_then", "continue"}},
       "RUNNING",
       2},
      // Up to 104 after the first fill, then down: the trigger is 2 % below 104, not below the average.
      {"long, trailing",
       "LONG",
       json::array({{0, 100.0}, {10000, 100.0}, {110000, 99.0}, {610000, 104.0}, {1310000, 97.0}}),
       {{"stop_loss", 2}, {"trailing_stop_loss", 1}, {"profit", 20}},
       "STOPPED",
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const bool is_long = std::string(c.strategy) == "LONG";
    const Replay r = replay(scenario(c.strategy, c.path, c.settings));
    EXPECT_EQ(r.bot()["state"], c.state_after);
    ASSERT_GE(r.bot()["rounds"].size(), c.rounds_at_least);
    const ojson* round = r.round_ending("stop_loss");
    ASSERT_NE(round, nullptr) << r.bot()["rounds"].dump();

    // The first look past the trigger exits: within one pass (about 20 s, 0.2 USDT) of the crossing.
    const auto [price, trigger] = look_past_trigger(r, "Stop loss: ");
    EXPECT_TRUE(is_long ? price <= trigger : price >= trigger) << price << " " << trigger;
    EXPECT_NEAR(price, trigger, 0.2);
    if (std::string(c.name) == "long, trailing") {
      EXPECT_NEAR(trigger, 104.0 * 0.98, 0.1);
    }

    const std::vector<Order> exits = r.market_orders();
    ASSERT_FALSE(exits.empty());
    const Order& exit = exits.front();
    EXPECT_EQ(exit.side, is_long ? OrderSide::sell : OrderSide::buy);
    EXPECT_EQ(exit.status, OrderStatus::closed);
    const double booked = (*round)["last_profit"].get<double>();
    // A trailing trigger may have risen above the average entry price, and then it sells at a gain.
    if (!c.settings.contains("trailing_stop_loss")) {
      EXPECT_LT(booked, 0.0);
    }
    EXPECT_NEAR(booked, booked_on_cost_basis(is_long, entries_of(r, *round), exit), 1e-9);
    // The round's orders were cancelled: none of the bot's is left open but the next round's, whose
    // trigger the window shows once it has bought.
    if (std::string(c.state_after) == "STOPPED") {
      EXPECT_TRUE(r.report["exchange"]["open_orders"].empty()) << r.report["exchange"]["open_orders"].dump();
      EXPECT_EQ(r.snapshot.stop_loss_price, 0.0);
    } else {
      const Position held{r.snapshot.holding};
      EXPECT_NEAR(r.snapshot.stop_loss_price, held.amount / held.cost * 1.03, 0.01);
    }
  }
}

TEST(RiskReplay, TrailingTakeProfitFollowsTheRiseAndNeverSellsBelowTheTakeProfitPrice) {
  struct Case {
    const char* name;
    const char* strategy;
    json path;
    OrderType exit_type;  // the order that closed the round
  };
  const Case cases[] = {
      // Above the take-profit price (about 100.2) up to 103, then 1 % back: a sale at market.
      {"long, fallen back from its best", "LONG",
       json::array({{0, 100.0}, {10000, 100.0}, {200000, 99.0}, {400000, 103.0}, {600000, 100.0}}),
       OrderType::market},
      // Just past the take-profit price, then down through it: a limit order at that price.
      {"long, fallen back to the take profit", "LONG",
       json::array(
           {{0, 100.0}, {10000, 100.0}, {200000, 99.0}, {300000, 100.3}, {400000, 98.5}, {600000, 101.0}}),
       OrderType::limit},
      {"short, risen back from its best", "SHORT",
       json::array({{0, 100.0}, {10000, 100.0}, {200000, 101.0}, {400000, 97.0}, {600000, 100.0}}),
       OrderType::market},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const bool is_long = std::string(c.strategy) == "LONG";
    json s = scenario(c.strategy, c.path, {{"trailing_profit", 1}}, 700'000);
    s["settings"] = {
        {"send_profit", true}, {"service_url", "https://reports.example.org"}, {"full_log", false}};
    const Replay r = replay(s);
    const ojson* round = r.round_ending("trailing_take_profit");
    ASSERT_NE(round, nullptr) << r.bot()["rounds"].dump();
    EXPECT_GT((*round)["last_profit"].get<double>(), 0.0);
    // No resting take-profit order before the price came back: the one exit is the round's close.
    const OrderSide exit_side = is_long ? OrderSide::sell : OrderSide::buy;
    std::vector<Order> exits;
    for (const Order& o : r.orders) {
      if (o.side == exit_side) exits.push_back(o);
    }
    ASSERT_FALSE(exits.empty());
    const Order& exit = exits.front();
    EXPECT_EQ(exit.type, c.exit_type);
    EXPECT_EQ(exit.status, OrderStatus::closed);
    EXPECT_NEAR((*round)["last_profit"].get<double>(),
                booked_on_cost_basis(is_long, entries_of(r, *round), exit), 1e-9);
    EXPECT_EQ(r.bot()["state"], "RUNNING");  // and the next round starts
    // Its profit is reported like any take profit's, once.
    ASSERT_EQ(r.report["reports"].size(), 1u) << r.report["reports"].dump();
    EXPECT_NE(r.report["reports"][0].get<std::string>().find("profit="), std::string::npos);
  }
}

// A path that swings between 100 and 98 every five minutes: each swing fills a level and books it.
json swinging(int swings) {
  json path = json::array({{0, 100.0}});
  for (int i = 0; i < swings; ++i) {
    path.push_back({i * 300000 + 150000, 98.0});
    path.push_back({i * 300000 + 300000, 101.0});
  }
  return path;
}

TEST(RiskReplay, CooldownHoldsTheNextRoundAndTheRoundLimitStopsTheBot) {
  struct Case {
    const char* name;
    json settings;
    bool restart;  // the program restarts in the first cooldown
  };
  const Case cases[] = {
      {"cooldown", {{"cooldown", 200}}, false},
      {"cooldown across a restart", {{"cooldown", 200}}, true},
      {"round limit", {{"max_rounds", 2}}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    json s = scenario("LONG", swinging(6), c.settings, 1'900'000);
    std::int64_t restart_at = 0;
    if (c.restart) {
      // Find when the first round ends without the restart, and restart the program just after.
      const Replay plain = replay(s);
      ASSERT_GE(plain.rounds.size(), 2u);
      restart_at = plain.rounds[0].end_at_ms - plain.epoch_ms + 30000;
      s["events"].push_back({{"at_ms", restart_at}, {"action", "restart"}});
    }
    const Replay r = replay(s);
    const auto booked = std::count_if(r.rounds.begin(), r.rounds.end(),
                                      [](const RoundModel& row) { return row.end_reason == "take_profit"; });
    if (c.settings.contains("cooldown")) {
      for (std::size_t i = 1; i < r.rounds.size(); ++i) {
        if (r.rounds[i - 1].end_reason != "take_profit") continue;
        EXPECT_GE(r.rounds[i].start_at_ms, r.rounds[i - 1].end_at_ms + 200000) << i;
      }
      EXPECT_GE(booked, 2);
      EXPECT_EQ(r.bot()["state"], "RUNNING");
    } else {
      EXPECT_EQ(booked, 2);
      EXPECT_EQ(r.bot()["state"], "STOPPED");
      const auto log = r.log();
      EXPECT_NE(std::find(log.begin(), log.end(), "Round limit reached: 2 rounds"), log.end());
    }
  }
}

TEST(RiskReplay, RoundTimeoutExitsAtMarketOnceThePositionIsOld) {
  for (const char* strategy : {"LONG", "SHORT"}) {
    SCOPED_TRACE(strategy);
    const bool is_long = std::string(strategy) == "LONG";
    // One level fills at about 60 s and the price stays near it.
    const json path =
        json::array({{0, 100.0}, {60000, is_long ? 99.8 : 100.2}, {1500000, is_long ? 99.7 : 100.3}});
    const Replay r = replay(scenario(strategy, path, {{"round_timeout", 0.1}, {"stop_loss_then", "stop"}}));
    const ojson* round = r.round_ending("timeout");
    ASSERT_NE(round, nullptr) << r.bot()["rounds"].dump();
    const std::vector<Order> exits = r.market_orders();
    ASSERT_FALSE(exits.empty());
    // 0.1 h after the first look at the position, within a pass.
    const std::int64_t held_since = r.rounds.front().start_at_ms - r.epoch_ms;
    EXPECT_GE(exits.front().timestamp_ms - r.epoch_ms, held_since + 360000);
    EXPECT_LE(exits.front().timestamp_ms - r.epoch_ms, held_since + 360000 + 120000);
    EXPECT_NEAR((*round)["last_profit"].get<double>(),
                booked_on_cost_basis(is_long, entries_of(r, *round), exits.front()), 1e-9);
    EXPECT_EQ(r.bot()["state"], "RUNNING");  // a timeout is no stop loss: the bot goes on
  }
}

TEST(RiskReplay, NewRoundWaitsForThePriceToEnterTheStartBand) {
  // Under the band until 300 s, then up through 101.
  const json path = json::array({{0, 100.0}, {300000, 100.0}, {400000, 102.0}});
  const Replay r =
      replay(scenario("LONG", path, {{"start_price_min", 101}, {"start_price_max", 105}}, 600'000));
  ASSERT_FALSE(r.orders.empty());
  EXPECT_GE(r.orders.front().timestamp_ms - r.epoch_ms, 350000);  // 101 is reached at 350 s
  const auto log = r.log();
  EXPECT_NE(std::find(log.begin(), log.end(),
                      "Price 100 is outside the start band 101 - 105. Wait for the price..."),
            log.end());
}

// The price falls through the stop loss while the program is down: the first pass after the start
// sells; and a trailing trigger raised before a restart stays where it was.
TEST(RiskReplay, RestartsKeepTheTriggersAndActAtTheFirstPass) {
  struct Case {
    const char* name;
    json path;
    json settings;
    std::int64_t restart_at, down_ms;
  };
  const Case cases[] = {
      {"triggered while down",
       json::array({{0, 100.0}, {10000, 100.0}, {1010000, 90.0}}),
       {{"stop_loss", 3}},
       300000,
       300000},
      {"trailing trigger kept",
       json::array({{0, 100.0}, {10000, 100.0}, {110000, 99.0}, {610000, 104.0}, {1310000, 97.0}}),
       {{"stop_loss", 2}, {"trailing_stop_loss", 1}, {"profit", 20}},
       615000,
       20000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    json s = scenario("LONG", c.path, c.settings);
    s["events"].push_back({{"at_ms", c.restart_at}, {"action", "restart"}, {"down_ms", c.down_ms}});
    const Replay r = replay(s);
    const ojson* round = r.round_ending("stop_loss");
    ASSERT_NE(round, nullptr) << r.bot()["rounds"].dump();
    const std::vector<Order> exits = r.market_orders();
    ASSERT_EQ(exits.size(), 1u);
    const auto [price, trigger] = look_past_trigger(r, "Stop loss: ");
    if (std::string(c.name) == "triggered while down") {
      // Crossed at about 450 s, while the program was down; sold at the first pass after the start.
      EXPECT_GE(exits.front().timestamp_ms - r.epoch_ms, c.restart_at + c.down_ms);
      EXPECT_LE(exits.front().timestamp_ms - r.epoch_ms, c.restart_at + c.down_ms + 60000);
    } else {
      EXPECT_NEAR(trigger, 104.0 * 0.98, 0.1);
      EXPECT_NEAR(price, trigger, 0.2);
    }
    EXPECT_EQ(r.bot()["state"], "STOPPED");
  }
}

}  // namespace
}  // namespace zenvor
