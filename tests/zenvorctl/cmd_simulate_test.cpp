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

// Three hours of one-minute candles around 100.
void write_candles(const std::filesystem::path& csv) {
  std::ofstream out(csv);
  out << "time_ms,open,high,low,close,volume\n";
  for (int i = 0; i < 180; ++i) out << i * 60000LL << ",100,100.1,99.9,100,1\n";
}

TEST(CmdSimulate, CandleFilesThatHoldNoCandlesAreRefusedWithPairAndPath) {
  testing::TempDir dir;
  const auto empty = dir.path() / "empty.csv";
  const auto header = dir.path() / "header.csv";
  const auto long_line = dir.path() / "long.csv";
  std::ofstream(empty).flush();
  std::ofstream(header) << "time_ms,open,high,low,close,volume\n";
  std::ofstream(long_line) << std::string(100'000, '1');
  struct Case {
    std::filesystem::path file;
    std::string reason;
  };
  const Case cases[] = {
      {dir.path(), dir.path().string() + ": not a regular file"},
      {"/dev/zero", "/dev/zero: not a regular file"},
      {empty, "no candles"},
      {header, "no candles"},
      {long_line, "line 1 is longer than 4096 characters"},
  };
  for (const auto& c : cases) {
    const Outcome run = simulate(dir, quoted(scenario("example.json")) + " --candles " + quoted(c.file));
    EXPECT_EQ(run.status, 1) << c.file;
    EXPECT_NE(run.err.find("\"candles.BTC/USDT"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find(c.file.string()), std::string::npos) << run.err;
    EXPECT_NE(run.err.find(c.reason), std::string::npos) << run.err;
  }
}

TEST(CmdSimulate, OneCandleFileForEachPairAndNoPairTwice) {
  testing::TempDir dir;
  const auto csv = dir.path() / "c.csv";
  write_candles(csv);
  auto j = nlohmann::json::parse(std::ifstream(scenario("example.json")));
  j["markets"]["ETH/USDT"] = j["markets"]["BTC/USDT"];
  j["bots"].push_back({{"pair", "ETH/USDT"}});
  j["until_ms"] = 3600000;
  const auto file = dir.path() / "two.json";
  std::ofstream(file) << j.dump();

  const std::string both = " --candles BTC/USDT=" + quoted(csv) + " --candles ETH/USDT=" + quoted(csv);
  const Outcome run = simulate(dir, quoted(file) + both);
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(nlohmann::json::parse(run.out)["bots"].size(), 2u);

  struct Case {
    std::string args;
    const char* message;
  };
  const Case cases[] = {
      {" --candles BTC/USDT=" + quoted(csv) + " --candles BTC/USDT=" + quoted(csv),
       "BTC/USDT is given twice"},
      {" --candles " + quoted(csv) + " --candles ETH/USDT=" + quoted(csv), "write each as PAIR=FILE"},
      {" --candles ''", "--candles needs a file name"},
  };
  for (const auto& c : cases) {
    const Outcome bad = simulate(dir, quoted(file) + c.args);
    EXPECT_EQ(bad.status, 2) << c.args;
    EXPECT_NE(bad.err.find(c.message), std::string::npos) << bad.err;
  }
}

TEST(CmdSimulate, DbFolderWithALinkedStoreIsRefusedAndNothingIsWrittenThrough) {
  testing::TempDir dir;
  const auto db = dir.path() / "run";
  const auto target = dir.path() / "elsewhere.db";
  std::filesystem::create_directories(db);
  std::filesystem::create_symlink(target, db / "trade.db");  // dangling
  const Outcome run = simulate(dir, quoted(scenario("example.json")) + " --db " + quoted(db));
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("trade.db is a symbolic link"), std::string::npos) << run.err;
  EXPECT_FALSE(std::filesystem::exists(target));
}

TEST(CmdSimulate, TerminatedReplayLeavesNoTemporaryFolder) {
  testing::TempDir dir;
  const auto tmp = dir.path() / "tmp";
  std::filesystem::create_directories(tmp);
  auto j = nlohmann::json::parse(std::ifstream(scenario("example.json")));
  j["until_ms"] = 300LL * 86400000;  // long enough to be still running when the signal comes
  j["events"].erase(1);
  const auto file = dir.path() / "long.json";
  std::ofstream(file) << j.dump();
  for (const char* sig : {"INT", "TERM"}) {
    // The shell starts the replay, waits for its working folder to appear, then signals it.
    const std::string script = "TMPDIR=" + quoted(tmp) + " " + quoted(ZENVORCTL_PATH) + " simulate " +
                               quoted(file) + " >/dev/null 2>&1 & pid=$!; i=0; while [ -z \"$(ls " +
                               quoted(tmp) +
                               ")\" ] && [ $i -lt 400 ]; do sleep 0.05; i=$((i+1)); done; kill -" + sig +
                               " $pid; wait $pid; echo $?";
    const testing::ToolRun run = testing::run_shell(dir, script);
    EXPECT_EQ(run.out, std::string(sig) == "INT" ? "130\n" : "143\n") << sig;
    EXPECT_TRUE(std::filesystem::is_empty(tmp)) << sig;
  }
}

}  // namespace
}  // namespace zenvor
