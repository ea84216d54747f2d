#include "common/clock.hpp"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <ctime>

#include "common/lock_watch.hpp"

namespace zenvor {
namespace {
thread_local std::uint64_t t_ticket = 0;
thread_local const void* t_ticket_clock = nullptr;
thread_local std::stop_token t_thread_stop;
}  // namespace

std::stop_token this_thread_stop() {
  return t_thread_stop;
}

void Clock::wait_or_stop(Duration d, std::stop_token stop) {
  const std::stop_token own = this_thread_stop();
  if (!stop.stop_possible()) {
    if (!sleep_for(d, own)) throw StopRequested{};
    return;
  }
  if (!own.stop_possible()) {
    if (!sleep_for(d, stop)) throw StopRequested{};
    return;
  }
  std::stop_source either;
  std::stop_callback on_given(stop, [&either] { either.request_stop(); });
  std::stop_callback on_own(own, [&either] { either.request_stop(); });
  if (!sleep_for(d, either.get_token())) throw StopRequested{};
}

void Clock::run_body(const ThreadBody& body, std::stop_token stop) {
  struct Scope {
    explicit Scope(std::stop_token s) { t_thread_stop = std::move(s); }
    ~Scope() { t_thread_stop = {}; }
  } scope(stop);
  try {
    body(std::move(stop));
  } catch (const StopRequested&) {
    // The thread was asked to end while it waited: that is how it ends.
  }
}

// ---------------------------------------------------------------------------------------------
// SystemClock

std::string local_date_time(std::int64_t unix_ms, const char* format) {
  const std::time_t t = static_cast<std::time_t>(unix_ms / 1000);
  std::tm local{};
#ifdef _WIN32
  localtime_s(&local, &t);
#else
  localtime_r(&t, &local);
#endif
  char buf[64];
  if (std::strftime(buf, sizeof buf, format, &local) == 0) return {};
  return buf;
}

namespace {
constexpr std::int64_t kDayMs = 86'400'000;

// Floor division, so that times before 1970 fall on the day they belong to.
std::int64_t floor_div(std::int64_t a, std::int64_t b) {
  return a / b - ((a % b != 0) && ((a < 0) != (b < 0)) ? 1 : 0);
}

std::chrono::year_month_day day_of(std::int64_t unix_ms) {
  return std::chrono::year_month_day{std::chrono::sys_days{std::chrono::days{floor_div(unix_ms, kDayMs)}}};
}
}  // namespace

std::string utc_day(std::int64_t unix_ms) {
  const auto d = day_of(unix_ms);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d-%02u-%02u", static_cast<int>(d.year()),
                static_cast<unsigned>(d.month()), static_cast<unsigned>(d.day()));
  return buf;
}

std::string utc_iso_time(std::int64_t unix_ms) {
  const std::int64_t in_day = unix_ms - floor_div(unix_ms, kDayMs) * kDayMs;
  char buf[48];
  std::snprintf(buf, sizeof buf, "%sT%02d:%02d:%02d.%03dZ", utc_day(unix_ms).c_str(),
                static_cast<int>(in_day / 3'600'000), static_cast<int>(in_day / 60'000 % 60),
                static_cast<int>(in_day / 1000 % 60), static_cast<int>(in_day % 1000));
  return buf;
}

std::optional<std::int64_t> parse_utc_time(std::string_view text) {
  // Fixed-width fields: digits where digits belong, the separators exactly where they stand.
  const auto number = [&](std::size_t at, std::size_t width) -> std::optional<int> {
    if (at + width > text.size()) return std::nullopt;
    int v = 0;
    for (std::size_t i = at; i < at + width; ++i) {
      if (text[i] < '0' || text[i] > '9') return std::nullopt;
      v = v * 10 + (text[i] - '0');
    }
    return v;
  };
  const auto y = number(0, 4), mo = number(5, 2), d = number(8, 2);
  if (!y || !mo || !d || text[4] != '-' || text[7] != '-') return std::nullopt;
  const std::chrono::year_month_day ymd{std::chrono::year{*y}, std::chrono::month{static_cast<unsigned>(*mo)},
                                        std::chrono::day{static_cast<unsigned>(*d)}};
  if (!ymd.ok()) return std::nullopt;
  std::int64_t ms = static_cast<std::int64_t>(std::chrono::sys_days{ymd}.time_since_epoch().count()) * kDayMs;
  std::size_t at = 10;
  if (at < text.size()) {
    if (text[at] != 'T' && text[at] != ' ') return std::nullopt;
    const auto h = number(at + 1, 2), mi = number(at + 4, 2);
    if (!h || !mi || text[at + 3] != ':' || *h > 23 || *mi > 59) return std::nullopt;
    ms += (*h * 60LL + *mi) * 60'000;
    at += 6;
    if (at < text.size() && text[at] == ':') {
      const auto sec = number(at + 1, 2);
      if (!sec || *sec > 59) return std::nullopt;
      ms += *sec * 1000LL;
      at += 3;
      if (at < text.size() && text[at] == '.') {
        const auto milli = number(at + 1, 3);
        if (!milli) return std::nullopt;
        ms += *milli;
        at += 4;
      }
    }
    if (at < text.size() && text[at] == 'Z') ++at;
  }
  if (at != text.size()) return std::nullopt;
  return ms;
}

std::int64_t SystemClock::now_ms() const {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

bool SystemClock::sleep_for(Duration d, std::stop_token stop) {
  if (d.count() <= 0) return !stop.stop_requested();
  std::mutex m;
  std::condition_variable_any cv;
  std::unique_lock lock(m);
  cv.wait_for(lock, stop, d, [] { return false; });
  return !stop.stop_requested();
}

std::jthread SystemClock::start_thread(ThreadBody body) {
  return std::jthread([body = std::move(body)](std::stop_token st) { run_body(body, std::move(st)); });
}

void SystemClock::join(std::jthread& t) {
  if (!t.joinable()) return;
  t.request_stop();
  t.join();
}

// ---------------------------------------------------------------------------------------------
// VirtualClock

VirtualClock::VirtualClock(std::int64_t start_ms) : now_ms_(start_ms) {}
VirtualClock::~VirtualClock() = default;

std::int64_t VirtualClock::now_ms() const {
  MutexLock lock(mutex_);
  return now_ms_;
}

VirtualClock::Ticket VirtualClock::current_ticket() const {
  return t_ticket_clock == this ? t_ticket : 0;
}

VirtualClock::Ticket VirtualClock::register_locked() {
  const Ticket t = next_ticket_++;
  slots_[t] = Slot{};
  enqueue_locked(t, now_ms_);
  return t;
}

void VirtualClock::enqueue_locked(Ticket t, std::int64_t wake_ms) {
  Slot& s = slots_.at(t);
  s.queued = true;
  s.wake_ms = wake_ms;
  s.seq = next_seq_++;
  queue_.emplace(s.wake_ms, s.seq, t);
}

void VirtualClock::dequeue_locked(Ticket t) {
  Slot& s = slots_.at(t);
  if (s.queued) queue_.erase({s.wake_ms, s.seq, t});
  s.queued = false;
}

void VirtualClock::schedule_locked() {
  if (running_ != 0 || queue_.empty()) return;
  auto [wake, seq, t] = *queue_.begin();
  queue_.erase(queue_.begin());
  slots_.at(t).queued = false;
  if (wake > now_ms_) now_ms_ = wake;
  running_ = t;
  // Only the thread that gets the turn is woken, and the one that hands it to itself needs no signal.
  if (t != current_ticket()) slots_.at(t).turn->notify_one();
}

void VirtualClock::wait_turn(MutexLock& lock, Ticket t) {
  schedule_locked();
  if (running_ == t) return;
  // Held by value: the slot map may change while this thread waits.
  const auto turn = slots_.at(t).turn;
  turn->wait(lock.native(), [&]() REQUIRES(mutex_) { return running_ == t; });
}

void VirtualClock::detach(Ticket t) {
  MutexLock lock(mutex_);
  dequeue_locked(t);
  slots_.erase(t);
  for (auto& [other, slot] : slots_) {
    if (slot.waits_for == t) {
      slot.waits_for = 0;
      enqueue_locked(other, now_ms_);
    }
  }
  for (auto it = thread_tickets_.begin(); it != thread_tickets_.end();) {
    it = it->second == t ? thread_tickets_.erase(it) : std::next(it);
  }
  if (running_ == t) running_ = 0;
  schedule_locked();
}

bool VirtualClock::sleep_for(Duration d, std::stop_token stop) {
  lock_watch::check_before_wait("sleep_for");
  Ticket me = current_ticket();
  const bool temporary = me == 0;
  {
    MutexLock lock(mutex_);
    if (stop.stop_requested()) return false;
    if (temporary) {
      me = next_ticket_++;
      slots_[me] = Slot{};
    }
    enqueue_locked(me, now_ms_ + std::max<std::int64_t>(0, d.count()));
    if (running_ == me) running_ = 0;
  }
  {
    // A stop wakes the sleeper at the current time, in the order the stops were requested.
    std::stop_callback on_stop(stop, [this, me]() EXCLUDES(mutex_) {
      MutexLock inner(mutex_);
      auto it = slots_.find(me);
      if (it == slots_.end() || !it->second.queued) return;
      dequeue_locked(me);
      enqueue_locked(me, now_ms_);
      schedule_locked();
    });
    MutexLock lock(mutex_);
    wait_turn(lock, me);
  }
  if (temporary) detach(me);
  return !stop.stop_requested();
}

std::jthread VirtualClock::start_thread(ThreadBody body) {
  Ticket ticket;
  {
    MutexLock lock(mutex_);
    ticket = register_locked();
  }
  std::jthread t([this, ticket, body = std::move(body)](std::stop_token st) {
    {
      MutexLock lock(mutex_);
      t_ticket = ticket;
      t_ticket_clock = this;
      const auto turn = slots_.at(ticket).turn;
      turn->wait(lock.native(), [&]() REQUIRES(mutex_) {
        if (running_ == 0) schedule_locked();
        return running_ == ticket;
      });
    }
    try {
      run_body(body, st);
    } catch (...) {
      detach(ticket);
      t_ticket = 0;
      t_ticket_clock = nullptr;
      throw;
    }
    detach(ticket);
    t_ticket = 0;
    t_ticket_clock = nullptr;
  });
  {
    MutexLock lock(mutex_);
    if (slots_.count(ticket)) thread_tickets_[t.get_id()] = ticket;
    schedule_locked();
  }
  return t;
}

void VirtualClock::join(std::jthread& t) {
  if (!t.joinable()) return;
  lock_watch::check_before_wait("join");
  t.request_stop();
  const Ticket me = current_ticket();
  if (me != 0) {
    MutexLock lock(mutex_);
    auto it = thread_tickets_.find(t.get_id());
    if (it != thread_tickets_.end() && slots_.count(it->second)) {
      // Hand the turn on until the thread has detached; its end queues this one again.
      slots_.at(me).waits_for = it->second;
      if (running_ == me) running_ = 0;
      wait_turn(lock, me);
    }
  }
  t.join();
}

void VirtualClock::blocking(const std::function<void()>& fn) {
  const Ticket me = current_ticket();
  if (me == 0) {
    fn();
    return;
  }
  {
    MutexLock lock(mutex_);
    if (running_ == me) running_ = 0;
    schedule_locked();
  }
  fn();
  MutexLock lock(mutex_);
  enqueue_locked(me, now_ms_);
  wait_turn(lock, me);
}

VirtualClock::Attach::Attach(VirtualClock& clock) : clock_(clock) {
  MutexLock lock(clock_.mutex_);
  const Ticket t = clock_.register_locked();
  t_ticket = t;
  t_ticket_clock = &clock_;
  clock_.wait_turn(lock, t);
}

VirtualClock::Attach::~Attach() {
  const Ticket t = t_ticket;
  t_ticket = 0;
  t_ticket_clock = nullptr;
  clock_.detach(t);
}

}  // namespace zenvor
