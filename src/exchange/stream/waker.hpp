// Lets a thread of the engine's clock sleep until a deadline or until another thread has news for it.
// wake() from any thread; wait() from the one sleeping thread.
#pragma once

#include <chrono>
#include <stop_token>

#include "common/thread_annotations.hpp"

namespace zenvor {
class Clock;
}

namespace zenvor::stream {

class Waker {
 public:
  void wake();
  // Sleeps on `clock` for `d` unless woken since the last wait; false when `stop` ended it.
  bool wait(Clock& clock, std::chrono::milliseconds d, const std::stop_token& stop);

 private:
  Mutex mutex_;
  // Guarded by mutex_
  std::stop_source source_ GUARDED_BY(mutex_);
  bool pending_ GUARDED_BY(mutex_) = false;
};

}  // namespace zenvor::stream
