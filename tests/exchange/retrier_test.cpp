#include "exchange/retrier.hpp"

#include <atomic>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "common/clock.hpp"
#include "exceptions/exceptions.hpp"

namespace zenvor {
namespace {

using ::testing::internal::CaptureStderr;
using ::testing::internal::GetCapturedStderr;

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::string line;
  for (char c : text) {
    if (c == '\n') {
      out.push_back(line);
      line.clear();
    } else {
      line += c;
    }
  }
  return out;
}

TEST(Backoff, GrowsTowardsTheLastRepetition) {
  EXPECT_EQ(calculate_backoff(4, 4), 1);
  EXPECT_EQ(calculate_backoff(3, 4), 2);
  EXPECT_EQ(calculate_backoff(2, 4), 5);
  EXPECT_EQ(calculate_backoff(1, 4), 10);
  EXPECT_EQ(calculate_backoff(0, 4), 17);
}

// Runs an operation that fails `failures` times with E, then answers 7; records when each attempt ran.
template <typename E>
struct Flaky {
  VirtualClock& clock;
  int failures;
  std::vector<std::int64_t> attempts;
  int operator()(int x) {
    attempts.push_back(clock.now_ms());
    if (static_cast<int>(attempts.size()) <= failures) throw E("down");
    return x + 6;
  }
};

TEST(Retrier, ThrottlingPausesOneTwoFiveAndTenSecondsThenGivesUp) {
  VirtualClock clock(0);
  Flaky<DDosProtection> op{clock, 99, {}};
  auto wrapped = retrier("open_orders", clock, std::ref(op));
  CaptureStderr();
  EXPECT_THROW(wrapped(1), DDosProtection);
  const auto err = lines(GetCapturedStderr());
  EXPECT_EQ(op.attempts, (std::vector<std::int64_t>{0, 1000, 3000, 8000, 18000}));
  const std::string prefix = "open_orders() returned exception: \"down\". ";
  EXPECT_EQ(err, (std::vector<std::string>{prefix + "Retrying still for 4 times.",
                                           prefix + "Retrying still for 3 times.",
                                           prefix + "Retrying still for 2 times.",
                                           prefix + "Retrying still for 1 times.", prefix + "Giving up."}));
}

TEST(Retrier, OtherTemporaryErrorsRepeatAtOnce) {
  VirtualClock clock(0);
  Flaky<TemporaryError> op{clock, 99, {}};
  CaptureStderr();
  try {
    retrier("fetch_order", clock, std::ref(op))(1);
    FAIL() << "no error";
  } catch (const TemporaryError& e) {
    EXPECT_STREQ(e.what(), "down");
  }
  EXPECT_EQ(lines(GetCapturedStderr()).size(), 5u);
  EXPECT_EQ(op.attempts, (std::vector<std::int64_t>(5, 0)));
}

TEST(Retrier, RetryableOrderErrorBacksOffLikeThrottling) {
  VirtualClock clock(0);
  Flaky<RetryableOrderError> op{clock, 1, {}};
  CaptureStderr();
  EXPECT_EQ(retrier("x", clock, std::ref(op))(1), 7);
  GetCapturedStderr();
  EXPECT_EQ(op.attempts, (std::vector<std::int64_t>{0, 1000}));
}

TEST(Retrier, SucceedsAfterTwoFailuresWithTwoWarnings) {
  VirtualClock clock(0);
  Flaky<TemporaryError> op{clock, 2, {}};
  CaptureStderr();
  EXPECT_EQ(retrier("_fetch_tickers", clock, std::ref(op))(1), 7);
  const auto err = lines(GetCapturedStderr());
  ASSERT_EQ(err.size(), 2u);
  EXPECT_EQ(err[1], "_fetch_tickers() returned exception: \"down\". Retrying still for 3 times.");
  // The count belongs to one call: the next call has all its repetitions again.
  op.attempts.clear();
  op.failures = 4;
  CaptureStderr();
  EXPECT_EQ(retrier("_fetch_tickers", clock, std::ref(op))(1), 7);
  EXPECT_EQ(lines(GetCapturedStderr()).size(), 4u);

  int runs = 0;
  auto no_result = retrier("refresh", clock, [&] {
    if (++runs < 3) throw TemporaryError("down");
  });
  CaptureStderr();
  no_result();
  GetCapturedStderr();
  EXPECT_EQ(runs, 3);
}

// A thread that is asked to end while it waits out a backoff ends at once, without another attempt,
// whether the stop comes through the thread (a bot worker) or through the token given (a refresher).
TEST(Retrier, StopEndsABackoffAtOnce) {
  for (const bool own_thread : {true, false}) {
    SCOPED_TRACE(own_thread ? "the thread's stop" : "the given token");
    VirtualClock clock(0);
    VirtualClock::Attach attach(clock);
    Flaky<DDosProtection> op{clock, 99, {}};
    std::stop_source given;
    std::atomic<bool> stopped{false};
    CaptureStderr();
    std::jthread worker = clock.start_thread([&](std::stop_token) {
      try {
        retrier("open_orders", clock, std::ref(op), API_RETRY_COUNT, given.get_token())(1);
      } catch (const StopRequested&) {
        stopped = true;
        throw;  // the clock's thread ends quietly on it
      }
    });
    clock.advance(std::chrono::milliseconds(2500));  // in the second pause, which ends at 3 s
    if (own_thread) {
      clock.join(worker);
    } else {
      given.request_stop();
      clock.join(worker);
    }
    const auto err = lines(GetCapturedStderr());
    EXPECT_TRUE(stopped.load());
    EXPECT_EQ(clock.now_ms(), 2500);
    EXPECT_EQ(op.attempts, (std::vector<std::int64_t>{0, 1000}));
    ASSERT_FALSE(err.empty());
    EXPECT_EQ(err.back(), "open_orders() returned exception: \"down\". Giving up.");
  }
}

template <typename E>
void expect_not_repeated() {
  VirtualClock clock(0);
  Flaky<E> op{clock, 99, {}};
  CaptureStderr();
  EXPECT_THROW(retrier("x", clock, std::ref(op))(1), E);
  EXPECT_EQ(GetCapturedStderr(), "");
  EXPECT_EQ(op.attempts.size(), 1u);
}

TEST(Retrier, FailuresThatWillNotPassAreNotRepeated) {
  expect_not_repeated<InsufficientFundsError>();
  expect_not_repeated<InvalidOrderException>();
  expect_not_repeated<ExchangeError>();
  expect_not_repeated<OperationalException>();
  expect_not_repeated<std::runtime_error>();
}

}  // namespace
}  // namespace zenvor
