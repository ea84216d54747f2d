// Clang's thread-safety attributes, checked by -Wthread-safety in clang builds, and a mutex and locks
// the analysis understands. Other compilers see plain std::mutex wrappers at no cost.
#pragma once

#include <mutex>

#include "common/lock_watch.hpp"

#if defined(__clang__)
#define ZENVOR_THREAD_ATTRIBUTE(x) __attribute__((x))
#else
#define ZENVOR_THREAD_ATTRIBUTE(x)
#endif

#define CAPABILITY(x) ZENVOR_THREAD_ATTRIBUTE(capability(x))
#define SCOPED_CAPABILITY ZENVOR_THREAD_ATTRIBUTE(scoped_lockable)
#define GUARDED_BY(x) ZENVOR_THREAD_ATTRIBUTE(guarded_by(x))
#define PT_GUARDED_BY(x) ZENVOR_THREAD_ATTRIBUTE(pt_guarded_by(x))
#define REQUIRES(...) ZENVOR_THREAD_ATTRIBUTE(requires_capability(__VA_ARGS__))
#define ACQUIRE(...) ZENVOR_THREAD_ATTRIBUTE(acquire_capability(__VA_ARGS__))
#define RELEASE(...) ZENVOR_THREAD_ATTRIBUTE(release_capability(__VA_ARGS__))
#define TRY_ACQUIRE(...) ZENVOR_THREAD_ATTRIBUTE(try_acquire_capability(__VA_ARGS__))
#define RETURN_CAPABILITY(x) ZENVOR_THREAD_ATTRIBUTE(lock_returned(x))
#define EXCLUDES(...) ZENVOR_THREAD_ATTRIBUTE(locks_excluded(__VA_ARGS__))
#define NO_THREAD_SAFETY_ANALYSIS ZENVOR_THREAD_ATTRIBUTE(no_thread_safety_analysis)

namespace zenvor {

// std::mutex as a capability. BasicLockable, so std::scoped_lock takes it too (unchecked). Holding
// one is counted, so that the clocks refuse a wait under it (lock_watch.hpp).
class CAPABILITY("mutex") Mutex {
 public:
  void lock() ACQUIRE() {
    mutex_.lock();
    lock_watch::acquired();
  }
  void unlock() RELEASE() {
    lock_watch::released();
    mutex_.unlock();
  }
  bool try_lock() TRY_ACQUIRE(true) {
    if (!mutex_.try_lock()) return false;
    lock_watch::acquired();
    return true;
  }

 private:
  friend class MutexLock;
  std::mutex mutex_;
};

// Holds a Mutex for its scope. `unlock` and `lock` step out of it for a while; `native` is for
// std::condition_variable, whose waits the analysis counts as holding the mutex throughout.
class SCOPED_CAPABILITY MutexLock {
 public:
  explicit MutexLock(Mutex& mutex) ACQUIRE(mutex) : lock_(mutex.mutex_) { lock_watch::acquired(); }
  ~MutexLock() RELEASE() {
    if (lock_.owns_lock()) lock_watch::released();
  }
  MutexLock(const MutexLock&) = delete;
  MutexLock& operator=(const MutexLock&) = delete;

  void lock() ACQUIRE() {
    lock_.lock();
    lock_watch::acquired();
  }
  void unlock() RELEASE() {
    lock_watch::released();
    lock_.unlock();
  }
  std::unique_lock<std::mutex>& native() { return lock_; }

 private:
  std::unique_lock<std::mutex> lock_;
};

// WatchedRecursiveMutex as a capability: the analysis checks that the fields it guards are used
// under it, though not how deep it is held.
class CAPABILITY("mutex") RecursiveMutex {
 public:
  void lock() ACQUIRE() { mutex_.lock(); }
  void unlock() RELEASE() { mutex_.unlock(); }

 private:
  WatchedRecursiveMutex mutex_;
};

// Holds a RecursiveMutex for its scope.
class SCOPED_CAPABILITY RecursiveMutexLock {
 public:
  explicit RecursiveMutexLock(RecursiveMutex& mutex) ACQUIRE(mutex) : mutex_(mutex) { mutex_.lock(); }
  ~RecursiveMutexLock() RELEASE() { mutex_.unlock(); }
  RecursiveMutexLock(const RecursiveMutexLock&) = delete;
  RecursiveMutexLock& operator=(const RecursiveMutexLock&) = delete;

 private:
  RecursiveMutex& mutex_;
};

}  // namespace zenvor
