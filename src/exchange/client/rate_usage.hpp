// How much of an exchange's request limits is in use: one line per rule, as a rate limiter or the
// simulated exchange counts it. Plain values, copied out to whoever asks.
#pragma once

#include <cstdint>
#include <string>

namespace zenvor {

// Who the exchange counts a rule against: the account (the keys) or the address the requests come from.
enum class RateScope { account, ip };

// What one rule has booked: in its own window, and in the last minute whatever the window.
struct RateUsage {
  std::string rule;
  RateScope scope = RateScope::account;
  std::int64_t used = 0;  // in the current window
  std::int64_t limit = 1;
  std::int64_t window_ms = 60'000;
  std::int64_t used_last_minute = 0;

  // The limit as a steady rate over one minute.
  double limit_per_minute() const { return double(limit) * 60'000.0 / double(window_ms); }
};

}  // namespace zenvor
