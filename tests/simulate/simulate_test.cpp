// Replays of scenario files through the whole program on the simulated exchange: the report of the
// worked example, refused scenario files, byte-identical reruns and program restarts at many moments
// of a round.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <utility>

#include "books_check.hpp"
#include "core/bot.hpp"
#include "exchange/sim/sim_exchange.hpp"
#include "simulate/runner.hpp"
#include "simulate/scenario.hpp"
#include "temp_store.hpp"

namespace zenvor {
namespace {

using nlohmann::json;
using ojson = nlohmann::ordered_json;

std::filesystem::path scenario_file(const std::string& name) {
  return std::filesystem::path(ZENVOR_SOURCE_DIR) / "tests" / "simulate" / "scenarios" / name;
}

json read_scenario(const std::string& name) {
  std::ifstream in(scenario_file(name));
  return json::parse(in);
}

ojson run(const json& scenario, SimulateOptions options = {}) {
  return run_scenario(parse_scenario(scenario), options);
}

TEST(Simulate, TwoScenariosInOneProcessPrintWhatEachPrintsAlone) {
  // Each run has its own log files, printed lines and order tags, so a run after another one (in
  // either order) prints the same bytes as the first run of the process, and stdout stays the
  // report's: the engine's printed lines go nowhere.
  std::ostringstream captured;
  struct Capture {
    std::streambuf* saved;
    ~Capture() { std::cout.rdbuf(saved); }
  } capture{std::cout.rdbuf(captured.rdbuf())};
  auto text = [](const char* name) { return report_text(run_scenario(load_scenario(scenario_file(name)))); };
  const std::string example = text("example.json");
  const std::string restart = text("restart.json");
  EXPECT_EQ(text("restart.json"), restart);
  EXPECT_EQ(text("example.json"), example);
  EXPECT_NE(example, restart);
  EXPECT_EQ(captured.str(), "");
}

TEST(Simulate, WorkedExampleReportsTheFillRoad) {
  const ojson report = run_scenario(load_scenario(scenario_file("example.json")));
  std::vector<std::string> keys;
  for (const auto& [key, _] : report.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"until_ms", "bots", "exchange", "reports"}));
  EXPECT_EQ(report["until_ms"], 3600000);

  const ojson& bot = report["bots"][0];
  EXPECT_EQ(bot["name"], "BTC_USDT_LONG_BINANCE");
  EXPECT_EQ(bot["state"], "STOPPED");  // Stop during a round with fills: it ends when the round is booked
  EXPECT_NEAR(bot["profit"].get<double>(), 0.36997, 1e-9);
  ASSERT_EQ(bot["rounds"].size(), 1u);
  const ojson& round = bot["rounds"][0];
  EXPECT_EQ(round["round"], 1);
  EXPECT_EQ(round["start_price"], 100.0);
  EXPECT_EQ(round["balance_limit"], 1000.0);
  EXPECT_EQ(round["levels"], 11);
  ASSERT_EQ(round["fills"].size(), 2u);
  EXPECT_EQ(round["fills"][0], ojson({{"id", "1"}, {"step", 1}, {"price", 99.9}, {"amount", 0.34}}));
  EXPECT_EQ(round["fills"][1], ojson({{"id", "2"}, {"step", 2}, {"price", 99.31}, {"amount", 0.401}}));
  EXPECT_EQ(round["take_profit"]["price"], 100.08);
  EXPECT_EQ(round["take_profit"]["amount"], 0.741);
  EXPECT_EQ(round["end"], "take_profit");
  EXPECT_NEAR(round["last_profit"].get<double>(), 0.36997, 1e-9);
  const auto log = bot["log"].get<std::vector<std::string>>();
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log.front(), "Start bot...");
  EXPECT_NE(std::find(log.begin(), log.end(), "Bot STOPPING END"), log.end());

  const ojson& exchange = report["exchange"];
  EXPECT_NEAR(exchange["balances"]["USDT"]["free"].get<double>(), 1000.36997, 1e-9);
  EXPECT_EQ(exchange["balances"]["USDT"]["used"], 0.0);
  EXPECT_TRUE(exchange["open_orders"].empty());
  EXPECT_GT(exchange["requests"]["fetch_orders"].get<int>(), 0);
  EXPECT_LE(exchange["max_weight_per_minute"].get<int>(), 6000);
  EXPECT_TRUE(report["reports"].empty());  // send_profit is off
}

TEST(Simulate, ReportTextIsShortestRoundTripAndSorted) {
  const ojson report = {{"b", 1000.0}, {"a", 0.1 + 0.2}, {"m", {{"x", 1e-05}, {"y", 3}}}};
  EXPECT_EQ(report_text(report),
            "{\n  \"b\": 1000.0,\n  \"a\": 0.30000000000000004,\n  \"m\": {\n    \"x\": 1e-05,\n"
            "    \"y\": 3\n  }\n}\n");
}

TEST(Simulate, SameFileGivesTheSameBytes) {
  for (const char* name : {"example.json", "restart.json"}) {
    SCOPED_TRACE(name);
    const Scenario scenario = load_scenario(scenario_file(name));
    EXPECT_EQ(report_text(run_scenario(scenario)), report_text(run_scenario(scenario)));
  }
}

TEST(Simulate, ProfitReportsAreKeptNotSent) {
  const ojson report = run_scenario(load_scenario(scenario_file("restart.json")));
  ASSERT_EQ(report["reports"].size(), 1u);
  const std::string body = report["reports"][0];
  EXPECT_EQ(body.rfind("account=00000000-0000-4000-8000-000000000007&profit=0.60759&", 0), 0u) << body;

  // No service address: nothing would be posted, so nothing is kept.
  json scenario = read_scenario("restart.json");
  scenario["settings"].erase("service_url");
  EXPECT_TRUE(run(scenario)["reports"].empty());
}

TEST(Simulate, BadScenariosAreRefusedWithTheField) {
  const json base = read_scenario("example.json");
  struct Case {
    const char* pointer;
    json value;
    const char* message;
  };
  const std::vector<Case> cases = {
      {"/events/0/action", "halt", "\"events[0].action\": unknown action \"halt\""},
      {"/events/0/bot", 3, "\"events[0].bot\": no bot with this index"},
      {"/events/1/at_ms", 4000000, "\"events[1].at_ms\": comes after until_ms"},
      {"/events/1/down_ms", 5, "\"events[1].down_ms\": unknown field"},
      {"/events/1",
       {{"at_ms", 3500000}, {"action", "restart"}, {"down_ms", 200000}},
       "\"events[1].down_ms\": the program would still be down at until_ms"},
      {"/bots/0/settings/interval", 0,
       "\"bots[0].settings.interval\": Request pause (s) must be from 1 to 99.99, got 0"},
      {"/bots/0/settings/profit", -1,
       "\"bots[0].settings.profit\": Profit, % must be from 0.01 to 99.99, got -1"},
      {"/bots/0/settings/balance_limit_p", -5,
       "\"bots[0].settings.balance_limit_p\": Balance limit, % must be"},
      {"/bots/0/settings/open_orders", 0,
       "\"bots[0].settings.open_orders\": Open orders must be from 1 to 99"},
      {"/bots/0/settings/stop_loss_then", "later",
       "\"bots[0].settings.stop_loss_then\": must be \"stop\" or \"continue\""},
      {"/bots/0/settings/stop_loss", 100,
       "\"bots[0].settings.stop_loss\": Stop loss, % must be from 0 to 99.99"},
      {"/bots/0/settings",
       {{"start_price_min", 120}, {"start_price_max", 80}},
       "\"bots[0].settings\": Start price min (120) must not be above start price max (80)"},
      {"/bots/0/settings/colour", "red", "\"bots[0].settings.colour\": not a column of bot_settings"},
      {"/bots/0/settings/open_orders", 1.5, "\"bots[0].settings.open_orders\": a whole number"},
      {"/bots/0/pair", "ETH/USDT", "\"bots[0].pair\": not one of the scenario's markets"},
      {"/bots/0/strategy", "SIDEWAYS", "\"bots[0].strategy\": \"LONG\" or \"SHORT\""},
      {"/exchange", "mtgox", "\"exchange\": unknown exchange \"mtgox\""},
      {"/settings/colour", true, "\"settings.colour\": unknown setting"},
      {"/event", json::array(), "\"event\": unknown field"},
      {"/markets/..~1..~1tmp~1x", json::object(), "\"markets.../../tmp/x\": a pair is two currency codes"},
      {"/prices/BTC~1USDT/0", json::array({0}), "\"prices.BTC/USDT\": each point is [time_ms, price]"},
      {"/markets/BTC~1USDT/liquidity", 0, "\"markets.BTC/USDT.liquidity\": base units per second above 0"},
      {"/events/1", {{"at_ms", 5000}, {"action", "fill"}, {"id", "1"}}, "\"events[1].amount\""},
      {"/faults", json::array({{{"op", "create_order"}, {"nth", 1}, {"kind", "boom"}}}),
       "unknown fault kind \"boom\""},
      // Values no market has: each would book a loss as profit or wrap around in a conversion.
      {"/markets/BTC~1USDT/maker", -0.001, "\"markets.BTC/USDT.maker\": must not be negative"},
      {"/markets/BTC~1USDT/precision/price", -0.01,
       "\"markets.BTC/USDT.precision.price\": must not be negative"},
      {"/balances/USDT", -5, "\"balances.USDT\": must not be negative"},
      {"/prices/BTC~1USDT/1", json::array({60000, -5}), "\"prices.BTC/USDT\": prices must be above 0"},
      {"/prices/BTC~1USDT/1", json::array({1e300, 5}), "\"prices.BTC/USDT\": must be from 0 to"},
      {"/weight_limit_per_minute", 2147483648.0, "\"weight_limit_per_minute\": must be from 1 to 2147483647"},
      {"/faults", json::array({{{"op", "create_order"}, {"nth", 1e300}, {"kind", "network"}}}),
       "\"faults[0].nth\": must be from 0 to 2147483647"},
      {"/until_ms", 9e15, "\"until_ms\": a replay covers at most 366 days"},
      {"/bots", json(std::vector<json>(101, json{{"pair", "BTC/USDT"}})),
       "\"bots\": a replay runs at most 100 bots"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pointer);
    json scenario = base;
    scenario[json::json_pointer(c.pointer)] = c.value;
    try {
      parse_scenario(scenario);
      ADD_FAILURE() << "accepted";
    } catch (const ScenarioError& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
  }
}

TEST(Simulate, FileErrorsNameTheFile) {
  const auto missing = scenario_file("no-such-scenario.json");
  EXPECT_THROW(
      {
        try {
          load_scenario(missing);
        } catch (const ScenarioError& e) {
          EXPECT_EQ(std::string(e.what()).rfind(missing.string() + ": ", 0), 0u) << e.what();
          throw;
        }
      },
      ScenarioError);
  testing::TempDir dir;
  std::ofstream(dir.path() / "broken.json") << "{\"until_ms\": ";
  try {
    load_scenario(dir.path() / "broken.json");
    ADD_FAILURE() << "accepted";
  } catch (const ScenarioError& e) {
    EXPECT_NE(std::string(e.what()).find("broken.json: not valid JSON"), std::string::npos) << e.what();
  }
  // Deep nesting, a number past a double's range, a folder: each is an error naming the file.
  std::ofstream(dir.path() / "deep.json")
      << "{\"faults\":" << std::string(150'000, '[') << std::string(150'000, ']') << "}";
  std::ofstream(dir.path() / "huge.json") << "{\"until_ms\": 1e400}";
  struct Case {
    std::filesystem::path file;
    const char* reason;
  };
  const Case cases[] = {{dir.path() / "deep.json", ": nested deeper than 32 levels"},
                        {dir.path() / "huge.json", ": not valid JSON"},
                        {dir.path(), ": not a regular file"}};
  for (const auto& c : cases) {
    try {
      load_scenario(c.file);
      ADD_FAILURE() << "accepted " << c.file;
    } catch (const ScenarioError& e) {
      EXPECT_EQ(std::string(e.what()).rfind(c.file.string() + c.reason, 0), 0u) << e.what();
    }
  }
  // Handed over already parsed, a deep tree is refused too, without a recursive walk or copy.
  json deep = json::array();
  json* leaf = &deep;
  for (int i = 0; i < 100'000; ++i) leaf = &leaf->emplace_back(json::array());
  EXPECT_THROW(parse_scenario(json{{"faults", std::move(deep)}}), ScenarioError);
}

TEST(Simulate, HistoryCandlesKeepTheirDatesAndSetTheEnd) {
  json scenario = read_scenario("example.json");
  scenario.erase("until_ms");
  scenario["events"] = json::array({{{"at_ms", 0}, {"bot", 0}, {"action", "start"}}});
  testing::TempDir temp;
  const auto& dir = temp.path();
  {
    // Two hours of one-minute candles from 2024-01-01, falling through the first levels and back.
    std::ofstream csv(dir / "history.csv");
    csv << "time_ms,open,high,low,close,volume\n";
    for (int i = 0; i < 120; ++i) {
      const double open = i < 60 ? 100.0 - i * 0.03 : 98.2 + (i - 60) * 0.05;
      const double close = i < 60 ? open - 0.03 : open + 0.05;
      csv << 1704067200000 + i * 60000LL << "," << open << "," << std::max(open, close) << ","
          << std::min(open, close) << "," << close << ",1\n";
    }
  }
  const Scenario s = parse_scenario(scenario, {}, {{"", dir / "history.csv"}});
  EXPECT_EQ(s.epoch_ms, 1704067200000);
  EXPECT_EQ(s.until_ms, 120 * 60000);
  const ojson report = run_scenario(s);
  const ojson& rounds = report["bots"][0]["rounds"];
  ASSERT_FALSE(rounds.empty());
  EXPECT_EQ(rounds[0]["start_price"], 100.0);
  EXPECT_EQ(rounds[0]["end"], "take_profit");

  try {
    json two = read_scenario("example.json");
    two["markets"]["ETH/USDT"] = two["markets"]["BTC/USDT"];
    parse_scenario(two, {}, {{"", dir / "history.csv"}});
    ADD_FAILURE() << "accepted";
  } catch (const ScenarioError& e) {
    EXPECT_NE(std::string(e.what()).find("--candles PAIR=FILE"), std::string::npos) << e.what();
  }
}

TEST(Simulate, PageCommandsAndHandsOnTheExchange) {
  struct Case {
    const char* name;
    json events;  // after the start at 0
    std::function<void(const ojson& bot, const ojson& exchange)> check;
  };
  const std::vector<Case> cases = {
      {"forced stop leaves the orders",
       json::array({{{"at_ms", 70000}, {"bot", 0}, {"action", "forced_stop"}}}),
       [](const ojson& bot, const ojson& exchange) {
         EXPECT_EQ(bot["state"], "STOPPED");
         EXPECT_EQ(bot["rounds"][0]["end"], "forced_stop");
         EXPECT_FALSE(exchange["open_orders"].empty());
       }},
      {"sell all sells the fill at market",
       json::array({{{"at_ms", 70000}, {"bot", 0}, {"action", "extra_stop"}}}),
       [](const ojson& bot, const ojson& exchange) {
         EXPECT_EQ(bot["state"], "STOPPED");
         EXPECT_EQ(bot["rounds"][0]["end"], "extra_stop");
         EXPECT_LT(bot["rounds"][0]["last_profit"].get<double>(), 0.0);  // bought at 99.9, sold lower
         EXPECT_TRUE(exchange["open_orders"].empty());
         EXPECT_NEAR(exchange["balances"]["BTC"]["free"].get<double>(), 0.0, 1e-12);
       }},
      {"stop before a fill cancels the entries",
       json::array({{{"at_ms", 30000}, {"bot", 0}, {"action", "stop"}}}),
       [](const ojson& bot, const ojson& exchange) {
         EXPECT_EQ(bot["state"], "STOPPED");
         EXPECT_EQ(bot["rounds"][0]["end"], "stopped");
         EXPECT_TRUE(exchange["open_orders"].empty());
       }},
      {"start again on a stopping bot calls the stop off",
       json::array({{{"at_ms", 30000}, {"bot", 0}, {"action", "stop"}},
                    {{"at_ms", 30000}, {"bot", 0}, {"action", "resume"}}}),
       [](const ojson& bot, const ojson&) {
         EXPECT_EQ(bot["state"], "RUNNING");
         EXPECT_EQ(bot["rounds"][0]["end"], "take_profit");
       }},
      {"profit reset after the booking",
       json::array({{{"at_ms", 400000}, {"bot", 0}, {"action", "reset_profit"}}}),
       [](const ojson& bot, const ojson&) {
         EXPECT_EQ(bot["profit"], 0.0);
         EXPECT_NEAR(bot["rounds"][0]["last_profit"].get<double>(), 0.36997, 1e-9);
       }},
      {"an order placed by hand is adopted with step 0",
       json::array({{{"at_ms", 30000},
                     {"action", "place_order"},
                     {"pair", "BTC/USDT"},
                     {"side", "buy"},
                     {"type", "limit"},
                     {"amount", 0.1},
                     {"price", 99.5}}}),
       [](const ojson& bot, const ojson&) {
         const ojson& fills = bot["rounds"][0]["fills"];
         EXPECT_TRUE(std::any_of(fills.begin(), fills.end(), [](const ojson& f) {
           return f["step"] == 0 && f["price"] == 99.5;
         })) << fills.dump();
       }},
      {"deposit and withdrawal reach the wallet",
       json::array({{{"at_ms", 10000}, {"action", "deposit"}, {"currency", "ETH"}, {"amount", 2.5}},
                    {{"at_ms", 20000}, {"action", "withdraw"}, {"currency", "ETH"}, {"amount", 1}}}),
       [](const ojson&, const ojson& exchange) { EXPECT_EQ(exchange["balances"]["ETH"]["free"], 1.5); }},
  };
  json base = read_scenario("example.json");
  base["events"] = json::array({{{"at_ms", 0}, {"bot", 0}, {"action", "start"}}});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    json scenario = base;
    for (const auto& e : c.events) scenario["events"].push_back(e);
    const ojson report = run(scenario);
    c.check(report["bots"][0], report["exchange"]);
  }
}

TEST(Simulate, CommandsThePageWouldNotOfferAreNotedAndSkipped) {
  json scenario = read_scenario("example.json");
  scenario["events"] = json::array({{{"at_ms", 0}, {"bot", 0}, {"action", "start"}},
                                    {{"at_ms", 5000}, {"bot", 0}, {"action", "start"}},
                                    {{"at_ms", 6000}, {"action", "cancel_order"}, {"id", "99"}}});
  std::ostringstream notes;
  SimulateOptions options;
  options.progress = &notes;
  const ojson report = run(scenario, options);
  EXPECT_EQ(report["bots"][0]["state"], "RUNNING");
  EXPECT_NE(notes.str().find("events[1] (start at 5000 ms): ignored: the bot is RUNNING"), std::string::npos)
      << notes.str();
  EXPECT_NE(notes.str().find("events[2] (cancel_order at 6000 ms): not carried out:"), std::string::npos)
      << notes.str();
}

// --- partial fills --------------------------------------------------------------------------

// The recorded scenarios with several bots, faults and restarts: every bot's books balance against
// the exchange. A carried remainder released just before a restart was once taken up again by the
// recovered round and released a second time.
TEST(Simulate, RecordedScenariosBalanceForEveryBot) {
  for (const char* file :
       {"multi_restarts.json", "multi_faults.json", "multi_pairs.json", "restart.json", "example.json"}) {
    SCOPED_TRACE(file);
    testing::expect_report_balances(run(read_scenario(file)));
  }
}

// A forced stop while the take-profit order has sold a part: that part is booked (and reported), the
// rest released, and the order's later fills are the user's: the report still balances.
TEST(Simulate, ForcedStopAfterATakeProfitSoldInPartBalances) {
  json scenario = read_scenario("example.json");
  scenario["prices"]["BTC/USDT"] = json::array({{0, 100.0}, {60000, 99.9}, {400000, 99.9}, {500000, 100.6}});
  scenario["settings"] = {{"send_profit", true}, {"service_url", "https://reports.example.org"}};
  scenario["events"] = json::array({{{"at_ms", 0}, {"bot", 0}, {"action", "start"}},
                                    {{"at_ms", 150000}, {"action", "fill"}, {"id", "3"}, {"amount", 0.1}},
                                    {{"at_ms", 200000}, {"bot", 0}, {"action", "forced_stop"}}});
  const ojson report = run(scenario);
  const ojson& bot = report["bots"][0];
  ASSERT_EQ(bot["rounds"].size(), 1u);
  EXPECT_EQ(bot["rounds"][0]["take_profit"]["id"], "3");
  EXPECT_EQ(bot["rounds"][0]["end"], "forced_stop");
  const double gain = 0.1 * (100.4 - 99.9);
  EXPECT_NEAR(bot["rounds"][0]["last_profit"].get<double>(), gain, 1e-12);
  EXPECT_NEAR(bot["released"]["base"].get<double>(), 0.24, 1e-12);
  EXPECT_EQ(report["exchange"]["orders"][2]["status"], "closed") << "the user's order filled later";
  ASSERT_EQ(report["reports"].size(), 1u);
  EXPECT_NE(report["reports"][0].get<std::string>().find("&amount=0.1&"), std::string::npos);
  testing::expect_report_balances(report);
}

// Levels that fill in parts over minutes of path time, a fill by hand, fill events the exchange
// cannot carry out, a restart while a level fills: every order ends with its fills counted whole.
TEST(Simulate, PartialFillsReplayAndBalance) {
  std::ostringstream notes;
  SimulateOptions options;
  options.progress = &notes;
  const ojson report = run(read_scenario("partial_fills.json"), options);
  EXPECT_NE(
      notes.str().find("events[2] (fill at 420000 ms): not carried out: Order 1 is closed, not resting"),
      std::string::npos)
      << notes.str();
  EXPECT_NE(notes.str().find("events[3] (fill at 420000 ms): not carried out: Order does not exist: 99"),
            std::string::npos)
      << notes.str();

  const ojson& round = report["bots"][0]["rounds"][0];
  EXPECT_EQ(round["end"], "take_profit");
  std::vector<std::pair<int, double>> fills;
  for (const ojson& f : round["fills"]) fills.emplace_back(f["step"].get<int>(), f["amount"].get<double>());
  EXPECT_EQ(fills, (std::vector<std::pair<int, double>>{{1, 0.34}, {2, 0.401}, {3, 0.473}}));

  // Every order of the run, oldest first, with what filled on it.
  const ojson& orders = report["exchange"]["orders"];
  ASSERT_EQ(orders.size(), static_cast<std::size_t>(report["exchange"]["orders_created"].get<int>()));
  for (std::size_t i = 0; i < orders.size(); ++i) {
    const ojson& o = orders[i];
    EXPECT_EQ(o["id"], std::to_string(i + 1));
    const double filled = o["filled"].get<double>();
    EXPECT_EQ(o["cost"].get<double>(), filled * o["price"].get<double>()) << o.dump();
    EXPECT_EQ(o["fee"].is_null(), filled == 0.0) << o.dump();
    if (o["status"] == "closed") {
      EXPECT_EQ(filled, o["amount"].get<double>()) << o.dump();
    }
  }
  const ojson& first = orders[0];
  EXPECT_EQ(first["side"], "buy");
  EXPECT_EQ(first["price"], 99.9);
  EXPECT_EQ(first["status"], "closed");
  EXPECT_EQ(first["fee"]["currency"], "BTC");
  EXPECT_NEAR(first["fee"]["cost"].get<double>(), 0.00034, 1e-15);
  testing::expect_report_balances(report);
}

// The market goes on after the bots' last calls: a resting order the path reaches in the scenario's
// last moments is filled in the report.
TEST(Simulate, TheExchangeIsSettledAtTheEnd) {
  json scenario = read_scenario("example.json");
  scenario["prices"]["BTC/USDT"] =
      json::array({{0, 100.0}, {3599000, 100.0}, {3599500, 89.0}, {3600000, 100.0}});
  scenario["events"] = json::array({{{"at_ms", 3598000},
                                     {"action", "place_order"},
                                     {"pair", "BTC/USDT"},
                                     {"side", "buy"},
                                     {"type", "limit"},
                                     {"amount", 1.0},
                                     {"price", 90.0}}});
  const ojson report = run(scenario);
  const ojson& order = report["exchange"]["orders"][0];
  EXPECT_EQ(order["status"], "closed");
  EXPECT_EQ(order["client_order_id"], "");
  EXPECT_TRUE(report["exchange"]["open_orders"].empty());
  EXPECT_EQ(report["exchange"]["balances"]["BTC"]["free"], 1.0);
  EXPECT_EQ(report["exchange"]["balances"]["USDT"]["free"], 910.0);
}

// --- restarts -------------------------------------------------------------------------------

// What must hold whenever the program has been restarted: the bot knows every order it has on the
// exchange, no level was ordered twice and no take-profit order is left behind.
void expect_orders_in_hand(const std::vector<std::shared_ptr<Bot>>& bots, const SimExchange& exchange) {
  ASSERT_EQ(bots.size(), 1u);
  ASSERT_TRUE(bots[0]);
  const BotSnapshot snap = bots[0]->snapshot();
  std::set<std::string> known;
  for (const RowModel& row : snap.rows) {
    if (row.order) known.insert(row.order->id);
  }
  const std::string tp_id = snap.grid ? snap.grid->take_profit_order_id : std::string();
  if (!tp_id.empty()) known.insert(tp_id);

  std::map<std::pair<double, double>, int> levels;
  int open_sells = 0;
  for (const Order& o : exchange.all_orders()) {
    if (o.status == OrderStatus::open) {
      EXPECT_TRUE(known.count(o.id)) << "order " << o.id << " is open but unknown to the bot";
    }
    if (o.side == OrderSide::buy && o.status != OrderStatus::canceled) {
      const int times = ++levels[std::make_pair(o.price, o.amount)];
      EXPECT_EQ(times, 1) << "level " << o.price << " ordered twice";
    }
    if (o.side == OrderSide::sell && o.status == OrderStatus::open) {
      ++open_sells;
      EXPECT_EQ(o.id, tp_id) << "a sell order other than the take-profit order is open";
    }
  }
  EXPECT_LE(open_sells, 1);
  testing::expect_books_balance(exchange.all_orders(), *bots[0]);
}

json without_restarts(json scenario) {
  json kept = json::array();
  for (const auto& e : scenario["events"]) {
    if (e["action"] != "restart") kept.push_back(e);
  }
  scenario["events"] = kept;
  return scenario;
}

double profit_of(const ojson& report) {
  return report["bots"][0]["profit"].get<double>();
}

// The report tells the booked round whole, however the restarts cut it: levels 1 to 3 filled, one
// booking, and no round left without an end of its own.
void expect_round_booked_once(const ojson& report, double expected) {
  int booked = 0;
  for (const ojson& r : report["bots"][0]["rounds"]) {
    EXPECT_NE(r["end"], "error") << r.dump();
    if (r["fills"].empty()) continue;
    ++booked;
    EXPECT_TRUE(r["end"] == "take_profit" || r["end"] == "resumed_take_profit_closed") << r.dump();
    EXPECT_NEAR(r["last_profit"].get<double>(), expected, 1e-9);
    std::vector<int> steps;
    for (const ojson& f : r["fills"]) steps.push_back(f["step"]);
    EXPECT_EQ(steps, (std::vector<int>{1, 2, 3})) << r.dump();
  }
  EXPECT_EQ(booked, 1);
}

TEST(SimulateRestart, ManyRestartsInOneScenarioLoseNothing) {
  const json scenario = read_scenario("restart.json");
  const double expected = profit_of(run(without_restarts(scenario)));
  EXPECT_NEAR(expected, 0.60759, 1e-9);  // levels 1 to 3 booked at the take-profit price 99.59

  SimulateOptions options;
  options.inspect = expect_orders_in_hand;
  const ojson report = run(scenario, options);
  EXPECT_NEAR(profit_of(report), expected, 1e-9);
  expect_round_booked_once(report, expected);
  const auto log = report["bots"][0]["log"].get<std::vector<std::string>>();
  EXPECT_GE(std::count(log.begin(), log.end(), "Recovery old trade"), 5);
  EXPECT_EQ(report["bots"][0]["state"], "RUNNING");
}

TEST(SimulateRestart, RestartAtAnyMomentOfARound) {
  struct Sweep {
    const char* name;
    std::optional<double> liquidity;  // base per second: the levels and the take profit fill in parts
    std::vector<std::int64_t> moments;
  };
  std::vector<Sweep> sweeps(2);
  sweeps[0].name = "whole fills";
  // Before and around the first entry (whose answer the exchange loses), through each fill and the
  // take-profit replacement that follows it, and across the take-profit fill.
  auto& whole = sweeps[0].moments;
  for (std::int64_t t = 500; t <= 16000; t += 500) whole.push_back(t);
  for (std::int64_t start : {200000, 400000, 600000}) {
    for (std::int64_t t = start; t <= start + 20000; t += 1000) whole.push_back(t);
  }
  for (std::int64_t t = 120000; t <= 1200000; t += 61000) whole.push_back(t);
  for (std::int64_t t = 895000; t <= 906000; t += 1000) whole.push_back(t);
  // Level 1 fills over 68 s, level 2 over 80 s, the take profit over about four minutes: restarts
  // while parts are filled and the take profit follows them.
  sweeps[1].name = "fills in parts";
  sweeps[1].liquidity = 0.005;
  auto& parts = sweeps[1].moments;
  for (std::int64_t t = 200000; t <= 280000; t += 5000) parts.push_back(t);
  for (std::int64_t t = 400000; t <= 490000; t += 10000) parts.push_back(t);
  for (std::int64_t t = 900000; t <= 1150000; t += 25000) parts.push_back(t);

  for (const Sweep& sweep : sweeps) {
    json base = without_restarts(read_scenario("restart.json"));
    if (sweep.liquidity) base["markets"]["BTC/USDT"]["liquidity"] = *sweep.liquidity;
    SimulateOptions plain;
    plain.inspect = expect_orders_in_hand;
    const double expected = profit_of(run(base, plain));
    EXPECT_GT(expected, 0.0) << sweep.name;
    for (std::size_t i = 0; i < sweep.moments.size(); ++i) {
      const std::int64_t at = sweep.moments[i];
      const std::int64_t down = i % 4 == 3 ? 45000 : 0;  // every fourth stays down while the market moves
      SCOPED_TRACE(std::string(sweep.name) + ": restart at " + std::to_string(at) + " ms, down " +
                   std::to_string(down) + " ms");
      json scenario = base;
      scenario["events"].push_back({{"at_ms", at}, {"action", "restart"}, {"down_ms", down}});
      SimulateOptions options;
      options.inspect = expect_orders_in_hand;
      const ojson report = run(scenario, options);
      EXPECT_NEAR(profit_of(report), expected, 1e-9);
      expect_round_booked_once(report, expected);
      if (::testing::Test::HasFailure()) return;  // one moment's story is enough to read
    }
  }
}

TEST(SimulateRestart, HandsOnTheExchangeWhileTheProgramIsDown) {
  // Down from 250 s to 310 s; meanwhile level 2's order and the take-profit order are cancelled by
  // hand, and a Stop cannot reach the program. Back up, the bot places both again.
  json scenario = without_restarts(read_scenario("restart.json"));
  for (const json& e : json::array({{{"at_ms", 250000}, {"action", "restart"}, {"down_ms", 60000}},
                                    {{"at_ms", 270000}, {"bot", 0}, {"action", "stop"}},
                                    {{"at_ms", 280000}, {"action", "cancel_order"}, {"id", "2"}},
                                    {{"at_ms", 290000}, {"action", "cancel_order"}, {"id", "3"}}})) {
    scenario["events"].push_back(e);
  }
  const double expected = profit_of(run(without_restarts(read_scenario("restart.json"))));
  std::ostringstream notes;
  SimulateOptions options;
  options.progress = &notes;
  options.inspect = expect_orders_in_hand;
  const ojson report = run(scenario, options);
  EXPECT_NEAR(profit_of(report), expected, 1e-9);
  expect_round_booked_once(report, expected);
  EXPECT_GE(report["exchange"]["orders_canceled"].get<int>(), 2);
  EXPECT_NE(notes.str().find("events[2] (stop at 270000 ms): ignored: the program is down"),
            std::string::npos)
      << notes.str();
  EXPECT_EQ(notes.str().find("cancel_order"), std::string::npos) << notes.str();  // both were carried out
}

TEST(SimulateRestart, TwoBotsOnOnePairKeepTheirOwnOrders) {
  json scenario = read_scenario("restart.json");
  scenario["balances"]["USDT"] = 2000.0;
  scenario["bots"] = json::array({{{"pair", "BTC/USDT"}, {"settings", {{"balance_limit_p", 50}}}},
                                  {{"pair", "BTC/USDT"}, {"settings", {{"balance_limit_p", 100}}}}});
  scenario["events"].push_back({{"at_ms", 0}, {"bot", 1}, {"action", "start"}});
  const ojson expected = run(without_restarts(scenario));
  SimulateOptions options;
  options.inspect = [](const std::vector<std::shared_ptr<Bot>>& bots, const SimExchange& exchange) {
    ASSERT_EQ(bots.size(), 2u);
    std::map<std::string, int> owners;
    for (const auto& bot : bots) {
      const BotSnapshot snap = bot->snapshot();
      for (const RowModel& row : snap.rows) {
        if (row.order && row.order->status == OrderStatus::open) ++owners[row.order->id];
      }
      if (snap.grid && !snap.grid->take_profit_order_id.empty()) ++owners[snap.grid->take_profit_order_id];
    }
    for (const Order& o : exchange.all_orders()) {
      if (o.status != OrderStatus::open) continue;
      EXPECT_EQ(owners[o.id], 1) << "open order " << o.id << " has not one owner";
    }
  };
  const ojson report = run(scenario, options);
  for (std::size_t i = 0; i < 2; ++i) {
    EXPECT_NEAR(report["bots"][i]["profit"].get<double>(), expected["bots"][i]["profit"].get<double>(), 1e-9);
    EXPECT_GT(report["bots"][i]["profit"].get<double>(), 0.0);
  }
}

TEST(SimulateRestart, TakeProfitThatFilledWhileDownBooksOnlyWhatItSold) {
  // Down from before the third fill until after the take-profit fill: the order placed for levels 1
  // and 2 sold 0.741 at 100.08; level 3 (0.473 bought at 98.32) is no part of that result and its
  // position goes on to the next round.
  json scenario = without_restarts(read_scenario("restart.json"));
  scenario["events"].push_back({{"at_ms", 590000}, {"action", "restart"}, {"down_ms", 400000}});
  double remainder = 0.0;
  SimulateOptions options;
  options.inspect = [&](const std::vector<std::shared_ptr<Bot>>& bots, const SimExchange& exchange) {
    expect_orders_in_hand(bots, exchange);
    const BotSnapshot snap = bots[0]->snapshot();
    if (snap.grid) remainder = snap.grid->remainder;
  };
  const ojson report = run(scenario, options);
  EXPECT_NEAR(profit_of(report), 0.36997, 1e-9);
  const ojson& round = report["bots"][0]["rounds"][0];
  EXPECT_EQ(round["end"], "resumed_take_profit_closed");
  EXPECT_EQ(round["fills"].size(), 3u);
  EXPECT_NEAR(remainder, 0.473, 1e-12);
  EXPECT_NEAR(report["exchange"]["balances"]["BTC"]["free"].get<double>(), 0.473, 1e-12);
}

// --- the order-update stream ---------------------------------------------------------------

// Requests that ask for orders, in any of the forms the exchanges' histories take.
std::int64_t order_requests(const ojson& report) {
  std::int64_t n = 0;
  for (const char* op : {"fetch_orders", "open_orders", "closed_orders", "fetch_order"}) {
    const ojson& r = report["exchange"]["requests"];
    if (r.contains(op)) n += r[op].get<std::int64_t>();
  }
  return n;
}

// With the stream the bots read their orders from it: books that balance with a fraction of the
// order-history requests. (Acting sooner on a fill changes the prices of later orders a little, so
// the profits are not those of the polled runs.)
TEST(SimulateStream, RecordedScenariosBalanceWithFarFewerRequests) {
  // Where no request fails, fills come whole and no restart falls between a fill and its answer, a
  // fill is answered by its take-profit order within a second, not at the end of a pause.
  const struct {
    const char* file;
    bool prompt;
  } cases[] = {{"example.json", true},        {"multi_pairs.json", true}, {"multi_faults.json", false},
               {"partial_fills.json", false}, {"restart.json", true},     {"multi_restarts.json", false}};
  for (const auto& [file, prompt] : cases) {
    SCOPED_TRACE(file);
    json scenario = read_scenario(file);
    const ojson polled = run(scenario);
    scenario["stream"] = true;
    const ojson pushed = run(scenario);
    testing::expect_report_balances(pushed);
    EXPECT_LT(order_requests(pushed) * 5, order_requests(polled));
    EXPECT_LT(pushed["exchange"]["max_weight_per_minute"], polled["exchange"]["max_weight_per_minute"]);
    if (!prompt) continue;
    for (const auto& bot : pushed["bots"]) {
      for (const auto& round : bot["rounds"]) {
        for (const auto& ms : round["take_profit_latency_ms"])
          EXPECT_LE(ms.get<std::int64_t>(), 1000) << round;
      }
    }
  }
}

// The stream drops at any moment of a round, for long enough that fills happen unseen, and now and
// then the program restarts as well: nothing is missed and no level is ordered twice.
TEST(SimulateStream, DropsAtAnyMomentOfARoundLoseNothing) {
  for (const std::optional<double> liquidity : {std::optional<double>(), std::optional<double>(0.005)}) {
    json base = without_restarts(read_scenario("restart.json"));
    base["stream"] = true;
    if (liquidity) base["markets"]["BTC/USDT"]["liquidity"] = *liquidity;
    SimulateOptions plain;
    plain.inspect = expect_orders_in_hand;
    const double expected = profit_of(run(base, plain));
    EXPECT_GT(expected, 0.0);
    int n = 0;
    for (std::int64_t at = 500; at <= 1200000; at += at < 20000 ? 4000 : 97000, ++n) {
      const std::int64_t down = n % 3 == 2 ? 90000 : 20000;
      SCOPED_TRACE((liquidity ? "in parts: " : "whole: ") + std::to_string(at) + " ms for " +
                   std::to_string(down) + " ms");
      json scenario = base;
      scenario["events"].push_back({{"at_ms", at}, {"action", "stream_down"}, {"down_ms", down}});
      if (n % 4 == 3) scenario["events"].push_back({{"at_ms", at + down / 2}, {"action", "restart"}});
      std::sort(scenario["events"].begin(), scenario["events"].end(),
                [](const json& a, const json& b) { return a["at_ms"] < b["at_ms"]; });
      SimulateOptions options;
      options.inspect = expect_orders_in_hand;
      const ojson report = run(scenario, options);
      EXPECT_NEAR(profit_of(report), expected, 1e-9);
      expect_round_booked_once(report, expected);
      testing::expect_report_balances(report);
      if (::testing::Test::HasFailure()) return;
    }
  }
}

}  // namespace
}  // namespace zenvor
