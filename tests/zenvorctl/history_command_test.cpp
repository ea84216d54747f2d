// zenvorctl history as users run it, on the store a replay of several bots (long and short) left.

#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "store_files.hpp"
#include "temp_store.hpp"
#include "zenvorctl/tool_run.hpp"

namespace zenvor {
namespace {

using nlohmann::json;
using testing::quoted;
using testing::ToolRun;

const std::set<std::string> kBookingEnds{"take_profit", "trailing_take_profit", "stop_loss",
                                         "timeout",     "extra_stop",           "resumed_take_profit_closed"};

void expect_near(double a, double b, const std::string& what) {
  EXPECT_NEAR(a, b, 1e-9 * std::max(1.0, std::fabs(b))) << what;
}

// A replay of five bots on two pairs, kept in its --db folder, with the report it printed.
class HistoryCommand : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new testing::TempDir;
    const auto scenario =
        std::filesystem::path(ZENVOR_SOURCE_DIR) / "tests" / "simulate" / "scenarios" / "multi_pairs.json";
    const ToolRun run =
        testing::run_zenvorctl(*dir_, "simulate " + quoted(scenario) + " --db " + quoted(dir_->path()));
    ASSERT_EQ(run.status, 0) << run.err;
    report_ = new json(json::parse(run.out));
  }
  static void TearDownTestSuite() {
    delete report_;
    delete dir_;
  }

  static ToolRun history(const std::string& args) {
    return testing::run_zenvorctl(*dir_, "history --db " + quoted(dir_->path() / "trade.db") + " " + args);
  }

  static testing::TempDir* dir_;
  static json* report_;
};

testing::TempDir* HistoryCommand::dir_ = nullptr;
json* HistoryCommand::report_ = nullptr;

// Every round of the report is in the history, with its end and booked profit, newest first; the
// booked profits add up to each bot's profit, and the books balance against the exchange's orders.
TEST_F(HistoryCommand, JsonHoldsEveryRoundOfTheReplayAndTheBooksBalance) {
  const ToolRun run = history("--json");
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  const json rounds = json::parse(run.out)["rounds"];

  std::map<std::string, json> exchange_orders;
  for (const auto& o : (*report_)["exchange"]["orders"]) exchange_orders[o["id"]] = o;

  std::map<int, std::vector<json>> by_bot;  // oldest first
  for (auto it = rounds.rbegin(); it != rounds.rend(); ++it)
    by_bot[(*it)["bot_id"].get<int>()].push_back(*it);
  for (std::size_t i = 1; i < rounds.size(); ++i) EXPECT_GE(rounds[i - 1]["start"], rounds[i]["start"]);

  const auto& bots = (*report_)["bots"];
  ASSERT_EQ(by_bot.size(), bots.size());
  for (std::size_t b = 0; b < bots.size(); ++b) {
    const json& bot = bots[b];
    const std::string name = bot["name"];
    const bool is_short = name.find("SHORT") != std::string::npos;
    const auto& mine = by_bot[static_cast<int>(b) + 1];
    ASSERT_EQ(mine.size(), bot["rounds"].size()) << name;
    double booked = 0.0;
    double base_in = 0.0, quote_in = 0.0;  // received minus paid, fees in their own asset
    for (std::size_t n = 0; n < mine.size(); ++n) {
      const json& h = mine[n];
      const json& r = bot["rounds"][n];
      EXPECT_EQ(h["round"], r["round"]) << name;
      EXPECT_EQ(h["end_reason"], r["end"]) << name << " round " << r["round"];
      EXPECT_EQ(h["strategy"], is_short ? "SHORT" : "LONG");
      EXPECT_EQ(h["profit_currency"], is_short ? name.substr(0, 3) : "USDT");
      if (r["end"] == "running") {
        EXPECT_TRUE(h["end"].is_null());
      } else {
        expect_near(h["profit"], r["last_profit"], name);
        expect_near(h["profit_quote"],
                    h["profit"].get<double>() * (is_short ? h["end_price"].get<double>() : 1.0), name);
        EXPECT_GT(h["end_price"].get<double>(), 0.0);
      }
      if (kBookingEnds.count(r["end"])) booked += h["profit"].get<double>();
      std::set<int> filled_steps;
      for (const auto& o : h["orders"]) {
        ASSERT_TRUE(exchange_orders.count(o["exchange_id"])) << o.dump();
        const json& x = exchange_orders[o["exchange_id"]];
        if (o["role"] == "entry" && o["filled"].get<double>() > 0) filled_steps.insert(o["step"].get<int>());
        const double filled = x["filled"], cost = x["cost"];
        double fee_base = 0.0, fee_quote = 0.0;
        if (!x["fee"].is_null()) (x["fee"]["currency"] == "USDT" ? fee_quote : fee_base) = x["fee"]["cost"];
        const double sign = x["side"] == "buy" ? 1.0 : -1.0;
        base_in += sign * filled - fee_base;
        quote_in += -sign * cost - fee_quote;
      }
      EXPECT_EQ(h["levels_filled"], filled_steps.size());
    }
    expect_near(booked, bot["profit"], name + " booked");
    const double hb = bot["holding"]["base"], hq = bot["holding"]["quote"];
    const double rb = bot["released"]["base"], rq = bot["released"]["quote"];
    if (is_short) {
      expect_near(base_in, booked - hb - rb, name + " base");
      expect_near(quote_in, hq + rq, name + " quote");
    } else {
      expect_near(quote_in, booked - hq - rq, name + " quote");
      expect_near(base_in, hb + rb, name + " base");
    }
  }
}

TEST_F(HistoryCommand, CsvAndFiltersGiveTheSameRounds) {
  const ToolRun all = history("--json --bot 2");
  ASSERT_EQ(all.status, 0) << all.err;
  const json rounds = json::parse(all.out)["rounds"];
  ASSERT_GT(rounds.size(), 3u);

  const ToolRun csv = history("--csv --bot 2");
  ASSERT_EQ(csv.status, 0) << csv.err;
  std::istringstream lines(csv.out);
  std::string header, line;
  std::getline(lines, header);
  EXPECT_EQ(header.rfind("bot_id,pair,strategy,round,start,end,duration_s,end_reason,levels_filled,", 0), 0u);
  std::size_t n = 0;
  while (std::getline(lines, line)) {
    const json& r = rounds.at(n++);
    std::string expected = "2,BTC/USDT,SHORT," + std::to_string(r["round"].get<int>()) + "," +
                           r["start"].get<std::string>() + ",";
    EXPECT_EQ(line.rfind(expected, 0), 0u) << line;
  }
  EXPECT_EQ(n, rounds.size());

  // The period takes the rounds that ended in it (a running one when it began before its end).
  const std::string since = rounds[2]["end"], until = rounds[1]["end"];
  const ToolRun period =
      history("--json --bot 2 --since " + since.substr(0, 19) + " --until " + until.substr(0, 19));
  ASSERT_EQ(period.status, 0) << period.err;
  std::vector<int> expected, got;
  for (const auto& r : rounds) {
    const std::string at = r["end"].is_null() ? r["start"] : r["end"];
    if ((r["end"].is_null() || at >= since) && at < until) expected.push_back(r["round"]);
  }
  const json in_period = json::parse(period.out);
  for (const auto& r : in_period["rounds"]) got.push_back(r["round"]);
  EXPECT_EQ(got, expected);
  EXPECT_EQ(std::count(got.begin(), got.end(), rounds[2]["round"].get<int>()), 1);

  const ToolRun orders = history("--csv --orders --bot 2");
  ASSERT_EQ(orders.status, 0) << orders.err;
  EXPECT_EQ(orders.out.rfind("bot_id,round,order,role,step,pair,side,type,price,amount,filled,cost,fee,", 0),
            0u);
  std::size_t order_count = 0;
  for (const auto& r : rounds) order_count += r["orders"].size();
  EXPECT_EQ(static_cast<std::size_t>(std::count(orders.out.begin(), orders.out.end(), '\n')),
            order_count + 1);
}

TEST(HistoryCommandStores, OldStoreWithoutRoundsIsAnEmptyHistoryAndStaysUnchanged) {
  testing::TempDir dir;
  const auto file = dir.path() / "trade.db";
  testing::make_old_store_file(file);
  const auto size = std::filesystem::file_size(file);
  const ToolRun csv = testing::run_zenvorctl(dir, "history --db " + quoted(file) + " --csv");
  EXPECT_EQ(csv.status, 0);
  EXPECT_EQ(csv.out.find('\n'), csv.out.size() - 1) << csv.out;  // the header alone
  EXPECT_EQ(csv.err, "zenvorctl history: " + file.string() +
                         " was written before rounds were kept: the history is empty\n");
  const ToolRun js = testing::run_zenvorctl(dir, "history --db " + quoted(file) + " --json");
  EXPECT_EQ(js.status, 0);
  EXPECT_EQ(json::parse(js.out), json::parse(R"({"rounds": []})"));
  EXPECT_EQ(std::filesystem::file_size(file), size);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 2);  // trade.db, stderr.txt
}

TEST(HistoryCommandStores, BadArgumentsExitTwoAndBadFilesOne) {
  testing::TempDir dir;
  const auto file = dir.path() / "trade.db";
  testing::make_old_store_file(file);
  const std::string db = "--db " + quoted(file);
  struct Case {
    std::string args;
    int status;
    const char* message;
  };
  const Case cases[] = {
      {db, 2, "give one of --json and --csv"},
      {db + " --json --csv", 2, "give one of --json and --csv"},
      {db + " --json --orders", 2, "--orders goes with --csv"},
      {"--json", 2, "--db PATH is required"},
      {db + " --json --bot x", 2, "--bot"},
      {db + " --json --bot 0", 2, "--bot"},
      {db + " --json --since 2023-13-01", 2, "--since 2023-13-01: not a date"},
      {db + " --json --until 2023-02-29", 2, "--until 2023-02-29: not a date"},
      {db + " --json --since 2023-11-14T25:00", 2, "not a date"},
      {db + " --json --since yesterday", 2, "--since yesterday: not a date"},
      {db + " --json --since 2023-11-15 --until 2023-11-14", 2, "--since must come before --until"},
      {db + " --json --color", 2, "color"},
      {db + " --json extra", 2, "unexpected argument 'extra'"},
      {"--db " + quoted(dir.path() / "missing.db") + " --json", 1, "no such file"},
      {"--db " + quoted(dir.path()) + " --json", 1, "is a folder"},
      {db + " --json --bot 9", 1, "no bot 9 in"},
  };
  for (const auto& c : cases) {
    const ToolRun run = testing::run_zenvorctl(dir, "history " + c.args);
    EXPECT_EQ(run.status, c.status) << c.args << "\n" << run.err;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << c.args << "\n" << run.err;
    EXPECT_EQ(run.out, "") << c.args;
  }
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "missing.db"));

  // A SQLite file of another program is refused as it is.
  const auto other = dir.path() / "other.db";
  { std::ofstream(other, std::ios::binary) << ""; }
  const ToolRun empty = testing::run_zenvorctl(dir, "history --db " + quoted(other) + " --json");
  EXPECT_EQ(empty.status, 1);
  EXPECT_NE(empty.err.find("is not a store of bots"), std::string::npos) << empty.err;
}

}  // namespace
}  // namespace zenvor
