#include "exchange/paper/scaled_clock.hpp"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace zenvor {

ScaledClock::ScaledClock(std::shared_ptr<Clock> base, double factor, std::int64_t start_ms)
    : base_(std::move(base)), factor_(std::isfinite(factor) ? std::max(factor, 1.0) : 1.0) {
  if (!base_) throw std::invalid_argument("a scaled clock needs a base clock");
  origin_ms_ = base_->now_ms();
  start_ms_ = std::max(origin_ms_, start_ms);
}

std::int64_t ScaledClock::now_ms() const {
  const auto elapsed = static_cast<double>(base_->now_ms() - origin_ms_);
  return start_ms_ + static_cast<std::int64_t>(std::llround(elapsed * factor_));
}

bool ScaledClock::sleep_for(Duration d, std::stop_token stop) {
  const auto real = static_cast<std::int64_t>(std::ceil(static_cast<double>(d.count()) / factor_));
  return base_->sleep_for(Duration(std::max<std::int64_t>(real, d.count() > 0 ? 1 : 0)), std::move(stop));
}

std::jthread ScaledClock::start_thread(ThreadBody body) {
  return base_->start_thread(std::move(body));
}

void ScaledClock::join(std::jthread& t) {
  base_->join(t);
}

void ScaledClock::blocking(const std::function<void()>& fn) {
  base_->blocking(fn);
}

}  // namespace zenvor
