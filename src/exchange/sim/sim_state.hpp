// Inside the simulated exchange: its state (wallet, orders, paths, counters) and the matching that
// works on it. Only the simulator's own files include this.
#pragma once

#include <algorithm>
#include <cstdint>
#include <deque>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "common/thread_annotations.hpp"
#include "exchange/sim/sim_exchange.hpp"
#include "exchange/sim/sim_price_path.hpp"
#include "exchange/sim/sim_store.hpp"

namespace zenvor {

inline constexpr double kEpsilon = 1e-12;

struct SimOrder {
  Order order;
  std::string reserve_currency;
  double reserve = 0.0;
  // A market filling in parts has filled this order for the path up to here.
  std::int64_t matched_ms = 0;
};

struct SimExchange::State {
  Mutex mutex;
  // Guarded by mutex
  SimConfig config GUARDED_BY(mutex);
  std::map<std::string, std::vector<PricePoint>> paths GUARDED_BY(mutex);
  std::map<std::string, WalletEntry> wallet GUARDED_BY(mutex);
  std::vector<SimOrder> orders GUARDED_BY(mutex);  // the order with id "n" sits at n - 1
  std::map<std::string, std::vector<std::size_t>> by_pair GUARDED_BY(mutex);
  // Pairs whose list above is not in creation-time order (the clock went back): searched whole.
  std::map<std::string, bool> out_of_time_order GUARDED_BY(mutex);
  std::map<std::string, std::vector<std::size_t>> open_by_pair GUARDED_BY(mutex);
  // Per pair: fetch_orders answers by their `since`, handed out again until an order of the pair
  // changes (a bot asks on every pass, mostly for the same orders).
  std::map<std::string, std::map<std::optional<std::int64_t>, OrderList>> answers GUARDED_BY(mutex);
  std::map<std::string, std::int64_t> settled_ms GUARDED_BY(mutex);  // per pair: matched up to this time
  // Every pair was settled up to this time by settle_all, and none lowered since: asking again at the
  // same time has nothing to match (a pass of a bot asks several times within one moment).
  std::int64_t all_settled_ms GUARDED_BY(mutex) = std::numeric_limits<std::int64_t>::min();
  std::map<std::string, std::int64_t> counts GUARDED_BY(mutex);
  // Per pair: the time of the last price written
  std::map<std::string, std::int64_t> price_saved_ms GUARDED_BY(mutex);
  std::int64_t minute GUARDED_BY(mutex) = std::numeric_limits<std::int64_t>::min();
  std::int64_t minute_weight GUARDED_BY(mutex) = 0;
  std::int64_t max_weight GUARDED_BY(mutex) = 0;
  std::int64_t total_weight GUARDED_BY(mutex) = 0;
  std::map<std::string, std::int64_t> last_fill_ms GUARDED_BY(mutex);  // order id -> its last fill
  std::int64_t created GUARDED_BY(mutex) = 0;
  std::int64_t canceled GUARDED_BY(mutex) = 0;
  std::map<std::string, RawParams> raw GUARDED_BY(mutex);
  std::unique_ptr<SimStore> store GUARDED_BY(mutex);
  // The moment the state was last brought to: when the changes being made happen.
  std::int64_t now_ms GUARDED_BY(mutex) = std::numeric_limits<std::int64_t>::min();

  // The order-update stream: each reader's changes on their way, oldest first.
  struct StreamChange {
    std::int64_t at_ms = 0;
    std::optional<Order> order;  // or else a wallet entry
    std::string currency;
    WalletEntry wallet;
  };
  struct StreamReader {
    std::deque<StreamChange> pending;
    std::function<void()> wake;
  };
  std::map<std::uint64_t, StreamReader> readers GUARDED_BY(mutex);
  std::uint64_t next_reader GUARDED_BY(mutex) = 1;
  std::int64_t stream_down_until GUARDED_BY(mutex) = std::numeric_limits<std::int64_t>::min();

  const SimMarket& market(const std::string& symbol) const REQUIRES(mutex) {
    auto it = config.markets.find(symbol);
    if (it == config.markets.end())
      throw ClientError(ClientErrorKind::bad_request, "Invalid symbol " + symbol);
    return it->second;
  }

  std::optional<double> now_price(const std::string& symbol, std::int64_t now) const REQUIRES(mutex) {
    auto it = paths.find(symbol);
    if (it == paths.end()) return std::nullopt;
    return price_at(it->second, now);
  }

  void add_to_pair(const std::string& symbol, std::size_t index) REQUIRES(mutex) {
    auto& list = by_pair[symbol];
    if (!list.empty() && orders[index].order.timestamp_ms < orders[list.back()].order.timestamp_ms)
      out_of_time_order[symbol] = true;
    list.push_back(index);
  }
  // Where the pair's orders created at or after `since_ms` begin in `list`, without a walk over
  // the older ones when the list is in time order.
  std::vector<std::size_t>::const_iterator first_since(const std::string& symbol,
                                                       const std::vector<std::size_t>& list,
                                                       std::int64_t since_ms) const REQUIRES(mutex) {
    if (out_of_time_order.count(symbol)) return list.begin();
    return std::partition_point(list.begin(), list.end(), [&](std::size_t i) REQUIRES(mutex) {
      return orders[i].order.timestamp_ms < since_ms;
    });
  }

  // Every change of an order goes through here (and of the wallet through persist_wallet): kept
  // answers of its pair go, the file gets it, the stream pushes it.
  void order_changed(const SimOrder& o) REQUIRES(mutex) {
    answers.erase(o.order.symbol);
    if (store) store->save_order(o.order, o.reserve_currency, o.reserve, o.matched_ms);
    if (!readers.empty()) push_change(StreamChange{now_ms, o.order, {}, {}});
  }
  // The pair's orders created at or after `since_ms` (all without it), oldest first; `open_only`
  // or `closed_only` (closed and canceled) filter by state, `limit` keeps the newest.
  std::vector<Order> pick(const std::string& symbol, std::optional<std::int64_t> since_ms, bool open_only,
                          bool closed_only, std::optional<std::size_t> limit) const REQUIRES(mutex);
  void persist_wallet(const std::string& currency) REQUIRES(mutex) {
    if (store) store->save_wallet(currency, wallet[currency].free, wallet[currency].used);
    if (!readers.empty()) push_change(StreamChange{now_ms, std::nullopt, currency, wallet[currency]});
  }
  void push_change(const StreamChange& change) REQUIRES(mutex) {
    if (now_ms < stream_down_until) return;
    for (auto& [id, reader] : readers) {
      reader.pending.push_back(change);
      if (reader.wake) reader.wake();
    }
  }
  // When the path next reaches a resting order from `now` on (a market filling in parts: the next
  // step of its fills while the price is at or beyond an order); the largest time when never.
  std::int64_t next_fill_ms(std::int64_t now) const REQUIRES(mutex);
  void persist_settled(const std::string& pair) REQUIRES(mutex) {
    if (store) store->save_settled(pair, settled_ms[pair]);
  }

  void release(SimOrder& o) REQUIRES(mutex);
  // Settles a fill of `amount` at `price` (what is left of the order when more); `maker` picks the
  // rate. Filled, cost and fee add up over the parts; the last part closes the order.
  void fill(SimOrder& o, double amount, double price, bool maker) REQUIRES(mutex);
  // Fills a resting order of a market that fills in parts, for the path since it was last matched.
  void fill_in_parts(SimOrder& o, const SimMarket& m, const std::vector<PricePoint>& path, std::int64_t now)
      REQUIRES(mutex);
  void remove_open(const SimOrder& o) REQUIRES(mutex);
  // Fills every resting order that the path reached since the pair was last matched, and never
  // from prices before the order was placed.
  void settle_pair(const std::string& pair, std::int64_t now) REQUIRES(mutex);
  void settle_all(std::int64_t now) REQUIRES(mutex);
  Order place(const std::string& symbol, const std::string& type, const std::string& side, double amount,
              std::optional<double> price, const std::string& client_order_id, std::int64_t now)
      REQUIRES(mutex);
  SimOrder& find(const std::string& id) REQUIRES(mutex);
  Order cancel(SimOrder& o) REQUIRES(mutex);
};

// Raises the fault the gate returned, one that strikes after the call took effect; none: nothing.
void raise_late(const SimFault* f);

}  // namespace zenvor
