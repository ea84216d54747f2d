// Inside the simulated exchange: its state (wallet, orders, paths, counters) and the matching that
// works on it. Only the simulator's own files include this.
#pragma once

#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "exchange/sim/sim_exchange.hpp"
#include "exchange/sim/sim_price_path.hpp"
#include "exchange/sim/sim_store.hpp"

namespace zenvor {

inline constexpr double kEpsilon = 1e-12;

struct SimOrder {
  Order order;
  std::string reserve_currency;
  double reserve = 0.0;
};

struct SimExchange::State {
  std::mutex mutex;
  // Guarded by mutex
  SimConfig config;
  std::map<std::string, std::vector<PricePoint>> paths;
  std::map<std::string, WalletEntry> wallet;
  std::vector<SimOrder> orders;  // the order with id "n" sits at n - 1
  std::map<std::string, std::vector<std::size_t>> by_pair;
  std::map<std::string, std::vector<std::size_t>> open_by_pair;
  std::map<std::string, std::int64_t> settled_ms;  // per pair: matched up to this time
  std::map<std::string, std::int64_t> counts;
  std::map<std::string, std::int64_t> price_saved_ms;  // per pair: time of the last price written
  std::int64_t minute = std::numeric_limits<std::int64_t>::min();
  std::int64_t minute_weight = 0;
  std::int64_t max_weight = 0;
  std::int64_t created = 0;
  std::int64_t canceled = 0;
  std::map<std::string, RawParams> raw;
  std::unique_ptr<SimStore> store;

  const SimMarket& market(const std::string& symbol) const {
    auto it = config.markets.find(symbol);
    if (it == config.markets.end())
      throw ClientError(ClientErrorKind::bad_request, "Invalid symbol " + symbol);
    return it->second;
  }

  std::optional<double> now_price(const std::string& symbol, std::int64_t now) const {
    auto it = paths.find(symbol);
    if (it == paths.end()) return std::nullopt;
    return price_at(it->second, now);
  }

  void persist_order(const SimOrder& o) {
    if (store) store->save_order(o.order, o.reserve_currency, o.reserve);
  }
  void persist_wallet(const std::string& currency) {
    if (store) store->save_wallet(currency, wallet[currency].free, wallet[currency].used);
  }
  void persist_settled(const std::string& pair) {
    if (store) store->save_settled(pair, settled_ms[pair]);
  }

  void release(SimOrder& o);
  // Settles a complete fill at `price`; `maker` picks the rate.
  void fill(SimOrder& o, double price, bool maker);
  void remove_open(const SimOrder& o);
  // Fills every resting order that the path reached since the pair was last matched, and never
  // from prices before the order was placed.
  void settle_pair(const std::string& pair, std::int64_t now);
  void settle_all(std::int64_t now);
  Order place(const std::string& symbol, const std::string& type, const std::string& side, double amount,
              std::optional<double> price, const std::string& client_order_id, std::int64_t now);
  SimOrder& find(const std::string& id);
  Order cancel(SimOrder& o);
};

// Raises the fault the gate returned, one that strikes after the call took effect; none: nothing.
void raise_late(const SimFault* f);

}  // namespace zenvor
