#include "common/fiber_clock.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <stdexcept>
#include <string>

#include <boost/context/fiber.hpp>
#include <boost/context/protected_fixedsize_stack.hpp>

#include "common/lock_watch.hpp"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/common_interface_defs.h>
#define ZENVOR_FIBER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#include <sanitizer/common_interface_defs.h>
#define ZENVOR_FIBER_ASAN 1
#endif
#endif

namespace zenvor {

namespace ctx = boost::context;

struct FiberClock::Task {
  Ticket ticket = 0;
  ctx::fiber context;  // where it goes on when it is its turn; empty while it runs
  ThreadBody body;
  std::stop_token stop;
  std::thread::id thread_id;
  // Its live queue entry is the one with this sleep order; older ones are stale.
  bool queued = false;
  std::uint64_t seq = 0;
  std::vector<Ticket> joiners;  // tasks whose join waits for this one's end
  // Stack bounds, for the address sanitizer's view of stack switches.
  const void* stack_bottom = nullptr;
  std::size_t stack_size = 0;
  void* fake_stack = nullptr;
};

namespace {

[[noreturn]] void stuck(const char* what) {
  std::fprintf(stderr, "zenvor: %s: every thread of the virtual clock waits and none is due\n", what);
  std::fflush(stderr);
  std::abort();
}

}  // namespace

FiberClock::FiberClock(std::int64_t start_ms, std::size_t stack_bytes)
    : stack_bytes_(stack_bytes),
      owner_(std::this_thread::get_id()),
      now_ms_(start_ms),
      driver_(std::make_unique<Task>()),
      running_(driver_.get()) {}

FiberClock::~FiberClock() {
  // A fiber that never ended cannot be unwound safely (its code may catch everything); its stack is
  // left behind rather than torn down under it.
  for (auto& [ticket, task] : tasks_) {
    if (task->context) new ctx::fiber(std::move(task->context));
  }
}

void FiberClock::check_owner(const char* what) const {
  if (std::this_thread::get_id() == owner_) return;
  std::fprintf(stderr, "zenvor: %s from a thread that does not own the fiber clock\n", what);
  std::fflush(stderr);
  std::abort();
}

void FiberClock::enqueue(Task& t, std::int64_t wake_ms) {
  t.queued = true;
  t.seq = next_seq_++;
  queue_.emplace(wake_ms, t.seq, t.ticket);
}

FiberClock::Task* FiberClock::next_due() {
  while (!queue_.empty()) {
    const auto [wake, seq, ticket] = queue_.top();
    queue_.pop();
    Task* t = ticket == 0 ? driver_.get() : nullptr;
    if (!t) {
      auto it = tasks_.find(ticket);
      if (it != tasks_.end()) t = it->second.get();
    }
    if (!t || !t->queued || t->seq != seq) continue;  // ended, or queued again since
    t->queued = false;
    now_ms_ = std::max(now_ms_, wake);
    return t;
  }
  return nullptr;
}

void FiberClock::switch_to(Task& next) {
  Task& prev = running();
  running_ = &next;
#ifdef ZENVOR_FIBER_ASAN
  __sanitizer_start_switch_fiber(&prev.fake_stack, next.stack_bottom, next.stack_size);
#endif
  // The fiber that hands the turn on is kept where its next turn will find it.
  ctx::fiber back = std::move(next.context).resume_with([&prev](ctx::fiber&& from) {
    prev.context = std::move(from);
    return ctx::fiber{};
  });
  (void)back;  // always empty: every switch, and every end, hands over an empty fiber
#ifdef ZENVOR_FIBER_ASAN
  const void* bottom = nullptr;
  std::size_t size = 0;
  __sanitizer_finish_switch_fiber(prev.fake_stack, &bottom, &size);
#endif
}

void FiberClock::wait(const char* what) {
  Task* next = next_due();
  if (!next) stuck(what);
  if (next != running_) switch_to(*next);
}

bool FiberClock::sleep_for(Duration d, std::stop_token stop) {
  check_owner("sleep_for");
  lock_watch::check_before_wait("sleep_for");
  if (stop.stop_requested()) return false;
  Task& me = running();
  enqueue(me, now_ms_ + std::max<std::int64_t>(0, d.count()));
  {
    // A stop wakes the sleeper at the current time, in the order the stops were requested.
    std::stop_callback on_stop(stop, [this, &me] {
      if (me.queued) enqueue(me, now_ms_);
    });
    wait("sleep_for");
  }
  return !stop.stop_requested();
}

std::jthread FiberClock::start_thread(ThreadBody body) {
  check_owner("start_thread");
  auto owned = std::make_unique<Task>();
  Task& task = *owned;
  task.ticket = next_ticket_++;
  task.body = std::move(body);

  ctx::protected_fixedsize_stack allocator(stack_bytes_);
  ctx::stack_context stack = allocator.allocate();
  task.stack_size = stack.size;
  task.stack_bottom = static_cast<char*>(stack.sp) - stack.size;
  task.context = ctx::fiber(std::allocator_arg, ctx::preallocated(stack.sp, stack.size, stack), allocator,
                            [this, &task](ctx::fiber&& from) {
#ifdef ZENVOR_FIBER_ASAN
                              const void* bottom = nullptr;
                              std::size_t size = 0;
                              __sanitizer_finish_switch_fiber(nullptr, &bottom, &size);
                              if (!driver_->stack_bottom) {
                                driver_->stack_bottom = bottom;
                                driver_->stack_size = size;
                              }
#endif
                              (void)from;  // empty: the one who switched here keeps its place itself
                              try {
                                task.body(task.stop);
                              } catch (...) {
                                // As with a thread: an exception that leaves the body ends the program.
                                std::terminate();
                              }
                              end_running();
                              Task& next = running();
                              ctx::fiber to = std::move(next.context);
#ifdef ZENVOR_FIBER_ASAN
                              __sanitizer_start_switch_fiber(nullptr, next.stack_bottom, next.stack_size);
#endif
                              return to;
                            });

  // The placeholder thread only carries the stop state and an id that stays unique while joinable.
  std::jthread placeholder([](std::stop_token) {});
  task.stop = placeholder.get_stop_token();
  task.thread_id = placeholder.get_id();
  thread_tickets_[task.thread_id] = task.ticket;
  enqueue(task, now_ms_);
  tasks_.emplace(task.ticket, std::move(owned));
  return placeholder;
}

void FiberClock::end_running() {
  const Ticket ended = running().ticket;
  auto it = tasks_.find(ended);
  std::vector<Ticket> joiners = std::move(it->second->joiners);
  std::sort(joiners.begin(), joiners.end());
  thread_tickets_.erase(it->second->thread_id);
  tasks_.erase(it);  // its fiber goes on only to switch away, and touches the task no more
  for (Ticket j : joiners) {
    Task* t = j == 0 ? driver_.get() : tasks_.at(j).get();
    enqueue(*t, now_ms_);
  }
  Task* next = next_due();
  if (!next) stuck("end of a thread");
  running_ = next;
}

void FiberClock::join(std::jthread& t) {
  if (!t.joinable()) return;
  check_owner("join");
  lock_watch::check_before_wait("join");
  t.request_stop();
  auto it = thread_tickets_.find(t.get_id());
  if (it != thread_tickets_.end()) {
    // Hands the turn on until the fiber has ended; its end queues this one again.
    tasks_.at(it->second)->joiners.push_back(running().ticket);
    wait("join");
  }
  t.join();
}

void FiberClock::blocking(const std::function<void()>& fn) {
  // Nothing here may block on another fiber: a lock it needs is free, since none is held across a wait.
  lock_watch::check_before_wait("blocking");
  fn();
}

}  // namespace zenvor
