// zenvorctl optimize as users run it: the ranking on a scenario whose best setting is known, samples,
// bad usage, and Ctrl-C in the middle of a search.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "temp_store.hpp"
#include "zenvorctl/tool_run.hpp"

namespace zenvor {
namespace {

using nlohmann::json;
using testing::quoted;

std::filesystem::path fixture(const std::string& name) {
  return std::filesystem::path(ZENVOR_SOURCE_DIR) / "tests" / "fixtures" / "zenvorctl" / name;
}

std::filesystem::path scenario(const std::string& name) {
  return std::filesystem::path(ZENVOR_SOURCE_DIR) / "tests" / "simulate" / "scenarios" / name;
}

// TMPDIR inside the test's folder, so that what the replays leave behind can be looked at.
testing::ToolRun optimize(const testing::TempDir& dir, const std::string& args) {
  return testing::run_zenvorctl(dir, "optimize " + args, "TMPDIR=" + quoted(dir.path()));
}

bool leftovers(const testing::TempDir& dir) {
  for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
    const std::string name = e.path().filename().string();
    if (name.starts_with("zenvor-optimize-") || name.starts_with("zenvor-simulate-")) return true;
  }
  return false;
}

// The price dips to fill the first level (near 99.9) and then rises to 101.5 and stays: a take
// profit of up to 1.5 % is reached, and the largest books the most; 2 % and above never book.
TEST(CmdOptimize, RanksByBookedProfitWithTheKnownBestFirst) {
  testing::TempDir dir;
  const auto run = optimize(dir, quoted(fixture("optimize_known_best.json")) +
                                     " --vary profit=0.5:3:0.5 --vary order_step=0.5,1 --jobs 3 --json");
  ASSERT_EQ(run.status, 0) << run.err;
  const json table = json::parse(run.out);
  EXPECT_EQ(table["combinations"], 12);
  EXPECT_EQ(table["finished"], 12);
  EXPECT_TRUE(table["failed"].empty());
  const json& ranked = table["ranked"];
  ASSERT_EQ(ranked.size(), 12u);
  std::vector<double> profits;
  for (const json& row : ranked) profits.push_back(row["settings"]["profit"].get<double>());
  EXPECT_EQ(profits, (std::vector<double>{1.5, 1.5, 1.0, 1.0, 0.5, 0.5, 2.0, 2.0, 2.5, 2.5, 3.0, 3.0}));
  EXPECT_EQ(ranked[0]["settings"],
            json({{"profit", 1.5}, {"order_step", 0.5}}));  // ties keep the given order
  for (std::size_t i = 1; i < ranked.size(); ++i) {
    EXPECT_GE(ranked[i - 1]["booked_profit"].get<double>(), ranked[i]["booked_profit"].get<double>()) << i;
  }
  for (const json& row : ranked) {
    const double profit = row["settings"]["profit"].get<double>();
    EXPECT_EQ(row["rounds"], profit <= 1.5 ? 1 : 0) << row.dump();
    EXPECT_GT(row["max_capital"].get<double>(), 0.0) << row.dump();
    EXPECT_GT(row["time_in_position_ms"].get<double>(), 0.0) << row.dump();
  }

  // The figures are the replay's own: simulate with the best settings books the same profit.
  json best = json::parse(std::ifstream(fixture("optimize_known_best.json")));
  best["bots"][0]["settings"]["profit"] = 1.5;
  best["bots"][0]["settings"]["order_step"] = 0.5;
  std::ofstream(dir.path() / "best.json") << best.dump();
  const auto simulated = testing::run_zenvorctl(dir, "simulate " + quoted(dir.path() / "best.json"));
  ASSERT_EQ(simulated.status, 0) << simulated.err;
  EXPECT_DOUBLE_EQ(json::parse(simulated.out)["bots"][0]["profit"].get<double>(),
                   ranked[0]["booked_profit"].get<double>());
  EXPECT_NE(run.err.find("optimize: 12 of 12 done"), std::string::npos) << run.err;
  EXPECT_FALSE(leftovers(dir));
}

TEST(CmdOptimize, ASampleIsTheSameForTheSameSeedAndTablesComeAsTextOrCsv) {
  testing::TempDir dir;
  const std::string args =
      quoted(fixture("optimize_known_best.json")) + " --vary profit=0.5:3:0.5 --vary order_step=0.5,1";
  const auto first = optimize(dir, args + " --sample 4 --seed 9 --csv");
  const auto again = optimize(dir, args + " --sample 4 --seed 9 --csv");
  ASSERT_EQ(first.status, 0) << first.err;
  EXPECT_EQ(first.out, again.out);
  EXPECT_EQ(first.out.rfind("rank,profit,order_step,booked_profit,rounds,max_drawdown,max_capital,", 0), 0u)
      << first.out;
  EXPECT_EQ(std::count(first.out.begin(), first.out.end(), '\n'), 5);

  const auto text = optimize(dir, quoted(fixture("optimize_known_best.json")) + " --vary profit=1,3");
  ASSERT_EQ(text.status, 0) << text.err;
  EXPECT_EQ(text.out.rfind("rank  profit  booked_profit  rounds", 0), 0u) << text.out;
}

TEST(CmdOptimize, BadUsageExitsTwoAndBadFilesOne) {
  testing::TempDir dir;
  const std::string file = quoted(fixture("optimize_known_best.json"));
  struct Case {
    std::string args;
    int status;
    const char* says;
  };
  const Case cases[] = {
      {file, 2, "at least one --vary"},
      {file + " --vary profit", 2, "NAME=FROM:TO:STEP or NAME=A,B,C"},
      {file + " --vary profit=3:1:0.5", 2, "FROM <= TO and STEP > 0"},
      {file + " --vary profit=1,2 --vary profit=3", 2, "given twice"},
      {file + " --vary nosuch=1,2", 2, "not a column of bot_settings"},
      {file + " --vary interval=0,2", 2, "--vary interval=0:"},
      {file + " --vary profit=1 --jobs 0", 2, "--jobs"},
      {file + " --vary profit=1 --json --csv", 2, "exclude each other"},
      {quoted(dir.path() / "missing.json") + " --vary profit=1", 1, "missing.json"},
  };
  for (const Case& c : cases) {
    const auto run = optimize(dir, c.args);
    EXPECT_EQ(run.status, c.status) << c.args << "\n" << run.err;
    EXPECT_NE(run.err.find(c.says), std::string::npos) << c.args << "\n" << run.err;
    EXPECT_EQ(run.out, "") << c.args;
  }
}

// Ctrl-C after the first replay: the ones under way end, the finished ones are printed, exit 1, and
// no working folder is left.
TEST(CmdOptimize, CtrlCStopsAndPrintsWhatFinished) {
  testing::TempDir dir;
  const auto out_file = dir.path() / "out.txt";
  const auto err_file = dir.path() / "err.txt";
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    setenv("TMPDIR", dir.path().c_str(), 1);
    freopen(out_file.c_str(), "w", stdout);
    freopen(err_file.c_str(), "w", stderr);
    const std::string file = scenario("multi_pairs.json").string();
    execl(ZENVORCTL_PATH, ZENVORCTL_PATH, "optimize", file.c_str(), "--vary", "profit=0.3:2.2:0.1", "--jobs",
          "1", static_cast<char*>(nullptr));
    _exit(127);
  }
  auto err_text = [&] {
    std::ifstream in(err_file);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  };
  // Bounded: a replay of this scenario takes a fraction of a second.
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (err_text().find("optimize: 1 of 20 done") == std::string::npos &&
         std::chrono::steady_clock::now() < give_up) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  kill(pid, SIGINT);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
  const std::string err = err_text();
  EXPECT_NE(err.find("stopped by Ctrl-C after "), std::string::npos) << err;
  std::ifstream in(out_file);
  const std::string out((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const auto rows = std::count(out.begin(), out.end(), '\n') - 1;  // less the head line
  EXPECT_GE(rows, 1) << out;
  EXPECT_LT(rows, 20) << out;
  EXPECT_FALSE(leftovers(dir));
}

}  // namespace
}  // namespace zenvor
