// Virtual time for replays: the clock's threads are fibers on the one OS thread that owns the clock,
// so handing the turn from one bot to the next is a switch in user space, not an OS context switch.
// It schedules exactly as VirtualClock does (earliest wake-up first, ties in the order they went to
// sleep), so a replay gives the same bytes under either clock.
// Threads: every call comes from the owning thread, either from its own code (the driver, which holds
// the turn when nothing else runs) or from one of the clock's fibers. No watched lock may be held
// across a wait (see lock_watch.hpp): another fiber could never get it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <queue>
#include <thread>
#include <tuple>
#include <vector>

#include "common/clock.hpp"

namespace zenvor {

class FiberClock final : public Clock {
 public:
  explicit FiberClock(std::int64_t start_ms = 1'700'000'000'000,
                      std::size_t stack_bytes = kDefaultStackBytes);
  ~FiberClock() override;
  FiberClock(const FiberClock&) = delete;
  FiberClock& operator=(const FiberClock&) = delete;

  std::int64_t now_ms() const override { return now_ms_; }
  bool sleep_for(Duration d, std::stop_token stop = {}) override;
  // The returned thread is a placeholder that ends at once; its stop token is the fiber's, and join
  // waits for the fiber.
  std::jthread start_thread(ThreadBody body) override;
  void join(std::jthread& t) override;
  void blocking(const std::function<void()>& fn) override;

  // Moves the time on by `d` from the driver, letting every fiber run that is due.
  void advance(Duration d) { sleep_for(d); }

  // Fibers started and not ended yet.
  std::size_t fibers() const { return tasks_.size(); }

#if defined(__SANITIZE_ADDRESS__)
  static constexpr std::size_t kDefaultStackBytes = std::size_t{4} << 20;
#else
  static constexpr std::size_t kDefaultStackBytes = std::size_t{1}
                                                    << 20;  // reserved; only touched pages count
#endif

 private:
  struct Task;
  using Ticket = std::uint64_t;
  using Entry = std::tuple<std::int64_t, std::uint64_t, Ticket>;  // wake-up, sleep order, ticket

  void enqueue(Task& t, std::int64_t wake_ms);
  Task* next_due();             // pops the earliest live entry and moves the time to it
  void wait(const char* what);  // the running task hands the turn on until it is queued and due
  void switch_to(Task& next);
  void end_running();  // the running fiber's body has returned
  Task& running() const {
    return *running_;
  }
  void check_owner(const char* what) const;

  // Constant after construction
  const std::size_t stack_bytes_;
  const std::thread::id owner_;
  // Touched only from the owning thread
  std::int64_t now_ms_;
  std::uint64_t next_seq_ = 1;
  Ticket next_ticket_ = 1;
  std::unique_ptr<Task> driver_;
  Task* running_;
  std::map<Ticket, std::unique_ptr<Task>> tasks_;  // fibers; tickets count up, so this is start order
  std::priority_queue<Entry, std::vector<Entry>, std::greater<>> queue_;  // stale entries skipped
  std::map<std::thread::id, Ticket> thread_tickets_;
};

}  // namespace zenvor
