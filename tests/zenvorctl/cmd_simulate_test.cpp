// zenvorctl simulate as users run it: the built tool, its exit codes, stdout and stderr.

#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "temp_store.hpp"
#include "zenvorctl/tool_run.hpp"

namespace zenvor {
namespace {

using testing::quoted;
using Outcome = testing::ToolRun;

Outcome simulate(const testing::TempDir& dir, const std::string& args) {
  return testing::run_zenvorctl(dir, "simulate " + args);
}

std::filesystem::path scenario(const std::string& name) {
  return std::filesystem::path(ZENVOR_SOURCE_DIR) / "tests" / "simulate" / "scenarios" / name;
}

TEST(CmdSimulate, SameFileTwiceGivesTheSameBytesOnStdout) {
  testing::TempDir dir;
  const Outcome first = simulate(dir, quoted(scenario("restart.json")));
  const Outcome second = simulate(dir, quoted(scenario("restart.json")));
  ASSERT_EQ(first.status, 0) << first.err;
  EXPECT_EQ(first.out, second.out);
  // Nothing but the report reaches stdout (the engine's own chatter is kept off it).
  const auto report = nlohmann::json::parse(first.out);
  EXPECT_EQ(report["bots"][0]["name"], "BTC_USDT_LONG_BINANCE");
}

TEST(CmdSimulate, BadFilesExitOneWithThePathAndTheReason) {
  testing::TempDir dir;
  const auto file = dir.path() / "bad.json";
  std::ofstream(file) << R"({"until_ms": 1000, "markets": {"BTC/USDT": {}}, "bots": [{"pair": "BTC/USDT"}]})";
  const Outcome bad = simulate(dir, quoted(file));
  EXPECT_EQ(bad.status, 1);
  EXPECT_EQ(bad.out, "");
  EXPECT_NE(bad.err.find(file.string() + ": scenario field \"bots[0].pair\": the pair has no price path"),
            std::string::npos)
      << bad.err;

  const Outcome usage = simulate(dir, "");
  EXPECT_EQ(usage.status, 2);
  EXPECT_NE(usage.err.find("usage: zenvorctl simulate FILE"), std::string::npos) << usage.err;
}

TEST(CmdSimulate, DbFolderKeepsTheStoreAndIsNotReused) {
  testing::TempDir dir;
  const auto db = dir.path() / "run";
  const Outcome run = simulate(dir, quoted(scenario("example.json")) + " --db " + quoted(db));
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(std::filesystem::exists(db / "trade.db"));
  const Outcome again = simulate(dir, quoted(scenario("example.json")) + " --db " + quoted(db));
  EXPECT_EQ(again.status, 1);
  EXPECT_NE(again.err.find("already holds a trade.db"), std::string::npos) << again.err;
}

TEST(CmdSimulate, CandlesReplaceThePathAndLongReplaysShowProgress) {
  testing::TempDir dir;
  const auto csv = dir.path() / "history.csv";
  {
    std::ofstream out(csv);
    out << "time_ms,open,high,low,close,volume\n";
    for (int i = 0; i < 3 * 1440; ++i) {
      const double open = 100.0 + (i % 240 < 120 ? -(i % 120) : (i % 120) - 120) * 0.01;
      out << 1704067200000 + i * 60000LL << "," << open << "," << open + 0.02 << "," << open - 0.02 << ","
          << open << ",1\n";
    }
  }
  // Without until_ms the replay runs to the end of the candles.
  auto j = nlohmann::json::parse(std::ifstream(scenario("example.json")));
  j.erase("until_ms");
  j["events"].erase(1);
  const auto file = dir.path() / "history.json";
  std::ofstream(file) << j.dump();
  const Outcome run = simulate(dir, quoted(file) + " --candles " + quoted(csv));
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.err.find("simulate: 50% (1.5 of 3.0 days)"), std::string::npos) << run.err;
  const auto report = nlohmann::json::parse(run.out);
  EXPECT_EQ(report["until_ms"], 3 * 86400000);
  EXPECT_EQ(report["bots"][0]["rounds"][0]["start_price"], 100.0);
}

}  // namespace
}  // namespace zenvor
