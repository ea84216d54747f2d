#include "exchange/retrier.hpp"

#include <chrono>

#include "common/clock.hpp"
#include "common/logging.hpp"
#include "exceptions/exceptions.hpp"

namespace zenvor {

int calculate_backoff(int retry_count, int max_retries) {
  const int d = max_retries - retry_count;
  return d * d + 1;
}

void run_with_retries(const std::string& name, Clock& clock, int retries,
                      const std::function<void()>& attempt, std::stop_token stop) {
  int n = retries;
  for (;;) {
    try {
      attempt();
      return;
    } catch (const ZenvorException& e) {
      const bool throttled =
          dynamic_cast<const DDosProtection*>(&e) || dynamic_cast<const RetryableOrderError*>(&e);
      if (!throttled && !dynamic_cast<const TemporaryError*>(&e)) throw;
      const std::string prefix = name + "() returned exception: \"" + e.what() + "\". ";
      auto log = logging::diagnostics();
      // A thread that is asked to end stops retrying: the caller ends where it waits.
      const bool stopping = stop.stop_requested() || this_thread_stop().stop_requested();
      if (n <= 0 || stopping) {
        log->warn("{}Giving up.", prefix);
        if (stopping) throw StopRequested{};
        throw;
      }
      log->warn("{}Retrying still for {} times.", prefix, n);
      --n;
      if (throttled) {
        const int delay = calculate_backoff(n + 1, retries);
        log->info("Applying DDosProtection backoff delay: {}", delay);
        try {
          clock.wait_or_stop(std::chrono::seconds(delay), stop);
        } catch (const StopRequested&) {
          log->warn("{}Giving up.", prefix);
          throw;
        }
      }
    }
  }
}

}  // namespace zenvor
