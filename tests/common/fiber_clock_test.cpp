// The fiber clock against the thread clock: the same program gives the same order of work and the
// same times under both, and a wait under a watched lock stops the program under either.
#include "common/fiber_clock.hpp"

#include <gtest/gtest.h>

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "common/thread_annotations.hpp"

namespace zenvor {
namespace {

using std::chrono::milliseconds;

// Sleepers with equal wake-ups, a thread that starts another and joins it, a stop requested by one
// thread of the clock for another that sleeps, an exchange of turns at one moment, and a driver that
// moves the time on. Returns what happened when.
std::vector<std::string> program(Clock& clock, const std::function<void(std::int64_t)>& advance) {
  std::vector<std::string> trace;  // touched only by the one that holds the turn
  const std::int64_t t0 = clock.now_ms();
  auto note = [&](const std::string& what) {
    trace.push_back(std::to_string(clock.now_ms() - t0) + " " + what);
  };
  std::jthread a = clock.start_thread([&](std::stop_token st) {
    while (clock.sleep_for(milliseconds(300), st)) note("a");
    note("a stopped");
  });
  std::jthread b = clock.start_thread([&](std::stop_token st) {
    note("b starts c");
    std::jthread c = clock.start_thread([&](std::stop_token cst) {
      for (int i = 0; i < 3; ++i) {
        clock.sleep_for(milliseconds(200), cst);
        note("c");
      }
    });
    clock.sleep_for(milliseconds(100), st);
    note("b joins c");
    clock.join(c);
    note("b joined c");
    clock.sleep_for(milliseconds(1000), st);
    note("b stops a");
    clock.join(a);
    note("b joined a");
  });
  std::jthread d = clock.start_thread([&](std::stop_token st) {
    clock.sleep_for(milliseconds(600), st);
    note("d");
    clock.sleep_for(milliseconds(0), st);
    note("d again");
  });
  advance(1500);
  note("driver");
  clock.join(b);
  clock.join(d);
  note("end");
  return trace;
}

TEST(FiberClock, RunsAProgramInTheThreadClocksOrder) {
  VirtualClock threads(5000);
  std::vector<std::string> expected;
  {
    VirtualClock::Attach attach(threads);
    expected = program(threads, [&](std::int64_t ms) { threads.advance(milliseconds(ms)); });
  }
  FiberClock fibers(5000);
  const auto got = program(fibers, [&](std::int64_t ms) { fibers.advance(milliseconds(ms)); });
  EXPECT_EQ(got, expected);
  EXPECT_EQ(fibers.now_ms(), threads.now_ms());
  EXPECT_EQ(fibers.fibers(), 0u);
  ASSERT_FALSE(expected.empty());
  EXPECT_EQ(expected.front(), "0 b starts c");
  EXPECT_EQ(expected.back(), "1500 end");
}

TEST(FiberClock, StopWakesASleeperAndJoinWaitsForItsEnd) {
  FiberClock clock(0);
  std::optional<std::int64_t> woke_at;
  auto t = clock.start_thread([&](std::stop_token st) {
    EXPECT_FALSE(clock.sleep_for(milliseconds(3'600'000), st));
    woke_at = clock.now_ms();
  });
  clock.advance(milliseconds(250));
  EXPECT_FALSE(woke_at);
  clock.join(t);
  EXPECT_EQ(woke_at, 250);
  EXPECT_EQ(clock.now_ms(), 250);
  EXPECT_FALSE(t.joinable());
}

// A worker that sleeps while it holds a watched lock would leave the others of its clock stuck on
// it (on a fiber clock for good); both clocks stop the program instead of waiting.
TEST(FiberClockDeathTest, AWaitUnderAWatchedLockStopsTheProgram) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const auto holds_across_sleep = [](Clock& clock, const std::function<void()>& advance) {
    Mutex m;
    std::jthread t = clock.start_thread([&](std::stop_token st) {
      std::lock_guard lock(m);
      clock.sleep_for(milliseconds(1000), st);
    });
    advance();
    clock.join(t);
  };
  EXPECT_DEATH(
      {
        FiberClock clock(0);
        holds_across_sleep(clock, [&] { clock.advance(milliseconds(2000)); });
      },
      "sleep_for while holding 1 engine lock");
  EXPECT_DEATH(
      {
        VirtualClock clock(0);
        VirtualClock::Attach attach(clock);
        holds_across_sleep(clock, [&] { clock.advance(milliseconds(2000)); });
      },
      "sleep_for while holding 1 engine lock");
  EXPECT_DEATH(
      {
        FiberClock clock(0);
        Mutex m;
        std::jthread t =
            clock.start_thread([&](std::stop_token st) { clock.sleep_for(milliseconds(5), st); });
        std::lock_guard lock(m);
        clock.join(t);
      },
      "join while holding 1 engine lock");
}

}  // namespace
}  // namespace zenvor
