// Retry policy over the error tree: repeats an operation that failed with a passing disturbance,
// pausing on the injected clock when the exchange throttles. Stateless; runs in the caller's thread.
#pragma once

#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <type_traits>
#include <utility>

namespace zenvor {

class Clock;

// Repetitions allowed after the first attempt: at most five runs per call.
inline constexpr int API_RETRY_COUNT = 4;

// Seconds to pause before a repetition: (max_retries - retry_count)^2 + 1.
int calculate_backoff(int retry_count, int max_retries);

// Runs `attempt` until it returns or fails with something other than TemporaryError or
// RetryableOrderError, at most `retries` + 1 times. `name` is the operation's name in the warning
// lines. A stop requested on `stop` or on the calling thread (this_thread_stop) ends a backoff pause
// at once and gives up with StopRequested.
void run_with_retries(const std::string& name, Clock& clock, int retries,
                      const std::function<void()>& attempt, std::stop_token stop = {});

// Wraps `fn` into an operation with the same arguments and result that carries the policy.
template <typename F>
auto retrier(std::string name, Clock& clock, F fn, int retries = API_RETRY_COUNT, std::stop_token stop = {}) {
  return [name = std::move(name), &clock, fn = std::move(fn), retries, stop](auto&&... args) {
    using Result = std::invoke_result_t<const F&, decltype(args)...>;
    if constexpr (std::is_void_v<Result>) {
      run_with_retries(
          name, clock, retries, [&] { fn(args...); }, stop);
    } else {
      std::optional<Result> result;
      run_with_retries(
          name, clock, retries, [&] { result.emplace(fn(args...)); }, stop);
      return std::move(*result);
    }
  };
}

}  // namespace zenvor
