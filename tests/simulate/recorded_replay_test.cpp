// Every scenario file replays to the report recorded for it, byte for byte: the scheduler, the
// engine's order of work and the printing may change only when the recorded reports are renewed on
// purpose (zenvorctl simulate FILE > tests/fixtures/simulate/reports/NAME.json).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "simulate/runner.hpp"
#include "simulate/scenario.hpp"

namespace zenvor {
namespace {

std::string read_text(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The first line where two texts part, for a message that stays readable on long reports.
std::string first_difference(const std::string& got, const std::string& want) {
  std::istringstream a(got), b(want);
  std::string la, lb;
  for (int line = 1;; ++line) {
    const bool more_a = static_cast<bool>(std::getline(a, la));
    const bool more_b = static_cast<bool>(std::getline(b, lb));
    if (!more_a && !more_b) return "the same lines, other line ends";
    if (!more_a || !more_b || la != lb) {
      return "line " + std::to_string(line) + ": got \"" + (more_a ? la : "<end>") + "\", recorded \"" +
             (more_b ? lb : "<end>") + "\"";
    }
  }
}

TEST(RecordedReplay, EveryScenarioGivesItsRecordedBytes) {
  const std::filesystem::path source(ZENVOR_SOURCE_DIR);
  const auto recorded = source / "tests" / "fixtures" / "simulate" / "reports";
  int replayed = 0;
  for (const auto& entry : std::filesystem::directory_iterator(source / "tests" / "simulate" / "scenarios")) {
    if (entry.path().extension() != ".json") continue;
    SCOPED_TRACE(entry.path().filename().string());
    const auto expected_file = recorded / entry.path().filename();
    ASSERT_TRUE(std::filesystem::exists(expected_file)) << "no recorded report for this scenario";
    const std::string report = report_text(run_scenario(load_scenario(entry.path())));
    const std::string want = read_text(expected_file);
    EXPECT_TRUE(report == want) << first_difference(report, want);
    ++replayed;
  }
  EXPECT_GT(replayed, 0);
}

// Looking at the positions every minute (for a parameter search) leaves the engine's work as it was.
TEST(RecordedReplay, PositionFiguresChangeNothingElse) {
  const std::filesystem::path source(ZENVOR_SOURCE_DIR);
  SimulateOptions options;
  options.track_positions = true;
  auto report = run_scenario(
      load_scenario(source / "tests" / "simulate" / "scenarios" / "multi_restarts.json"), options);
  ASSERT_TRUE(report.contains("positions"));
  const auto& p = report["positions"];
  EXPECT_GT(p["max_capital"].get<double>(), 0.0);
  EXPECT_GT(p["time_in_position_ms"].get<std::int64_t>(), 0);
  EXPECT_LE(p["time_in_position_ms"].get<std::int64_t>(), report["until_ms"].get<std::int64_t>());
  report.erase("positions");
  const std::string want =
      read_text(source / "tests" / "fixtures" / "simulate" / "reports" / "multi_restarts.json");
  const std::string got = report_text(report);
  EXPECT_TRUE(got == want) << first_difference(got, want);
}

// Each run has its own store, environment and clock: two replays at once on two threads of one
// process give the bytes each gives alone (a restart in one closes only its own store).
TEST(RecordedReplayConcurrency, TwoReplaysAtOnceGiveTheirRecordedBytes) {
  const std::filesystem::path source(ZENVOR_SOURCE_DIR);
  const std::string names[] = {"restart.json", "partial_fills.json"};
  std::string got[2];
  {
    std::jthread other([&] {
      got[1] =
          report_text(run_scenario(load_scenario(source / "tests" / "simulate" / "scenarios" / names[1])));
    });
    got[0] = report_text(run_scenario(load_scenario(source / "tests" / "simulate" / "scenarios" / names[0])));
  }
  for (int i = 0; i < 2; ++i) {
    const std::string want = read_text(source / "tests" / "fixtures" / "simulate" / "reports" / names[i]);
    EXPECT_TRUE(got[i] == want) << names[i] << ": " << first_difference(got[i], want);
  }
}

}  // namespace
}  // namespace zenvor
