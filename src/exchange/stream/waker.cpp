#include "exchange/stream/waker.hpp"

#include <algorithm>
#include <utility>

#include "common/clock.hpp"

namespace zenvor::stream {

void Waker::wake() {
  MutexLock lock(mutex_);
  pending_ = true;
  source_.request_stop();
}

bool Waker::wait(Clock& clock, std::chrono::milliseconds d, const std::stop_token& stop) {
  std::stop_token woken;
  {
    MutexLock lock(mutex_);
    if (std::exchange(pending_, false)) return !stop.stop_requested();
    source_ = std::stop_source();
    woken = source_.get_token();
  }
  std::stop_source either;
  std::stop_callback on_stop(stop, [&either] { either.request_stop(); });
  std::stop_callback on_woken(woken, [&either] { either.request_stop(); });
  clock.sleep_for(std::max(d, std::chrono::milliseconds(0)), either.get_token());
  {
    MutexLock lock(mutex_);
    pending_ = false;
  }
  return !stop.stop_requested();
}

}  // namespace zenvor::stream
