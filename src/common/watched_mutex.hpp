// Mutexes the clocks can see. While a thread of control (a thread, or a fiber of a FiberClock) holds
// one, a wait on a clock is a fault: another thread of the clock may need the lock to go on, and on a
// fiber clock it never could. The clocks stop the program with a message when it happens.
// Threads: the count is per OS thread; a fiber clock switches fibers only at waits, where it is 0.
#pragma once

#include <mutex>

namespace zenvor {

namespace lock_watch {
// How many watched locks the running thread of control holds.
int held();
void acquired();
void released();
// Stops the program: `what` (a clock call) was made while a watched lock is held.
[[noreturn]] void held_across_wait(const char* what);
// Called by a clock before it waits.
inline void check_before_wait(const char* what) {
  if (held() != 0) held_across_wait(what);
}
}  // namespace lock_watch

template <class Mutex>
class Watched {
 public:
  void lock() {
    m_.lock();
    lock_watch::acquired();
  }
  bool try_lock() {
    if (!m_.try_lock()) return false;
    lock_watch::acquired();
    return true;
  }
  void unlock() {
    lock_watch::released();
    m_.unlock();
  }

 private:
  Mutex m_;
};

using WatchedMutex = Watched<std::mutex>;
using WatchedRecursiveMutex = Watched<std::recursive_mutex>;

}  // namespace zenvor
