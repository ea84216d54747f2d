// The simulated exchange's order-update stream: each reader has its own queue of changes and a clock
// thread that pushes them once their latency has passed, settling the market at the moments the path
// reaches a resting order so that a fill is pushed as soon after it happens as on a real exchange.
#include <algorithm>
#include <atomic>
#include <limits>
#include <thread>

#include "common/clock.hpp"
#include "exchange/sim/sim_state.hpp"
#include "exchange/stream/waker.hpp"

namespace zenvor {

class SimOrderStream final : public stream::OrderStream {
 public:
  SimOrderStream(std::shared_ptr<SimExchange> sim, std::shared_ptr<Clock> clock)
      : sim_(std::move(sim)), clock_(std::move(clock)) {}
  ~SimOrderStream() override { stop(); }
  SimOrderStream(const SimOrderStream&) = delete;
  SimOrderStream& operator=(const SimOrderStream&) = delete;

  void start(EventHandler on_event, StateHandler on_state) override {
    if (thread_.joinable()) return;
    id_ = sim_->stream_subscribe([this] { waker_.wake(); });
    thread_ = clock_->start_thread([this, on_event = std::move(on_event), on_state = std::move(on_state)](
                                       std::stop_token stop) { run(stop, on_event, on_state); });
  }

  void stop() override {
    clock_->join(thread_);
    if (id_ != 0) sim_->stream_unsubscribe(id_);
    id_ = 0;
    up_ = false;
  }

  bool up() const override { return up_.load(); }

 private:
  void run(const std::stop_token& stop, const EventHandler& on_event, const StateHandler& on_state) {
    bool was_up = false;
    while (true) {
      const std::int64_t now = clock_->now_ms();
      SimExchange::StreamTurn turn;
      try {
        turn = sim_->stream_turn(id_, now);
      } catch (const std::exception&) {
        // The exchange's file failed a write: the stream counts as down until a turn succeeds, and
        // the feed reads the orders again then.
        turn.up = false;
        turn.next_ms = now + 1000;
      }
      if (turn.up != was_up) {
        was_up = turn.up;
        up_ = turn.up;
        if (on_state) on_state(turn.up);
      }
      const auto& e = turn.event;
      if ((!e.orders.empty() || !e.balances.empty()) && on_event) on_event(e);
      const std::int64_t wait = std::min(turn.next_ms, now + Clock::kMaxSleepMs) - now;
      if (!waker_.wait(*clock_, std::chrono::milliseconds(wait), stop)) return;
    }
  }

  const std::shared_ptr<SimExchange> sim_;
  const std::shared_ptr<Clock> clock_;
  std::atomic<bool> up_{false};
  stream::Waker waker_;
  std::uint64_t id_ = 0;  // owner thread only
  std::jthread thread_;
};

std::unique_ptr<stream::OrderStream> SimExchange::order_stream() {
  if (!config().stream) return nullptr;
  return std::make_unique<SimOrderStream>(shared_from_this(), clock_);
}

void SimExchange::stream_down(std::int64_t down_ms) {
  MutexLock lock(state_->mutex);
  const std::int64_t now = clock_->now_ms();
  state_->settle_all(now);
  state_->stream_down_until = now + std::max<std::int64_t>(0, down_ms);
  for (auto& [id, reader] : state_->readers) {
    reader.pending.clear();
    if (reader.wake) reader.wake();
  }
}

std::uint64_t SimExchange::stream_subscribe(std::function<void()> wake) {
  MutexLock lock(state_->mutex);
  const std::uint64_t id = state_->next_reader++;
  state_->readers[id].wake = std::move(wake);
  return id;
}

void SimExchange::stream_unsubscribe(std::uint64_t id) {
  MutexLock lock(state_->mutex);
  state_->readers.erase(id);
}

SimExchange::StreamTurn SimExchange::stream_turn(std::uint64_t id, std::int64_t now) {
  State& s = *state_;
  MutexLock lock(s.mutex);
  s.settle_all(now);
  StreamTurn turn;
  turn.up = now >= s.stream_down_until;
  auto& pending = s.readers.at(id).pending;
  const std::int64_t latency = s.config.stream_latency_ms;
  while (!pending.empty() && pending.front().at_ms + latency <= now) {
    State::StreamChange& c = pending.front();
    if (c.order) {
      turn.event.orders.push_back(stream::OrderUpdate{std::move(*c.order), true});
    } else {
      turn.event.balances[c.currency] =
          BalanceEntry{c.wallet.free, c.wallet.used, c.wallet.free + c.wallet.used};
    }
    pending.pop_front();
  }
  std::int64_t next = s.next_fill_ms(now);
  if (!pending.empty()) next = std::min(next, pending.front().at_ms + latency);
  if (!turn.up) next = std::min(next, s.stream_down_until);
  // A fill the rounding of the path left for a moment later is looked at then, never in a loop.
  turn.next_ms = std::max(next, now + 1);
  return turn;
}

}  // namespace zenvor
