#include "exchange/client/rate_limiter.hpp"

#include <algorithm>
#include <utility>

#include "common/clock.hpp"

namespace zenvor {
namespace {

constexpr std::int64_t kMinuteMs = 60'000;

// The address-scoped windows of one exchange host on one clock, alive while a limiter uses them.
// Keyed by the clock too: limiters on different clocks (tests, simulations) never mix their times.
std::shared_ptr<RateWindows> shared_windows(const Clock& clock, const std::string& name) {
  static std::mutex mutex;
  static std::map<std::pair<const Clock*, std::string>, std::weak_ptr<RateWindows>> registry;
  if (name.empty()) return std::make_shared<RateWindows>();
  std::lock_guard lock(mutex);
  std::erase_if(registry, [](const auto& entry) { return entry.second.expired(); });
  std::weak_ptr<RateWindows>& slot = registry[{&clock, name}];
  auto windows = slot.lock();
  if (!windows) {
    windows = std::make_shared<RateWindows>();
    slot = windows;
  }
  return windows;
}

void forget_older(std::deque<std::pair<std::int64_t, std::int64_t>>& booked, std::int64_t& used,
                  std::int64_t now, std::int64_t span_ms) {
  while (!booked.empty() && booked.front().first + span_ms <= now) {
    used -= booked.front().second;
    booked.pop_front();
  }
}

}  // namespace

void RateWindows::Window::age(std::int64_t now) {
  forget_older(booked, used, now, rule.window_ms);
  forget_older(last_minute, used_last_minute, now, kMinuteMs);
}

RateLimiter::RateLimiter(Clock& clock, std::vector<RateRule> rules, const std::string& shared_as)
    : clock_(clock), own_(std::make_shared<RateWindows>()), shared_(shared_windows(clock, shared_as)) {
  for (auto& r : rules) set_rule(std::move(r));
}

void RateLimiter::set_rule(RateRule rule) {
  rule.limit = std::max<std::int64_t>(rule.limit, 1);
  rule.window_ms = std::max<std::int64_t>(rule.window_ms, 1);
  MutexLock own(own_->mutex);
  MutexLock shared(shared_->mutex);
  if (rule.scope == RateScope::ip) {
    own_->by_rule.erase(rule.name);
    shared_->by_rule[rule.name].rule = std::move(rule);
  } else {
    own_->by_rule[rule.name].rule = std::move(rule);
  }
}

RateWindows::Window* RateLimiter::window_locked(const std::string& rule) {
  if (auto it = own_->by_rule.find(rule); it != own_->by_rule.end()) return &it->second;
  if (auto it = shared_->by_rule.find(rule); it != shared_->by_rule.end()) return &it->second;
  return nullptr;
}

std::int64_t RateLimiter::wait_locked(const std::vector<RateCost>& costs, std::int64_t now) {
  std::int64_t wait = std::max<std::int64_t>(0, own_->hold_until_ms - now);
  for (const auto& cost : costs) {
    RateWindows::Window* w = window_locked(cost.rule);
    if (!w) continue;
    w->age(now);
    const std::int64_t weight = std::clamp<std::int64_t>(cost.weight, 0, w->rule.limit);
    std::int64_t excess = w->used + weight - w->rule.limit;
    if (excess <= 0) continue;
    // Room appears once enough of the oldest bookings have left the window.
    for (const auto& [at, booked_weight] : w->booked) {
      excess -= booked_weight;
      if (excess <= 0) {
        wait = std::max(wait, at + w->rule.window_ms - now);
        break;
      }
    }
  }
  return wait;
}

std::int64_t RateLimiter::wait_ms(const std::vector<RateCost>& costs) {
  MutexLock own(own_->mutex);
  MutexLock shared(shared_->mutex);
  return wait_locked(costs, clock_.now_ms());
}

void RateLimiter::acquire(const std::vector<RateCost>& costs) {
  for (;;) {
    std::int64_t wait = 0;
    {
      MutexLock own(own_->mutex);
      MutexLock shared(shared_->mutex);
      const std::int64_t now = clock_.now_ms();
      wait = wait_locked(costs, now);
      if (wait == 0) {
        for (const auto& cost : costs) {
          RateWindows::Window* w = window_locked(cost.rule);
          if (!w) continue;
          const std::int64_t weight = std::clamp<std::int64_t>(cost.weight, 0, w->rule.limit);
          w->booked.emplace_back(now, weight);
          w->used += weight;
          w->last_minute.emplace_back(now, weight);
          w->used_last_minute += weight;
        }
        return;
      }
    }
    clock_.wait_or_stop(Clock::Duration(wait));
  }
}

void RateLimiter::hold_until(std::int64_t until_ms) {
  MutexLock lock(own_->mutex);
  own_->hold_until_ms = std::max(own_->hold_until_ms, until_ms);
}

std::vector<RateUsage> RateLimiter::usage() const {
  MutexLock own(own_->mutex);
  MutexLock shared(shared_->mutex);
  const std::int64_t now = clock_.now_ms();
  std::map<std::string, RateUsage> by_name;
  auto add = [&](std::map<std::string, RateWindows::Window>& rules) {
    for (auto& [name, w] : rules) {
      w.age(now);
      by_name[name] =
          RateUsage{name, w.rule.scope, w.used, w.rule.limit, w.rule.window_ms, w.used_last_minute};
    }
  };
  add(shared_->by_rule);
  add(own_->by_rule);  // a rule of the same name in the limiter's own windows is the one it uses
  std::vector<RateUsage> all;
  all.reserve(by_name.size());
  for (auto& [name, u] : by_name) all.push_back(std::move(u));
  return all;
}

}  // namespace zenvor
