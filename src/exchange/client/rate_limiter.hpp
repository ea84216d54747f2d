// Client-side rate limiting: named sliding windows ("6000 weight per minute", "60 requests per 2 s
// on this endpoint") that a request must fit into before it is sent. A request that does not fit
// waits on the Clock until it does, so many bots sharing one account queue instead of being banned.
// Safe from several threads; the waiting never holds the limiter's lock.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "common/thread_annotations.hpp"

namespace zenvor {

class Clock;

struct RateRule {
  std::string name;
  std::int64_t limit = 1;  // weight allowed per window
  std::int64_t window_ms = 1000;
};

struct RateCost {
  std::string rule;
  std::int64_t weight = 1;
};

class RateLimiter {
 public:
  RateLimiter(Clock& clock, std::vector<RateRule> rules);

  // Blocks until every named rule has room for its weight, then books it in all of them at once.
  // Unknown rule names cost nothing; a weight above a rule's limit counts as the whole limit.
  void acquire(const std::vector<RateCost>& costs);

  // Sets a rule's limit and window (adding the rule if it is new), as the exchange publishes them;
  // what was booked in it stays booked.
  void set_rule(RateRule rule);

  // After a throttling answer: nothing is sent before `until_ms`.
  void hold_until(std::int64_t until_ms);

  // How long a request with these costs would wait now (0: it may go at once).
  std::int64_t wait_ms(const std::vector<RateCost>& costs);

 private:
  struct Window {
    RateRule rule;
    std::deque<std::pair<std::int64_t, std::int64_t>> booked;  // (time, weight), oldest first
    std::int64_t used = 0;
  };

  std::int64_t wait_locked(const std::vector<RateCost>& costs, std::int64_t now) REQUIRES(mutex_);

  Clock& clock_;

  // Guarded by mutex_
  Mutex mutex_;
  std::map<std::string, Window> windows_ GUARDED_BY(mutex_);
  std::int64_t hold_until_ms_ GUARDED_BY(mutex_) = 0;
};

}  // namespace zenvor
