// The engine's locks as the clocks see them. While a thread of control (a thread, or a fiber of a
// FiberClock) holds one, a wait on a clock is a fault: another thread of the clock may need the lock
// to go on, and on a fiber clock it never could. The clocks stop the program with a message then.
// Mutex and MutexLock (thread_annotations.hpp) count here; so does the store's recursive mutex.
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

// std::recursive_mutex, counted for every level it is taken.
class WatchedRecursiveMutex {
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
  std::recursive_mutex m_;
};

}  // namespace zenvor
