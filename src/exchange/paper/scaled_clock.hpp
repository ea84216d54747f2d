// A clock whose time runs `factor` times faster than its base clock from the moment it is made, so
// an end-to-end run of the Paper exchange sees hours of market in minutes. Waits are shortened by
// the same factor on the base clock. Safe from any thread, as its base.
#pragma once

#include <cstdint>
#include <memory>

#include "common/clock.hpp"

namespace zenvor {

class ScaledClock final : public Clock {
 public:
  // Starts at `start_ms` (the base clock's time when earlier or none), so that a run started again
  // goes on from where the last one's sped-up time ended. `factor` below 1 is taken as 1.
  ScaledClock(std::shared_ptr<Clock> base, double factor, std::int64_t start_ms = 0);

  std::int64_t now_ms() const override;
  bool sleep_for(Duration d, std::stop_token stop = {}) override;
  std::jthread start_thread(ThreadBody body) override;
  void join(std::jthread& t) override;
  void blocking(const std::function<void()>& fn) override;

  double factor() const { return factor_; }

 private:
  // Constant after construction
  std::shared_ptr<Clock> base_;
  double factor_;
  std::int64_t origin_ms_;  // the base clock's time at the start
  std::int64_t start_ms_;   // this clock's time at the start
};

}  // namespace zenvor
