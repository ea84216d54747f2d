// The order feed of one exchange account: the orders its stream pushes, kept per pair for every bot
// of the account, so that a pass reads them instead of asking the exchange. A pair's orders are
// served only while the stream (or, while it is down, the shared poll of the account's open orders)
// has kept them since they were last read from the exchange (the reconciliation after each start,
// drop and reconnect); otherwise the caller asks the exchange as before.
// Threads: every member is safe from any thread; the stream's handlers run on its own clock thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "common/clock.hpp"
#include "common/thread_annotations.hpp"
#include "exchange/client/records.hpp"
#include "exchange/exchange.hpp"
#include "exchange/stream/order_stream.hpp"
#include "exchange/stream/waker.hpp"

namespace zenvor {

// While the stream is down the feed keeps its pairs current with one poll of the account's open
// orders of every pair (`all_open`), and reads back one by one (`one`) the orders that left that list.
struct AccountPoll {
  // Throws ClientError(not_supported) where the exchange lists open orders only per pair: then each
  // bot reads its own pair again while the stream is down.
  std::function<std::vector<Order>()> all_open;
  std::function<std::optional<Order>(const std::string& id, const std::string& pair)> one;
  std::chrono::milliseconds every{3000};
};

class OrderFeed {
 public:
  using BalanceHandler = std::function<void(const Balances&)>;

  OrderFeed(std::unique_ptr<stream::OrderStream> stream, std::shared_ptr<Clock> clock,
            BalanceHandler on_balances, AccountPoll poll = {});
  ~OrderFeed();  // stops the poll and the stream
  OrderFeed(const OrderFeed&) = delete;
  OrderFeed& operator=(const OrderFeed&) = delete;

  void start();
  bool up() const;
  // The stream is down and the shared poll keeps the pairs current instead.
  bool polling() const;

  // A read of the exchange begins: what it answers may seed the pair if the stream stays up meanwhile.
  std::uint64_t epoch() const;
  // The exchange's answer of the pair's orders created at or after `since_ms`, read from `epoch` on.
  void seed(const std::string& pair, std::int64_t since_ms, const std::vector<Order>& orders,
            std::uint64_t epoch);
  // An order as an answer of the exchange gave it (placed, fetched, cancelled); false for a record
  // without its id, symbol or amount, which is left out.
  bool note(const Order& order);
  // The pair is read from the exchange before it is served again.
  void read_again(const std::string& pair);

  // The pair's orders created at or after `since_ms`, oldest first, while the feed holds them all.
  std::optional<std::vector<Order>> orders(const std::string& pair, std::int64_t since_ms) const;
  // One order while the feed holds the pair and knows the order.
  std::optional<Order> order(const std::string& pair, const std::string& id) const;
  // Whether the feed holds the pair's orders now.
  bool live(const std::string& pair) const;
  // How many updates of the pair's orders of `owner` (the bot their client order ids name; 0: orders
  // no bot of this program placed) were news: an order moved on. Counts up from 1.
  std::uint64_t news(const std::string& pair, std::int64_t owner) const;

  // Waits for `d` or until one of the pair's orders of `owner` moves on (fills more, ends); at once
  // when the news count is past `seen` already.
  PauseEnd wait_update(const std::string& pair, std::int64_t owner, Clock::Duration d,
                       const std::stop_token& stop, std::uint64_t seen);

 private:
  struct Known {
    Order order;
    std::uint64_t seen = 0;  // first seen: the order of the list at equal creation times
  };
  struct PairOrders {
    bool live = false;
    std::int64_t since_ms = 0;
    std::int64_t read_ms = 0;  // when the exchange was last asked for the pair's orders
    std::map<std::string, Known> by_id;
    std::map<std::int64_t, std::uint64_t> news;  // owner -> count, from 1
  };
  struct Waiter {
    std::int64_t owner = 0;
    stream::Waker* waker = nullptr;
  };

  void on_event(const stream::StreamEvent& event);
  void on_state(bool up);
  // Whether the pairs may be served now: the stream is up, or the poll stands in for it.
  bool serving_locked() const REQUIRES(mutex_);
  bool served_locked(const PairOrders& p) const REQUIRES(mutex_);
  static constexpr std::int64_t kReadAgainMs = 15 * 60'000;
  void mark_all_read_again_locked() REQUIRES(mutex_);
  void run_poll(const std::stop_token& stop);
  // One poll of the account's open orders; false when the exchange has none of every pair.
  bool poll_once();
  // Keeps whichever of the stored and the new record is further along; true when the new one is
  // news (an order not known before, more filled, ended).
  bool merge_locked(const Order& order) REQUIRES(mutex_);
  // The owner's news count, 0 while it has had none.
  std::uint64_t news_locked(const std::string& pair, std::int64_t owner) const REQUIRES(mutex_);
  // Counts the news of a stored order and wakes its owner's waiters.
  void announce_locked(const Order& stored) REQUIRES(mutex_);
  // Merges an update and announces it when it is news.
  void absorb_locked(const Order& order) REQUIRES(mutex_);

  // Constant after construction
  const std::unique_ptr<stream::OrderStream> stream_;
  const std::shared_ptr<Clock> clock_;
  const BalanceHandler on_balances_;
  const AccountPoll poll_;

  mutable Mutex mutex_;
  // Guarded by mutex_
  bool up_ GUARDED_BY(mutex_) = false;
  std::uint64_t epoch_ GUARDED_BY(mutex_) = 1;  // counts every change of up_
  std::uint64_t next_seen_ GUARDED_BY(mutex_) = 1;
  std::map<std::string, PairOrders> pairs_ GUARDED_BY(mutex_);
  std::multimap<std::string, Waiter> waiters_ GUARDED_BY(mutex_);
  bool poll_supported_ GUARDED_BY(mutex_) = true;  // until the exchange says it has no such list

  std::jthread poller_;  // started by start() where there is a poll, joined by the destructor
};

}  // namespace zenvor
