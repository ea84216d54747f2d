// The simulated exchange: its construction (from the configuration or the state file), the
// simulator's hands and what it reports. Matching sits in sim_matching.cpp, the client in
// sim_client.cpp, the gate in sim_gate.cpp.
#include "exchange/sim/sim_exchange.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

#include "common/clock.hpp"
#include "common/exchange_info.hpp"
#include "common/number_format.hpp"
#include "exchange/sim/sim_state.hpp"

namespace zenvor {
namespace {

std::string unslashed(const std::string& pair) {
  std::string s;
  for (char c : pair) {
    if (c != '/') s += c;
  }
  return s;
}

}  // namespace

std::string sim_display_name(const std::string& exchange_id) {
  const ExchangeInfo* info = exchange_info(exchange_id);
  return info ? std::string(info->display_name) : exchange_id;
}

// ---------------------------------------------------------------------------------------------
// Construction

SimExchange::SimExchange(SimConfig config, std::shared_ptr<Clock> clock)
    : clock_(std::move(clock)), state_(std::make_unique<State>()) {
  if (!clock_) throw std::invalid_argument("the simulated exchange needs a clock");
  State& s = *state_;
  s.config = std::move(config);
  for (const auto& [op, weight] : SimConfig::default_weights()) s.config.weights.emplace(op, weight);
  for (auto& [symbol, m] : s.config.markets) {
    m.market.symbol = symbol;
    const auto slash = symbol.find('/');
    if (m.market.base.empty()) m.market.base = symbol.substr(0, slash);
    if (m.market.quote.empty() && slash != std::string::npos) m.market.quote = symbol.substr(slash + 1);
    if (m.market.exchange_symbol.empty()) m.market.exchange_symbol = unslashed(symbol);
  }
  for (const auto& [pair, path] : s.config.prices) {
    auto sorted = path;
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const PricePoint& a, const PricePoint& b) { return a.time_ms < b.time_ms; });
    s.paths[pair] = std::move(sorted);
  }
  for (const auto& [pair, candles] : s.config.candles) {
    if (!s.paths.count(pair)) s.paths[pair] = path_of_candles(candles);
  }
  const std::int64_t now = clock_->now_ms();
  for (const auto& [pair, _] : s.config.markets) s.settled_ms[pair] = now;
  for (const auto& [currency, amount] : s.config.balances) s.wallet[currency].free = amount;

  if (!s.config.db_path.empty()) {
    s.store = std::make_unique<SimStore>(s.config.db_path);
    SimStore::Loaded loaded = s.store->load();
    if (loaded.any) {
      s.wallet.clear();
      for (const auto& [currency, entry] : loaded.wallet) s.wallet[currency] = {entry.first, entry.second};
      for (const auto& [pair, t] : loaded.settled) s.settled_ms[pair] = t;
      // A configured path wins; a fed pair starts again from the last price it had.
      for (const auto& [pair, point] : loaded.last_prices) {
        if (!s.paths.count(pair)) s.paths[pair] = {PricePoint{point.first, point.second}};
      }
      s.created = loaded.counters.count("created") ? loaded.counters.at("created") : 0;
      s.canceled = loaded.counters.count("canceled") ? loaded.counters.at("canceled") : 0;
      for (auto& row : loaded.orders) {
        SimOrder o{std::move(row.order), std::move(row.reserve_currency), row.reserve, row.matched_ms};
        const std::size_t index = s.orders.size();
        const std::string symbol = o.order.symbol;
        if (o.order.status == OrderStatus::open) {
          s.open_by_pair[symbol].push_back(index);
          // Whatever the file says, an open order is matched against the path since it was placed
          // (in parts: since it was last matched, so that no stretch fills it twice).
          auto& settled = s.settled_ms[symbol];
          settled = std::min(settled, o.order.timestamp_ms);
        }
        s.orders.push_back(std::move(o));
        s.add_to_pair(symbol, index);
      }
    } else {
      for (const auto& [currency, _] : s.wallet) s.persist_wallet(currency);
      for (const auto& [pair, _] : s.settled_ms) s.persist_settled(pair);
    }
  }
}

SimExchange::~SimExchange() = default;

const SimConfig& SimExchange::config() const {
  return state_->config;
}

// ---------------------------------------------------------------------------------------------
// The simulator's hands and reports

// Every hand settles first: the wallet it changes or checks is the one the path has brought about.

void SimExchange::deposit(const std::string& currency, double amount) {
  MutexLock lock(state_->mutex);
  state_->settle_all(clock_->now_ms());
  state_->wallet[currency].free += amount;
  state_->persist_wallet(currency);
}

void SimExchange::withdraw(const std::string& currency, double amount) {
  MutexLock lock(state_->mutex);
  state_->settle_all(clock_->now_ms());
  WalletEntry& w = state_->wallet[currency];
  if (w.free + kEpsilon < amount) {
    throw std::invalid_argument("cannot withdraw " + shortest_decimal(amount) + " " + currency + ": only " +
                                shortest_decimal(w.free) + " free");
  }
  w.free -= amount;
  state_->persist_wallet(currency);
}

Order SimExchange::place_order(const std::string& pair, const std::string& side, const std::string& type,
                               double amount, std::optional<double> price) {
  MutexLock lock(state_->mutex);
  const std::int64_t now = clock_->now_ms();
  state_->settle_all(now);
  return state_->place(pair, type, side, amount, type == "market" ? std::nullopt : price, "", now);
}

Order SimExchange::cancel_order(const std::string& id) {
  MutexLock lock(state_->mutex);
  state_->settle_all(clock_->now_ms());
  return state_->cancel(state_->find(id));
}

Order SimExchange::fill_order(const std::string& id, double amount) {
  MutexLock lock(state_->mutex);
  state_->settle_all(clock_->now_ms());
  SimOrder& o = state_->find(id);
  if (o.order.status != OrderStatus::open) {
    throw ClientError(ClientErrorKind::invalid_order,
                      "Order " + id + " is " + std::string(to_name(o.order.status)) + ", not resting");
  }
  if (!(amount > 0.0)) throw ClientError(ClientErrorKind::invalid_order, "A fill amount must be positive");
  state_->fill(o, amount, o.order.price, true);
  return o.order;
}

void SimExchange::set_prices(const std::string& pair, std::vector<PricePoint> path) {
  MutexLock lock(state_->mutex);
  state_->settle_all(clock_->now_ms());
  std::stable_sort(path.begin(), path.end(),
                   [](const PricePoint& a, const PricePoint& b) { return a.time_ms < b.time_ms; });
  state_->paths[pair] = std::move(path);
}

void SimExchange::append_prices(const std::string& pair, const std::vector<PricePoint>& points,
                                std::int64_t drop_before_ms) {
  State& s = *state_;
  MutexLock lock(s.mutex);
  const std::int64_t now = clock_->now_ms();
  auto& path = s.paths[pair];
  // Calls since the path's last point saw it flat there; the stretch is matched again against the
  // new points, so a dip between two feed steps still fills.
  const std::int64_t from = path.empty() ? now : path.back().time_ms;
  for (const PricePoint& p : points) {
    if (!path.empty() && p.time_ms < path.back().time_ms) continue;
    path.push_back(p);
  }
  auto& settled = s.settled_ms[pair];
  settled = std::min(settled, from);
  s.all_settled_ms = std::numeric_limits<std::int64_t>::min();
  s.settle_pair(pair, now);
  auto first_kept = std::lower_bound(path.begin(), path.end(), drop_before_ms,
                                     [](const PricePoint& p, std::int64_t t) { return p.time_ms < t; });
  if (first_kept != path.begin() && first_kept - path.begin() > 1) path.erase(path.begin(), first_kept - 1);
  // Written at most once a minute of path time: a restart then starts from a price a minute old at
  // worst, and a fast feed does not wear out the file.
  if (s.store && !path.empty()) {
    auto [saved, fresh] = s.price_saved_ms.emplace(pair, path.back().time_ms);
    if (fresh || path.back().time_ms - saved->second >= 60'000) {
      saved->second = path.back().time_ms;
      s.store->save_last_price(pair, path.back().time_ms, path.back().price);
    }
  }
}

void SimExchange::set_markets(const std::map<std::string, SimMarket>& markets) {
  State& s = *state_;
  MutexLock lock(s.mutex);
  const std::int64_t now = clock_->now_ms();
  s.settle_all(now);
  for (const auto& [symbol, given] : markets) {
    SimMarket m = given;
    m.market.symbol = symbol;
    const auto slash = symbol.find('/');
    if (m.market.base.empty()) m.market.base = symbol.substr(0, slash);
    if (m.market.quote.empty() && slash != std::string::npos) m.market.quote = symbol.substr(slash + 1);
    if (m.market.exchange_symbol.empty()) m.market.exchange_symbol = unslashed(symbol);
    s.config.markets[symbol] = std::move(m);
    s.settled_ms.emplace(symbol, now);
  }
  s.all_settled_ms = std::numeric_limits<std::int64_t>::min();
}

void SimExchange::reset_wallet(const std::map<std::string, double>& balances) {
  State& s = *state_;
  MutexLock lock(s.mutex);
  s.settle_all(clock_->now_ms());
  for (const auto& [pair, open] : std::map(s.open_by_pair)) {
    for (std::size_t index : open) s.cancel(s.orders[index]);
  }
  for (auto& [currency, entry] : s.wallet) entry = WalletEntry{};
  for (const auto& [currency, amount] : balances) s.wallet[currency].free = amount;
  for (const auto& [currency, _] : s.wallet) s.persist_wallet(currency);
}

void SimExchange::add_fault(SimFault fault) {
  MutexLock lock(state_->mutex);
  state_->config.faults.push_back(std::move(fault));
}

void SimExchange::settle() {
  MutexLock lock(state_->mutex);
  state_->settle_all(clock_->now_ms());
}

double SimExchange::price(const std::string& pair) const {
  MutexLock lock(state_->mutex);
  return state_->now_price(pair, clock_->now_ms()).value_or(0.0);
}

std::optional<PricePoint> SimExchange::last_price_point(const std::string& pair) const {
  MutexLock lock(state_->mutex);
  auto it = state_->paths.find(pair);
  if (it == state_->paths.end() || it->second.empty()) return std::nullopt;
  return it->second.back();
}

std::vector<std::string> SimExchange::pairs() const {
  MutexLock lock(state_->mutex);
  std::vector<std::string> answer;
  answer.reserve(state_->config.markets.size());
  for (const auto& [symbol, _] : state_->config.markets) answer.push_back(symbol);
  return answer;
}

std::map<std::string, WalletEntry> SimExchange::wallet() const {
  MutexLock lock(state_->mutex);
  return state_->wallet;
}

std::vector<Order> SimExchange::all_orders() const {
  MutexLock lock(state_->mutex);
  std::vector<Order> answer;
  answer.reserve(state_->orders.size());
  for (const auto& o : state_->orders) answer.push_back(o.order);
  return answer;
}

std::map<std::string, std::int64_t> SimExchange::request_counts() const {
  MutexLock lock(state_->mutex);
  return state_->counts;
}

std::int64_t SimExchange::total_weight() const {
  MutexLock lock(state_->mutex);
  return state_->total_weight;
}

std::optional<std::int64_t> SimExchange::last_fill_ms(const std::string& id) const {
  MutexLock lock(state_->mutex);
  auto it = state_->last_fill_ms.find(id);
  if (it == state_->last_fill_ms.end()) return std::nullopt;
  return it->second;
}

std::int64_t SimExchange::max_weight_per_minute() const {
  MutexLock lock(state_->mutex);
  return state_->max_weight;
}

std::vector<RateUsage> SimExchange::rate_usage() const {
  MutexLock lock(state_->mutex);
  const std::int64_t used = state_->minute == floor_to(clock_->now_ms(), 60'000) ? state_->minute_weight : 0;
  return {RateUsage{"weight", RateScope::ip, used, state_->config.weight_limit_per_minute, 60'000, used}};
}

std::int64_t SimExchange::orders_created() const {
  MutexLock lock(state_->mutex);
  return state_->created;
}

std::int64_t SimExchange::orders_canceled() const {
  MutexLock lock(state_->mutex);
  return state_->canceled;
}

RawParams SimExchange::last_raw_params(const std::string& op) const {
  MutexLock lock(state_->mutex);
  auto it = state_->raw.find(op);
  return it == state_->raw.end() ? RawParams{} : it->second;
}

}  // namespace zenvor
