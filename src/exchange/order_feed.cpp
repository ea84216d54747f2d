#include "exchange/order_feed.hpp"

#include <algorithm>
#include <set>
#include <tuple>
#include <utility>

#include "common/order_tag.hpp"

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
                     BalanceHandler on_balances, AccountPoll poll)
    : stream_(std::move(stream)),
      clock_(std::move(clock)),
      on_balances_(std::move(on_balances)),
      poll_(std::move(poll)) {}

OrderFeed::~OrderFeed() {
  if (poller_.joinable()) {
    poller_.request_stop();
    clock_->join(poller_);
  }
  stream_->stop();
}

void OrderFeed::start() {
  stream_->start([this](const stream::StreamEvent& e) { on_event(e); }, [this](bool up) { on_state(up); });
  if (poll_.all_open && poll_.one) {
    poller_ = clock_->start_thread([this](std::stop_token stop) { run_poll(stop); });
  }
}

bool OrderFeed::up() const {
  MutexLock lock(mutex_);
  return up_;
}

bool OrderFeed::polling() const {
  MutexLock lock(mutex_);
  return !up_ && serving_locked();
}

bool OrderFeed::serving_locked() const {
  return up_ || (poll_supported_ && poll_.all_open);
}

bool OrderFeed::served_locked(const PairOrders& p) const {
  // Read again now and then, also while the stream seems well: a stream can go quiet without
  // closing, and an update it lost would otherwise never be found.
  return serving_locked() && p.live && clock_->now_ms() - p.read_ms < kReadAgainMs;
}

void OrderFeed::mark_all_read_again_locked() {
  for (auto& [pair, p] : pairs_) p.live = false;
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
  Order next = order;
  // Fills never shrink: an answer that leaves them out (a cancel's) keeps what was known.
  if (order.filled < stored.filled) {
    next.filled = stored.filled;
    next.cost = stored.cost;
    next.fee = stored.fee;
  }
  // Nor does the tag that tells whose order it is.
  if (next.client_order_id.empty()) next.client_order_id = stored.client_order_id;
  stored = std::move(next);
  return news;
}

void OrderFeed::seed(const std::string& pair, std::int64_t since_ms, const std::vector<Order>& orders,
                     std::uint64_t epoch) {
  MutexLock lock(mutex_);
  for (const Order& o : orders) merge_locked(o);
  if (!serving_locked() || epoch != epoch_) return;
  PairOrders& p = pairs_[pair];
  if (!p.live || since_ms < p.since_ms) p.since_ms = since_ms;
  p.live = true;
  p.read_ms = clock_->now_ms();
}

bool OrderFeed::note(const Order& order) {
  MutexLock lock(mutex_);
  if (!whole(order)) return false;
  const auto& known = pairs_[order.symbol].by_id;
  auto before = known.find(order.id);
  const double filled_before = before == known.end() ? 0.0 : before->second.order.filled;
  merge_locked(order);
  // An answer that shows a fill (an order that filled as it was placed) is news like a pushed one:
  // the stream's own update of it will find nothing new.
  const Order& stored = known.at(order.id).order;
  if (stored.filled > filled_before) announce_locked(stored);
  return true;
}

void OrderFeed::read_again(const std::string& pair) {
  MutexLock lock(mutex_);
  if (auto it = pairs_.find(pair); it != pairs_.end()) it->second.live = false;
}

std::optional<std::vector<Order>> OrderFeed::orders(const std::string& pair, std::int64_t since_ms) const {
  MutexLock lock(mutex_);
  auto it = pairs_.find(pair);
  if (it == pairs_.end() || !served_locked(it->second) || since_ms < it->second.since_ms) return std::nullopt;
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
  if (it == pairs_.end() || !served_locked(it->second)) return std::nullopt;
  auto known = it->second.by_id.find(id);
  if (known == it->second.by_id.end()) return std::nullopt;
  return known->second.order;
}

std::uint64_t OrderFeed::news(const std::string& pair, std::int64_t owner) const {
  MutexLock lock(mutex_);
  return std::max<std::uint64_t>(1, news_locked(pair, owner));
}

std::uint64_t OrderFeed::news_locked(const std::string& pair, std::int64_t owner) const {
  auto it = pairs_.find(pair);
  if (it == pairs_.end()) return 0;
  auto count = it->second.news.find(owner);
  return count == it->second.news.end() ? 0 : count->second;
}

bool OrderFeed::live(const std::string& pair) const {
  MutexLock lock(mutex_);
  auto it = pairs_.find(pair);
  return it != pairs_.end() && served_locked(it->second);
}

PauseEnd OrderFeed::wait_update(const std::string& pair, std::int64_t owner, Clock::Duration d,
                                const std::stop_token& stop, std::uint64_t seen) {
  stream::Waker waker;
  std::multimap<std::string, Waiter>::iterator entry;
  {
    MutexLock lock(mutex_);
    // News that came while the caller was busy ends the pause before it begins.
    if (news_locked(pair, owner) > seen) return PauseEnd::update;
    entry = waiters_.emplace(pair, Waiter{owner, &waker});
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
    absorb_locked(o);
  }
}

void OrderFeed::absorb_locked(const Order& order) {
  // An update that names no known pair or status says nothing the feed can serve.
  if (merge_locked(order)) announce_locked(pairs_[order.symbol].by_id.at(order.id).order);
}

void OrderFeed::announce_locked(const Order& stored) {
  // The stored record names the owner also when the update left the client order id out.
  const std::int64_t owner = order_tag_bot(stored.client_order_id).value_or(0);
  auto& count = pairs_[stored.symbol].news.try_emplace(owner, 1).first->second;
  ++count;
  auto [from, to] = waiters_.equal_range(stored.symbol);
  for (auto it = from; it != to; ++it) {
    if (it->second.owner == owner) it->second.waker->wake();
  }
}

void OrderFeed::on_state(bool up) {
  MutexLock lock(mutex_);
  if (up_ == up) return;
  up_ = up;
  ++epoch_;
  // What happened while the stream (or the poll) looked away is read from the exchange before a pair
  // is served again.
  mark_all_read_again_locked();
}

void OrderFeed::run_poll(const std::stop_token& stop) {
  for (;;) {
    bool wanted = false;
    {
      MutexLock lock(mutex_);
      if (!up_ && poll_supported_) {
        for (const auto& [pair, p] : pairs_) wanted = wanted || p.live;
      }
    }
    if (wanted && !poll_once()) {
      MutexLock lock(mutex_);
      poll_supported_ = false;
      mark_all_read_again_locked();
    }
    if (!clock_->sleep_for(poll_.every, stop)) return;
  }
}

bool OrderFeed::poll_once() {
  std::uint64_t epoch = 0;
  std::vector<std::pair<std::string, std::string>> known_open;  // (pair, id) of the served pairs
  {
    MutexLock lock(mutex_);
    epoch = epoch_;
    for (const auto& [pair, p] : pairs_) {
      if (!p.live) continue;
      for (const auto& [id, k] : p.by_id) {
        if (k.order.status == OrderStatus::open) known_open.emplace_back(pair, id);
      }
    }
  }
  std::vector<Order> answer;
  try {
    answer = poll_.all_open();
  } catch (const ClientError& e) {
    if (e.kind() == ClientErrorKind::not_supported) return false;
    MutexLock lock(mutex_);
    mark_all_read_again_locked();  // a failed poll leaves the bots to ask for themselves
    return true;
  } catch (const std::exception&) {
    MutexLock lock(mutex_);
    mark_all_read_again_locked();
    return true;
  }
  std::set<std::string> listed;
  {
    MutexLock lock(mutex_);
    if (epoch != epoch_) return true;
    for (const Order& o : answer) {
      listed.insert(o.id);
      absorb_locked(o);
    }
  }
  // An order that left the list filled or was cancelled: its own answer tells which.
  for (const auto& [pair, id] : known_open) {
    if (listed.count(id)) continue;
    const std::optional<Order> one = poll_.one(id, pair);
    MutexLock lock(mutex_);
    if (epoch != epoch_) return true;
    if (one && one->id == id) {
      absorb_locked(*one);
    } else if (auto it = pairs_.find(pair); it != pairs_.end()) {
      it->second.live = false;  // not told: the pair's bots read it themselves
    }
  }
  return true;
}

}  // namespace zenvor
