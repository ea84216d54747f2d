#include "common/clock.hpp"

#include <atomic>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace zenvor {
namespace {

using std::chrono::milliseconds;

TEST(VirtualClock, SleepMovesTimeWithoutWaiting) {
  VirtualClock clock(1000);
  clock.sleep_for(milliseconds(86'400'000));
  EXPECT_EQ(clock.now_ms(), 1000 + 86'400'000);
  EXPECT_EQ(clock.now_s(), (1000 + 86'400'000) / 1000);
}

TEST(VirtualClock, PausesFromAnyDoubleAreBounded) {
  struct Case {
    double seconds;
    std::int64_t moved_ms;
  };
  // NaN and negative pauses are none; huge ones stop at the longest pause instead of wrapping.
  const Case cases[] = {{1.5, 1500},
                        {-3, 0},
                        {std::nan(""), 0},
                        {1e308, Clock::kMaxSleepMs},
                        {std::numeric_limits<double>::infinity(), Clock::kMaxSleepMs}};
  for (const auto& c : cases) {
    VirtualClock clock(1000);
    clock.sleep_for_seconds(c.seconds);
    EXPECT_EQ(clock.now_ms(), 1000 + c.moved_ms) << c.seconds;
  }
}

// Two threads that each log their wake-ups run in one fixed order, whatever the OS does.
TEST(VirtualClockConcurrency, ThreadsInterleaveDeterministically) {
  auto run = [] {
    VirtualClock clock(0);
    std::vector<std::string> events;  // only the thread holding the turn touches it
    VirtualClock::Attach attach(clock);
    auto a = clock.start_thread([&](std::stop_token st) {
      for (int i = 0; i < 5 && clock.sleep_for(milliseconds(300), st); ++i)
        events.push_back("a" + std::to_string(clock.now_ms()));
    });
    auto b = clock.start_thread([&](std::stop_token st) {
      for (int i = 0; i < 5 && clock.sleep_for(milliseconds(500), st); ++i)
        events.push_back("b" + std::to_string(clock.now_ms()));
    });
    clock.sleep_for(milliseconds(1000));
    events.push_back("main" + std::to_string(clock.now_ms()));
    clock.join(a);
    clock.join(b);
    return events;
  };
  const auto first = run();
  const std::vector<std::string> expected{"a300", "b500", "a600", "a900", "main1000", "b1000"};
  EXPECT_EQ(first, expected);
  for (int i = 0; i < 20; ++i) EXPECT_EQ(run(), first);
}

TEST(VirtualClockConcurrency, StopWakesASleeperAtTheCurrentTime) {
  VirtualClock clock(0);
  VirtualClock::Attach attach(clock);
  std::atomic<std::int64_t> woke_at{-1};
  auto t = clock.start_thread([&](std::stop_token st) {
    clock.sleep_for(milliseconds(3'600'000), st);
    woke_at = clock.now_ms();
  });
  clock.sleep_for(milliseconds(250));
  clock.join(t);
  EXPECT_EQ(woke_at.load(), 250);
  EXPECT_EQ(clock.now_ms(), 250);
}

TEST(SystemClock, ShortSleepEndsOnStop) {
  SystemClock clock;
  std::stop_source source;
  source.request_stop();
  EXPECT_FALSE(clock.sleep_for(milliseconds(60'000), source.get_token()));
  EXPECT_GT(clock.now_ms(), 1'600'000'000'000);
}

}  // namespace
}  // namespace zenvor

namespace zenvor {
namespace {

TEST(UtcTime, FormatsAndReadsIsoTimes) {
  struct Case {
    std::int64_t ms;
    const char* iso;
  };
  constexpr Case kCases[] = {
      {0, "1970-01-01T00:00:00.000Z"},
      {1'767'225'599'999, "2025-12-31T23:59:59.999Z"},
      {1'709'164'800'000, "2024-02-29T00:00:00.000Z"},
      {-1, "1969-12-31T23:59:59.999Z"},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(utc_iso_time(c.ms), c.iso);
    EXPECT_EQ(parse_utc_time(c.iso), c.ms) << c.iso;
    EXPECT_EQ(utc_day(c.ms), std::string(c.iso).substr(0, 10));
  }

  struct Text {
    const char* text;
    std::optional<std::int64_t> ms;
  };
  const Text kTexts[] = {
      {"2026-01-01", 1'767'225'600'000},
      {"2026-01-01T01:02", 1'767'225'600'000 + 3'720'000},
      {"2026-01-01 01:02:03Z", 1'767'225'600'000 + 3'723'000},
      {"2025-02-29", std::nullopt},  // no such day
      {"2026-1-01", std::nullopt},
      {"2026-01-01T24:00", std::nullopt},
      {"2026-01-01x", std::nullopt},
      {"", std::nullopt},
      {"yesterday", std::nullopt},
  };
  for (const auto& t : kTexts) EXPECT_EQ(parse_utc_time(t.text), t.ms) << t.text;
}

}  // namespace
}  // namespace zenvor
