#include "exchange/order_feed.hpp"

#include <algorithm>
#include <tuple>
#include <utility>

namespace zenvor {

namespace {
// An order only moves on: from open, filling, to closed or canceled.
bool further_along(const Order& a, const Order& b) {
  const bool a_done = a.status != OrderStatus::open;
  const bool b_done = b.status != OrderStatus::open;
  if (a_done != b_done) return a_done;
  return a.filled > b.filled;
}

bool whole(const Order& o) {
  return !o.symbol.empty() && !o.id.empty() && o.amount > 0.0;
}

bool moved_on(const Order& before, const Order& after) {
  return before.status != after.status || after.filled > before.filled;
}
}  // namespace

OrderFeed::OrderFeed(std::unique_ptr<stream::OrderStream> stream, std::shared_ptr<Clock> clock,
                     BalanceHandler on_balances)
    : stream_(std::move(stream)), clock_(std::move(clock)), on_balances_(std::move(on_balances)) {}

OrderFeed::~OrderFeed() {
  stream_->stop();
}

void OrderFeed::start() {
  stream_->start([this](const stream::StreamEvent& e) { on_event(e); }, [this](bool up) { on_state(up); });
}

bool OrderFeed::up() const {
  MutexLock lock(mutex_);
  return up_;
}

std::uint64_t OrderFeed::epoch() const {
  MutexLock lock(mutex_);
  return epoch_;
}

bool OrderFeed::merge_locked(const Order& order) {
  if (!whole(order)) return false;
  auto& known = pairs_[order.symbol].by_id;
  auto it = known.find(order.id);
  if (it == known.end()) {
    known.emplace(order.id, Known{order, next_seen_++});
    return true;
  }
  Order& stored = it->second.order;
  if (further_along(stored, order)) return false;
  const bool news = moved_on(stored, order);
  // Fills never shrink: an answer that leaves them out (a cancel's) keeps what was known.
  if (order.filled < stored.filled) {
    Order next = order;
    next.filled = stored.filled;
    next.cost = stored.cost;
    next.fee = stored.fee;
    stored = std::move(next);
  } else {
    stored = order;
  }
  return news;
}

void OrderFeed::seed(const std::string& pair, std::int64_t since_ms, const std::vector<Order>& orders,
                     std::uint64_t epoch) {
  MutexLock lock(mutex_);
  for (const Order& o : orders) merge_locked(o);
  if (!up_ || epoch != epoch_) return;
  PairOrders& p = pairs_[pair];
  if (!p.live || since_ms < p.since_ms) p.since_ms = since_ms;
  p.live = true;
}

bool OrderFeed::note(const Order& order) {
  MutexLock lock(mutex_);
  if (!whole(order)) return false;
  merge_locked(order);
  return true;
}

void OrderFeed::read_again(const std::string& pair) {
  MutexLock lock(mutex_);
  if (auto it = pairs_.find(pair); it != pairs_.end()) it->second.live = false;
}

std::optional<std::vector<Order>> OrderFeed::orders(const std::string& pair, std::int64_t since_ms) const {
  MutexLock lock(mutex_);
  auto it = pairs_.find(pair);
  if (!up_ || it == pairs_.end() || !it->second.live || since_ms < it->second.since_ms) return std::nullopt;
  std::vector<const Known*> chosen;
  for (const auto& [id, k] : it->second.by_id) {
    if (k.order.timestamp_ms >= since_ms) chosen.push_back(&k);
  }
  std::sort(chosen.begin(), chosen.end(), [](const Known* a, const Known* b) {
    return std::tie(a->order.timestamp_ms, a->seen) < std::tie(b->order.timestamp_ms, b->seen);
  });
  std::vector<Order> out;
  out.reserve(chosen.size());
  for (const Known* k : chosen) out.push_back(k->order);
  return out;
}

std::optional<Order> OrderFeed::order(const std::string& pair, const std::string& id) const {
  MutexLock lock(mutex_);
  auto it = pairs_.find(pair);
  if (!up_ || it == pairs_.end() || !it->second.live) return std::nullopt;
  auto known = it->second.by_id.find(id);
  if (known == it->second.by_id.end()) return std::nullopt;
  return known->second.order;
}

std::uint64_t OrderFeed::news(const std::string& pair) const {
  MutexLock lock(mutex_);
  auto it = pairs_.find(pair);
  return it == pairs_.end() ? 1 : it->second.news;
}

bool OrderFeed::live(const std::string& pair) const {
  MutexLock lock(mutex_);
  auto it = pairs_.find(pair);
  return up_ && it != pairs_.end() && it->second.live;
}

PauseEnd OrderFeed::wait_update(const std::string& pair, Clock::Duration d, const std::stop_token& stop) {
  stream::Waker waker;
  std::multimap<std::string, stream::Waker*>::iterator entry;
  {
    MutexLock lock(mutex_);
    entry = waiters_.emplace(pair, &waker);
  }
  const std::int64_t until = clock_->now_ms() + d.count();
  const bool waited = waker.wait(*clock_, d, stop);
  {
    MutexLock lock(mutex_);
    waiters_.erase(entry);
  }
  if (!waited) return PauseEnd::stopped;
  return clock_->now_ms() < until ? PauseEnd::update : PauseEnd::elapsed;
}

void OrderFeed::on_event(const stream::StreamEvent& event) {
  if (!event.balances.empty() && on_balances_) on_balances_(event.balances);
  MutexLock lock(mutex_);
  for (const auto& update : event.orders) {
    const Order& o = update.order;
    if (!update.complete) {
      // Only part of the record: the pair is read from the exchange again before it is served.
      if (auto it = pairs_.find(o.symbol); it != pairs_.end()) it->second.live = false;
      continue;
    }
    // An update that names no known pair or status says nothing the feed can serve.
    if (!merge_locked(o)) continue;
    ++pairs_[o.symbol].news;
    auto [from, to] = waiters_.equal_range(o.symbol);
    for (auto it = from; it != to; ++it) it->second->wake();
  }
}

void OrderFeed::on_state(bool up) {
  MutexLock lock(mutex_);
  if (up_ == up) return;
  up_ = up;
  ++epoch_;
  // Whatever happened while the stream was away is read from the exchange before a pair is served.
  for (auto& [pair, p] : pairs_) p.live = false;
}

}  // namespace zenvor
