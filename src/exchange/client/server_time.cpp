#include "exchange/client/server_time.hpp"

#include "common/clock.hpp"

namespace zenvor {

ServerTime::ServerTime(const Clock& clock, std::int64_t max_age_ms, std::int64_t retry_after_failure_ms)
    : clock_(clock), max_age_ms_(max_age_ms), retry_after_failure_ms_(retry_after_failure_ms) {}

std::int64_t ServerTime::now_ms() const {
  return clock_.now_ms() + offset_ms();
}

std::int64_t ServerTime::offset_ms() const {
  MutexLock lock(mutex_);
  return offset_ms_;
}

bool ServerTime::due() const {
  const std::int64_t now = clock_.now_ms();
  MutexLock lock(mutex_);
  if (failed_ && now - failed_at_ms_ < retry_after_failure_ms_) return false;
  return !measured_ || now - measured_at_ms_ >= max_age_ms_;
}

void ServerTime::record(std::int64_t server_ms, std::int64_t sent_ms, std::int64_t received_ms) {
  MutexLock lock(mutex_);
  offset_ms_ = server_ms - (sent_ms + (received_ms - sent_ms) / 2);
  measured_at_ms_ = received_ms;
  measured_ = true;
  failed_ = false;
}

void ServerTime::record_failure() {
  const std::int64_t now = clock_.now_ms();
  MutexLock lock(mutex_);
  failed_ = true;
  failed_at_ms_ = now;
}

void ServerTime::invalidate() {
  MutexLock lock(mutex_);
  measured_ = false;
  failed_ = false;
}

}  // namespace zenvor
