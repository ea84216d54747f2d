// The exchange's clock as seen from here: an offset to the local Clock, measured from the exchange's
// time endpoint, so signed requests carry a timestamp the exchange accepts even when the local clock
// drifts. Safe from several threads.
#pragma once

#include <cstdint>
#include <mutex>

#include "common/thread_annotations.hpp"

namespace zenvor {

class Clock;

class ServerTime {
 public:
  // An offset older than `max_age_ms` is due for a new measurement.
  explicit ServerTime(const Clock& clock, std::int64_t max_age_ms = 30 * 60 * 1000,
                      std::int64_t retry_after_failure_ms = 60 * 1000);

  // The exchange's time now: local time plus the offset (the local time until a measurement exists).
  std::int64_t now_ms() const;
  std::int64_t offset_ms() const;

  // True when a measurement is due: never measured, too old, or invalidated, and no failed attempt
  // in the last `retry_after_failure_ms`.
  bool due() const;

  // A measurement: the server said `server_ms` for a request sent at `sent_ms` and answered at
  // `received_ms` (local times); the server's moment is taken as the middle of the round trip.
  void record(std::int64_t server_ms, std::int64_t sent_ms, std::int64_t received_ms);
  // The time endpoint did not answer: keep the old offset and do not ask again at once.
  void record_failure();
  // The exchange rejected a timestamp: measure again before the next signed request.
  void invalidate();

 private:
  const Clock& clock_;
  const std::int64_t max_age_ms_;
  const std::int64_t retry_after_failure_ms_;

  // Guarded by mutex_
  mutable Mutex mutex_;
  std::int64_t offset_ms_ GUARDED_BY(mutex_) = 0;
  std::int64_t measured_at_ms_ GUARDED_BY(mutex_) = 0;
  bool measured_ GUARDED_BY(mutex_) = false;
  std::int64_t failed_at_ms_ GUARDED_BY(mutex_) = 0;
  bool failed_ GUARDED_BY(mutex_) = false;
};

}  // namespace zenvor
