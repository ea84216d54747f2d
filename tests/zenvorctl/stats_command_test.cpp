// zenvorctl stats on the store a replay leaves: its sums against the rounds the replay booked, an old
// store without round history, and bad usage.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "books_check.hpp"
#include "repository/sqlite_db.hpp"
#include "store_files.hpp"
#include "temp_store.hpp"
#include "zenvorctl/tool_run.hpp"

namespace zenvor {
namespace {

using json = nlohmann::ordered_json;
using testing::quoted;
using testing::ToolRun;

const std::filesystem::path kScenario =
    std::filesystem::path(ZENVOR_FIXTURES_DIR) / "zenvorctl" / "stats_days.json";

// One replay for the whole suite: three bots over three days, long and short.
class StatsCommand : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new testing::TempDir;
    const ToolRun run = testing::run_zenvorctl(
        *dir_, "simulate " + quoted(kScenario) + " --db " + quoted(dir_->path() / "replay"));
    ASSERT_EQ(run.status, 0) << run.err;
    report_ = new json(json::parse(run.out));
  }
  static void TearDownTestSuite() {
    delete report_;
    delete dir_;
  }
  static std::filesystem::path db() { return dir_->path() / "replay" / "trade.db"; }
  static json stats(const std::string& args) {
    const ToolRun run = testing::run_zenvorctl(*dir_, "stats --db " + quoted(db()) + " " + args + " --json");
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    return json::parse(run.out);
  }

  static testing::TempDir* dir_;
  static json* report_;
};
testing::TempDir* StatsCommand::dir_ = nullptr;
json* StatsCommand::report_ = nullptr;

TEST_F(StatsCommand, PerDayAndPerBotSumsAreTheBookedProfitsOfTheReplay) {
  testing::expect_report_balances(*report_);
  const json by_bot = stats("--by bot");
  const json by_day = stats("--by day");
  ASSERT_EQ(by_bot["profit"].size(), (*report_)["bots"].size());

  std::map<std::string, double> booked_per_currency;
  int won = 0;
  for (std::size_t i = 0; i < (*report_)["bots"].size(); ++i) {
    const json& bot = (*report_)["bots"][i];
    const json& line = by_bot["profit"][i];
    SCOPED_TRACE(bot["name"].get<std::string>());
    EXPECT_EQ(line["name"], bot["name"]);
    double booked = 0.0;
    int won_here = 0;
    for (const json& r : bot["rounds"]) {
      booked += r["last_profit"].get<double>();
      won_here += r["last_profit"].get<double>() > 0.0 ? 1 : 0;
    }
    EXPECT_GT(won_here, 1);
    EXPECT_NEAR(line["profit"].get<double>(), booked, 1e-9 * std::max(1.0, booked));
    EXPECT_NEAR(line["profit"].get<double>(), bot["profit"].get<double>(), 1e-9 * std::max(1.0, booked));
    EXPECT_EQ(line["won"], won_here);
    booked_per_currency[line["currency"].get<std::string>()] += booked;
    won += won_here;
  }
  EXPECT_EQ(by_bot["bots"][1]["currency"], "BTC");  // the short bot's profit is in base

  // Every day of the replay has rounds, and the days add up to the same per currency.
  std::map<std::string, double> per_day_sum;
  std::set<std::string> days;
  for (const json& line : by_day["profit"]) {
    per_day_sum[line["currency"].get<std::string>()] += line["profit"].get<double>();
    days.insert(line["day"].get<std::string>());
  }
  // The replay's clock starts at 2023-11-14T22:13:20Z.
  EXPECT_EQ(days, (std::set<std::string>{"2023-11-14", "2023-11-15", "2023-11-16", "2023-11-17"}));
  ASSERT_EQ(per_day_sum.size(), 2u);
  for (const auto& [currency, sum] : booked_per_currency) {
    EXPECT_NEAR(per_day_sum[currency], sum, 1e-9 * std::max(1.0, sum)) << currency;
    EXPECT_EQ(by_day["currencies"].size(), 2u);
  }
  EXPECT_EQ(by_day["won"], won);
  EXPECT_GT(by_day["average_round_duration_s"].get<double>(), 0.0);
  // Bots that bought on the way down stood at a loss at some point.
  for (const json& bot : by_day["bots"]) EXPECT_GT(bot["max_drawdown"].get<double>(), 0.0) << bot["name"];
}

TEST_F(StatsCommand, SinceLeavesOutEarlierDaysAndRunningBotsShowTheirOpenPosition) {
  const json all = stats("--by day");
  const json later = stats("--since 2023-11-16 --by day");
  EXPECT_EQ(later["since"], "2023-11-16T00:00:00.000Z");
  for (const json& line : later["profit"]) EXPECT_GE(line["day"].get<std::string>(), "2023-11-16");
  EXPECT_LT(later["profit"].size(), all["profit"].size());
  EXPECT_LT(later["rounds"].get<int>(), all["rounds"].get<int>());
  // The replay ends with rounds under way: what they hold is open capital, at its cost.
  double open_cost = 0.0;
  for (const json& r : all["bots"]) open_cost += r["open_cost"].get<double>();
  EXPECT_EQ(all["open_positions"].empty(), open_cost == 0.0);
  const json pairs = stats("--by pair");
  EXPECT_EQ(pairs["profit"][0]["pair"], "BTC/USDT");
}

TEST(StatsCommandFiles, OldStoreGivesEmptyFiguresAndBadUsageExitsTwo) {
  testing::TempDir dir;
  const auto file = dir.path() / "trade.db";
  testing::make_old_store_file(file);
  const ToolRun old = testing::run_zenvorctl(dir, "stats --db " + quoted(file) + " --json");
  ASSERT_EQ(old.status, 0) << old.err;
  EXPECT_EQ(std::count(old.err.begin(), old.err.end(), '\n'), 1) << old.err;
  EXPECT_NE(old.err.find("keeps no round history"), std::string::npos) << old.err;
  const json out = json::parse(old.out);
  EXPECT_TRUE(out["profit"].empty());
  EXPECT_EQ(out["rounds"], 0);
  // Read, never written: the file gained no table.
  db::Connection c(file.string(), db::Connection::Mode::read_only);
  EXPECT_EQ(c.query("SELECT count(*) FROM sqlite_master WHERE name = 'bot_rounds'").at(0).at(0),
            DbValue(std::int64_t{0}));

  // `DB` stands for the old store's path.
  struct Case {
    const char* args;
    int status;
    const char* says;
  };
  const Case cases[] = {
      {"stats --json", 2, "--db PATH is required"},
      {"stats --db DB --by week", 2, "--by takes day, bot or pair, not 'week'"},
      {"stats --db DB --since 2026-02-30", 2, "--since 2026-02-30: not a date"},
      {"stats --db DB --since", 2, "--since needs a value"},
      {"stats --db DB --until 2026-01-01", 2, "unknown option --until"},
      {"stats --db DB extra", 2, "unexpected argument 'extra'"},
      {"stats --db DB/x.db", 1, "no such file"},
  };
  for (const Case& c : cases) {
    std::string args = c.args;
    if (const auto at = args.find("DB"); at != std::string::npos) args.replace(at, 2, quoted(file));
    const ToolRun run = testing::run_zenvorctl(dir, args);
    EXPECT_EQ(run.status, c.status) << c.args << ": " << run.err;
    EXPECT_NE(run.err.find(c.says), std::string::npos) << c.args << ": " << run.err;
    EXPECT_EQ(run.out, "") << c.args;
  }
}

}  // namespace
}  // namespace zenvor
