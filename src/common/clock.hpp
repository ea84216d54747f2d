// The one source of time for the engine, the adapters, the retry policy and the refreshers.
// SystemClock is the wall clock; VirtualClock is a deterministic scheduler for tests and simulations.
#pragma once

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <tuple>

#include "common/saturate.hpp"
#include "common/thread_annotations.hpp"

namespace zenvor {

// Thrown out of a wait when the waiting thread is asked to stop, so that the work under way ends
// where it waits instead of carrying on. Outside the error tree on purpose: no error handler of the
// engine takes it for a failure. A thread started through a clock ends quietly on it.
struct StopRequested {};

// The stop request of the calling thread when a clock started it; an empty token otherwise.
std::stop_token this_thread_stop();

class Clock {
 public:
  using Duration = std::chrono::milliseconds;
  using ThreadBody = std::function<void(std::stop_token)>;

  virtual ~Clock() = default;

  // Unix time in milliseconds (UTC).
  virtual std::int64_t now_ms() const = 0;
  std::int64_t now_s() const { return now_ms() / 1000; }

  // Waits for `d`, or less when `stop` is requested. Returns false when it ended because of a stop.
  // Never call it while holding a lock that another thread on this clock may take: the virtual
  // clocks stop the program when the caller holds a watched one (lock_watch.hpp).
  virtual bool sleep_for(Duration d, std::stop_token stop = {}) = 0;
  // A pause in seconds, from whatever a setting holds: NaN or less than nothing is no pause, and the
  // longest is kMaxSleepMs, so that adding it to a time point never overflows.
  bool sleep_for_seconds(double seconds, std::stop_token stop = {}) {
    return sleep_for(pause_of_seconds(seconds), std::move(stop));
  }
  static Duration pause_of_seconds(double seconds) {
    const double ms = std::clamp(std::isnan(seconds) ? 0.0 : seconds * 1000.0, 0.0, double(kMaxSleepMs));
    return Duration(saturate_cast<std::int64_t>(ms));
  }
  static constexpr std::int64_t kMaxSleepMs = 30LL * 24 * 3600 * 1000;  // 30 days

  // Waits for `d` unless a stop is requested on `stop` or on the calling thread (this_thread_stop);
  // throws StopRequested when a stop ends the wait. Waits below the bot's own (retry backoffs, rate
  // limits, polls) use it, so a program that ends never waits for them.
  void wait_or_stop(Duration d, std::stop_token stop = {});

  // Starts a thread that takes part in this clock's time. All engine threads start through here.
  virtual std::jthread start_thread(ThreadBody body) = 0;

  // Requests a stop of `t` and waits for it to end; safe from a thread of this clock.
  virtual void join(std::jthread& t) = 0;

  // Runs `fn`, which may block on something other than this clock (a lock held by a thread that
  // sleeps on it, a slow system call), without holding up the other threads of the clock.
  virtual void blocking(const std::function<void()>& fn) { fn(); }

 protected:
  // Runs a thread's body with its stop token as this_thread_stop; a StopRequested ends it quietly.
  static void run_body(const ThreadBody& body, std::stop_token stop);
};

// Unix milliseconds as the local date and time, by default to the second ("YYYY-MM-DD HH:MM:SS"), for
// texts that a person reads (log views, log lines); `format` is a strftime format.
std::string local_date_time(std::int64_t unix_ms, const char* format = "%Y-%m-%d %H:%M:%S");
// Unix milliseconds as ISO-8601 UTC to the millisecond ("2026-12-25T04:25:25.123Z"), for files and
// output that programs read; and the UTC day alone ("2026-12-25").
std::string utc_iso_time(std::int64_t unix_ms);
std::string utc_day(std::int64_t unix_ms);
// "YYYY-MM-DD" (the day's start) or "YYYY-MM-DDTHH:MM[:SS[.mmm]][Z]", read as UTC, in Unix
// milliseconds; nullopt for any other text or a date that does not exist.
std::optional<std::int64_t> parse_utc_time(std::string_view text);

class SystemClock final : public Clock {
 public:
  std::int64_t now_ms() const override;
  bool sleep_for(Duration d, std::stop_token stop = {}) override;
  std::jthread start_thread(ThreadBody body) override;
  void join(std::jthread& t) override;
};

// Holds `mutex` for its scope. While another thread holds it, the wait is a blocking call of `clock`,
// so a virtual clock runs its other threads meanwhile.
class SCOPED_CAPABILITY BlockingLock {
 public:
  BlockingLock(Mutex& mutex, Clock& clock) ACQUIRE(mutex) NO_THREAD_SAFETY_ANALYSIS : mutex_(mutex) {
    if (!mutex_.try_lock()) clock.blocking([this]() NO_THREAD_SAFETY_ANALYSIS { mutex_.lock(); });
  }
  ~BlockingLock() RELEASE() { mutex_.unlock(); }
  BlockingLock(const BlockingLock&) = delete;
  BlockingLock& operator=(const BlockingLock&) = delete;

 private:
  Mutex& mutex_;
};

// Virtual time that moves only when every thread of the clock waits. Exactly one attached thread
// runs at a time; when it sleeps, the thread with the earliest wake-up time (ties: the one that went
// to sleep first) runs next and the time jumps to its wake-up. So a run is deterministic and a day
// of trading takes milliseconds. Threads attach through start_thread or an Attach guard; a thread
// that is not attached and calls sleep_for is attached for the length of that call.
class VirtualClock final : public Clock {
 public:
  explicit VirtualClock(std::int64_t start_ms = 1'700'000'000'000);
  ~VirtualClock() override;

  std::int64_t now_ms() const override;
  bool sleep_for(Duration d, std::stop_token stop = {}) override;
  std::jthread start_thread(ThreadBody body) override;
  void join(std::jthread& t) override;
  void blocking(const std::function<void()>& fn) override;

  // Moves the time on by `d` from the calling thread, letting every other thread run that is due.
  void advance(Duration d) { sleep_for(d); }

  // Attaches the current thread for the guard's lifetime (the driver of a simulation does this).
  class Attach {
   public:
    explicit Attach(VirtualClock& clock);
    ~Attach();
    Attach(const Attach&) = delete;
    Attach& operator=(const Attach&) = delete;

   private:
    VirtualClock& clock_;
  };

 private:
  using Ticket = std::uint64_t;
  struct Slot {
    bool queued = false;
    std::int64_t wake_ms = 0;
    std::uint64_t seq = 0;
    Ticket waits_for = 0;  // join: the ticket whose end wakes this one
    // Its own signal: handing the turn on wakes the one thread that gets it, not every waiter.
    std::shared_ptr<std::condition_variable> turn = std::make_shared<std::condition_variable>();
  };

  Ticket register_locked() REQUIRES(mutex_);  // a new runnable slot at the current time
  void enqueue_locked(Ticket t, std::int64_t wake_ms) REQUIRES(mutex_);
  void dequeue_locked(Ticket t) REQUIRES(mutex_);
  void schedule_locked() REQUIRES(mutex_);  // hands the turn on when nobody holds it
  void wait_turn(MutexLock& lock, Ticket t) REQUIRES(mutex_);
  void detach(Ticket t) EXCLUDES(mutex_);
  Ticket current_ticket() const;

  mutable Mutex mutex_;
  // Guarded by mutex_
  std::int64_t now_ms_ GUARDED_BY(mutex_);
  std::uint64_t next_seq_ GUARDED_BY(mutex_) = 1;
  Ticket next_ticket_ GUARDED_BY(mutex_) = 1;
  Ticket running_ GUARDED_BY(mutex_) = 0;  // 0: nobody holds the turn
  std::map<Ticket, Slot> slots_ GUARDED_BY(mutex_);
  std::set<std::tuple<std::int64_t, std::uint64_t, Ticket>> queue_ GUARDED_BY(mutex_);
  std::map<std::thread::id, Ticket> thread_tickets_ GUARDED_BY(mutex_);
};

}  // namespace zenvor
