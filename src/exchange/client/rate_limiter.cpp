#include "exchange/client/rate_limiter.hpp"

#include <algorithm>

#include "common/clock.hpp"

namespace zenvor {

RateLimiter::RateLimiter(Clock& clock, std::vector<RateRule> rules) : clock_(clock) {
  for (auto& r : rules) set_rule(std::move(r));
}

void RateLimiter::set_rule(RateRule rule) {
  rule.limit = std::max<std::int64_t>(rule.limit, 1);
  rule.window_ms = std::max<std::int64_t>(rule.window_ms, 1);
  MutexLock lock(mutex_);
  windows_[rule.name].rule = std::move(rule);
}

std::int64_t RateLimiter::wait_locked(const std::vector<RateCost>& costs, std::int64_t now) {
  std::int64_t wait = std::max<std::int64_t>(0, hold_until_ms_ - now);
  for (const auto& cost : costs) {
    auto it = windows_.find(cost.rule);
    if (it == windows_.end()) continue;
    Window& w = it->second;
    while (!w.booked.empty() && w.booked.front().first + w.rule.window_ms <= now) {
      w.used -= w.booked.front().second;
      w.booked.pop_front();
    }
    const std::int64_t weight = std::clamp<std::int64_t>(cost.weight, 0, w.rule.limit);
    std::int64_t excess = w.used + weight - w.rule.limit;
    if (excess <= 0) continue;
    // Room appears once enough of the oldest bookings have left the window.
    for (const auto& [at, booked_weight] : w.booked) {
      excess -= booked_weight;
      if (excess <= 0) {
        wait = std::max(wait, at + w.rule.window_ms - now);
        break;
      }
    }
  }
  return wait;
}

std::int64_t RateLimiter::wait_ms(const std::vector<RateCost>& costs) {
  MutexLock lock(mutex_);
  return wait_locked(costs, clock_.now_ms());
}

void RateLimiter::acquire(const std::vector<RateCost>& costs) {
  for (;;) {
    std::int64_t wait = 0;
    {
      MutexLock lock(mutex_);
      const std::int64_t now = clock_.now_ms();
      wait = wait_locked(costs, now);
      if (wait == 0) {
        for (const auto& cost : costs) {
          auto it = windows_.find(cost.rule);
          if (it == windows_.end()) continue;
          const std::int64_t weight = std::clamp<std::int64_t>(cost.weight, 0, it->second.rule.limit);
          it->second.booked.emplace_back(now, weight);
          it->second.used += weight;
        }
        return;
      }
    }
    clock_.wait_or_stop(Clock::Duration(wait));
  }
}

void RateLimiter::hold_until(std::int64_t until_ms) {
  MutexLock lock(mutex_);
  hold_until_ms_ = std::max(hold_until_ms_, until_ms);
}

}  // namespace zenvor
