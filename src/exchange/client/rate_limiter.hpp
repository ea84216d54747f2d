// Client-side rate limiting: named sliding windows ("6000 weight per minute", "60 requests per 2 s
// on this endpoint") that a request must fit into before it is sent. A request that does not fit
// waits on the Clock until it does, so many bots sharing one account queue instead of being banned.
// Rules the exchange counts per address are shared by every limiter of that exchange in the process.
// Safe from several threads; the waiting never holds the limiter's lock.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "common/thread_annotations.hpp"
#include "exchange/client/rate_usage.hpp"

namespace zenvor {

class Clock;

struct RateRule {
  std::string name;
  std::int64_t limit = 1;  // weight allowed per window
  std::int64_t window_ms = 1000;
  RateScope scope = RateScope::account;
};

struct RateCost {
  std::string rule;
  std::int64_t weight = 1;
};

// The windows of one scope: a limiter's own, or those it shares with others.
struct RateWindows {
  struct Window {
    RateRule rule;
    std::deque<std::pair<std::int64_t, std::int64_t>> booked;  // (time, weight), oldest first
    std::int64_t used = 0;
    std::deque<std::pair<std::int64_t, std::int64_t>> last_minute;  // the same over one minute
    std::int64_t used_last_minute = 0;

    // Lets go of what has left the window and the minute before `now`.
    void age(std::int64_t now);
  };

  mutable Mutex mutex;
  std::map<std::string, Window> by_rule GUARDED_BY(mutex);
  std::int64_t hold_until_ms GUARDED_BY(mutex) = 0;  // used in a limiter's own windows only
};

class RateLimiter {
 public:
  // `shared_as` names the exchange and host whose address-scoped rules this limiter shares with every
  // other limiter of the same name and clock; empty: they are its own.
  RateLimiter(Clock& clock, std::vector<RateRule> rules, const std::string& shared_as = "");

  // Blocks until every named rule has room for its weight, then books it in all of them at once.
  // Unknown rule names cost nothing; a weight above a rule's limit counts as the whole limit.
  void acquire(const std::vector<RateCost>& costs);

  // Sets a rule's limit, window and scope (adding the rule if it is new), as the exchange publishes
  // them; what was booked in it stays booked.
  void set_rule(RateRule rule);

  // After a throttling answer: nothing is sent before `until_ms`.
  void hold_until(std::int64_t until_ms);

  // How long a request with these costs would wait now (0: it may go at once).
  std::int64_t wait_ms(const std::vector<RateCost>& costs);

  // Every rule as it stands now, by name.
  std::vector<RateUsage> usage() const;

 private:
  // The window of a rule, its own before a shared one; null for a rule it does not know.
  RateWindows::Window* window_locked(const std::string& rule) REQUIRES(own_->mutex, shared_->mutex);
  std::int64_t wait_locked(const std::vector<RateCost>& costs, std::int64_t now)
      REQUIRES(own_->mutex, shared_->mutex);

  // Constant after construction
  Clock& clock_;
  const std::shared_ptr<RateWindows> own_;
  const std::shared_ptr<RateWindows> shared_;
};

}  // namespace zenvor
