#include "exchange/sim/sim_exchange.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

#include "common/clock.hpp"
#include "common/number_format.hpp"
#include "exchange/sim/sim_store.hpp"

namespace zenvor {
namespace {

constexpr double kEpsilon = 1e-12;

std::optional<double> price_at(const std::vector<PricePoint>& path, std::int64_t t) {
  if (path.empty()) return std::nullopt;
  if (t < path.front().time_ms) return path.front().price;
  // The last point at or before t; at equal times the later point wins (a candle's open after the
  // previous close).
  auto after = std::upper_bound(path.begin(), path.end(), t,
                                [](std::int64_t v, const PricePoint& p) { return v < p.time_ms; });
  if (after == path.end()) return path.back().price;
  const PricePoint& b = *after;
  const PricePoint& a = *std::prev(after);
  if (b.time_ms == a.time_ms) return b.price;
  const double f = static_cast<double>(t - a.time_ms) / static_cast<double>(b.time_ms - a.time_ms);
  return a.price + (b.price - a.price) * f;
}

// Lowest and highest path price over [from, to].
std::pair<double, double> extremes(const std::vector<PricePoint>& path, std::int64_t from, std::int64_t to) {
  const double p0 = *price_at(path, from);
  const double p1 = *price_at(path, to);
  double lo = std::min(p0, p1);
  double hi = std::max(p0, p1);
  auto first = std::upper_bound(path.begin(), path.end(), from,
                                [](std::int64_t v, const PricePoint& p) { return v < p.time_ms; });
  for (auto it = first; it != path.end() && it->time_ms <= to; ++it) {
    lo = std::min(lo, it->price);
    hi = std::max(hi, it->price);
  }
  return {lo, hi};
}

std::int64_t candle_length_ms(const std::vector<Candle>& candles) {
  std::int64_t best = 0;
  for (std::size_t i = 1; i < candles.size(); ++i) {
    const std::int64_t d = candles[i].time_ms - candles[i - 1].time_ms;
    if (d > 0 && (best == 0 || d < best)) best = d;
  }
  return best > 0 ? best : 60'000;
}

// Within a candle the path runs open, low, high, close on a rising candle and open, high, low,
// close on a falling one, each leg a third of the candle.
std::vector<PricePoint> path_of_candles(std::vector<Candle> candles) {
  std::sort(candles.begin(), candles.end(),
            [](const Candle& a, const Candle& b) { return a.time_ms < b.time_ms; });
  const std::int64_t length = candle_length_ms(candles);
  std::vector<PricePoint> path;
  path.reserve(candles.size() * 4);
  for (const Candle& c : candles) {
    const bool rising = c.close >= c.open;
    path.push_back({c.time_ms, c.open});
    path.push_back({c.time_ms + length / 3, rising ? c.low : c.high});
    path.push_back({c.time_ms + 2 * length / 3, rising ? c.high : c.low});
    path.push_back({c.time_ms + length, c.close});
  }
  return path;
}

std::optional<std::int64_t> timeframe_ms(const std::string& tf) {
  static const std::map<std::string, std::int64_t> kFrames{
      {"1m", 60'000},     {"3m", 180'000},     {"5m", 300'000},    {"15m", 900'000},
      {"30m", 1'800'000}, {"1h", 3'600'000},   {"2h", 7'200'000},  {"4h", 14'400'000},
      {"6h", 21'600'000}, {"12h", 43'200'000}, {"1d", 86'400'000},
  };
  auto it = kFrames.find(tf);
  if (it == kFrames.end()) return std::nullopt;
  return it->second;
}

std::int64_t floor_to(std::int64_t t, std::int64_t step) {
  std::int64_t q = t / step;
  if (t % step != 0 && t < 0) --q;
  return q * step;
}

std::string fault_message(const SimFault& f) {
  if (!f.message.empty()) return f.message;
  return "simulated " + std::string(to_name(f.kind)) + " failure of " + f.op;
}

std::string unslashed(const std::string& pair) {
  std::string s;
  for (char c : pair) {
    if (c != '/') s += c;
  }
  return s;
}

}  // namespace

const std::map<std::string, int>& SimConfig::default_weights() {
  static const std::map<std::string, int> kWeights{
      {"fetch_orders", 20}, {"open_orders", 6}, {"closed_orders", 6}, {"fetch_order", 4}, {"create_order", 1},
      {"cancel_order", 1},  {"tickers", 4},     {"balance", 20},      {"ohlcv", 2},       {"markets", 20},
  };
  return kWeights;
}

std::string sim_display_name(const std::string& exchange_id) {
  static const std::map<std::string, std::string> kNames{
      {"binance", "Binance"}, {"okx", "OKX"},     {"bybit", "Bybit"},
      {"gate", "Gate.io"},    {"huobi", "Huobi"}, {"kucoin", "KuCoin"},
  };
  auto it = kNames.find(exchange_id);
  return it == kNames.end() ? exchange_id : it->second;
}

// ---------------------------------------------------------------------------------------------
// State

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

  void release(SimOrder& o) {
    WalletEntry& w = wallet[o.reserve_currency];
    w.used = std::max(0.0, w.used - o.reserve);
    w.free += o.reserve;
    persist_wallet(o.reserve_currency);
    o.reserve = 0.0;
  }

  // Settles a complete fill at `price`; `maker` picks the rate.
  void fill(SimOrder& o, double price, bool maker) {
    const SimMarket& m = market(o.order.symbol);
    const double rate = (maker ? m.market.maker : m.market.taker).value_or(0.0);
    const bool buy = o.order.side == "buy";
    const double amount = o.order.amount;
    const double cost = amount * price;
    std::string fee_in = m.fee_currency;
    if (fee_in.empty()) fee_in = buy ? "base" : "quote";
    const std::string& fee_currency = fee_in == "base" ? m.market.base : m.market.quote;
    const double fee = fee_in == "base" ? amount * rate : cost * rate;

    WalletEntry& reserved = wallet[o.reserve_currency];
    reserved.used = std::max(0.0, reserved.used - o.reserve);
    if (buy) {
      reserved.free += o.reserve - cost;  // a buy filled below its limit gets the rest back
      wallet[m.market.base].free += amount;
    } else {
      reserved.free += o.reserve - amount;
      wallet[m.market.quote].free += cost;
    }
    wallet[fee_currency].free -= fee;
    o.reserve = 0.0;

    o.order.status = "closed";
    o.order.filled = amount;
    o.order.cost = cost;
    if (o.order.type == "market") o.order.price = price;
    o.order.fee = Fee{fee_currency, fee};
    remove_open(o);
    persist_wallet(m.market.base);
    persist_wallet(m.market.quote);
    persist_order(o);
  }

  void remove_open(const SimOrder& o) {
    auto& open = open_by_pair[o.order.symbol];
    const std::size_t index = &o - orders.data();
    open.erase(std::remove(open.begin(), open.end(), index), open.end());
  }

  // Fills every resting order that the path reached since the pair was last matched.
  // Fills every resting order that the path reached since the pair was last matched, and never
  // from prices before the order was placed.
  void settle_pair(const std::string& pair, std::int64_t now) {
    auto& last = settled_ms[pair];
    auto path_it = paths.find(pair);
    if (path_it == paths.end() || path_it->second.empty()) {
      last = now;
      return;
    }
    if (now <= last) return;
    auto open_it = open_by_pair.find(pair);
    const bool any_open = open_it != open_by_pair.end() && !open_it->second.empty();
    if (any_open) {
      const std::vector<std::size_t> open = open_it->second;
      for (std::size_t index : open) {
        SimOrder& o = orders[index];
        const auto [lo, hi] = extremes(path_it->second, std::max(last, o.order.timestamp_ms), now);
        const bool buy = o.order.side == "buy";
        if ((buy && lo <= o.order.price + kEpsilon) || (!buy && hi + kEpsilon >= o.order.price)) {
          fill(o, o.order.price, true);
        }
      }
    }
    last = now;
    // A stored position older than the truth is harmless (see above), so only the pairs with
    // orders to fill after a restart are written.
    if (any_open) persist_settled(pair);
  }

  void settle_all(std::int64_t now) {
    for (const auto& [pair, _] : config.markets) settle_pair(pair, now);
  }

  Order place(const std::string& symbol, const std::string& type, const std::string& side, double amount,
              std::optional<double> price, const std::string& client_order_id, std::int64_t now) {
    const SimMarket& m = market(symbol);
    if (type != "limit" && type != "market") {
      throw ClientError(ClientErrorKind::invalid_order, "Unsupported order type " + type);
    }
    if (side != "buy" && side != "sell")
      throw ClientError(ClientErrorKind::invalid_order, "Invalid side " + side);
    if (!(amount > 0.0)) throw ClientError(ClientErrorKind::invalid_order, "Order amount must be positive");
    if (type == "limit" && !(price && *price > 0.0)) {
      throw ClientError(ClientErrorKind::invalid_order, "A limit order needs a positive price");
    }
    settle_pair(symbol, now);
    const auto current = now_price(symbol, now);
    if (!current) throw ClientError(ClientErrorKind::exchange, "No price for " + symbol);
    const bool buy = side == "buy";
    const bool immediate = type == "market" || (buy ? *price >= *current : *price <= *current);
    const double order_price = type == "market" ? *current : *price;

    const auto& limits = m.market.limits;
    if (limits.amount.min && amount < *limits.amount.min - kEpsilon) {
      throw ClientError(ClientErrorKind::invalid_order, "Order amount " + shortest_decimal(amount) +
                                                            " is below the minimum " +
                                                            shortest_decimal(*limits.amount.min));
    }
    if (limits.amount.max && *limits.amount.max > 0 && amount > *limits.amount.max + kEpsilon) {
      throw ClientError(ClientErrorKind::invalid_order, "Order amount " + shortest_decimal(amount) +
                                                            " is above the maximum " +
                                                            shortest_decimal(*limits.amount.max));
    }
    if (limits.cost.min && amount * order_price < *limits.cost.min - kEpsilon) {
      throw ClientError(ClientErrorKind::invalid_order,
                        "Order value " + shortest_decimal(amount * order_price) + " is below the minimum " +
                            shortest_decimal(*limits.cost.min));
    }

    SimOrder o;
    o.reserve_currency = buy ? m.market.quote : m.market.base;
    o.reserve = buy ? amount * order_price : amount;
    WalletEntry& w = wallet[o.reserve_currency];
    if (w.free + kEpsilon * std::max(1.0, o.reserve) < o.reserve) {
      throw ClientError(ClientErrorKind::insufficient_funds,
                        "Account has insufficient balance for requested action: " + o.reserve_currency +
                            " free " + shortest_decimal(w.free) + ", needed " + shortest_decimal(o.reserve));
    }
    w.free -= o.reserve;
    w.used += o.reserve;

    o.order.id = std::to_string(orders.size() + 1);
    o.order.client_order_id = client_order_id;
    o.order.symbol = symbol;
    o.order.type = type;
    o.order.side = side;
    o.order.status = "open";
    o.order.price = order_price;
    o.order.amount = amount;
    o.order.timestamp_ms = now;
    orders.push_back(std::move(o));
    ++created;
    const std::size_t index = orders.size() - 1;
    by_pair[symbol].push_back(index);
    open_by_pair[symbol].push_back(index);
    if (store) store->save_counter("created", created);
    if (immediate) {
      fill(orders[index], *current, false);
    } else {
      persist_wallet(orders[index].reserve_currency);
      persist_order(orders[index]);
    }
    return orders[index].order;
  }

  SimOrder& find(const std::string& id) {
    std::size_t n = 0;
    try {
      std::size_t used = 0;
      n = std::stoul(id, &used);
      if (used != id.size()) n = 0;
    } catch (const std::exception&) {
      n = 0;
    }
    if (n == 0 || n > orders.size())
      throw ClientError(ClientErrorKind::invalid_order, "Order does not exist: " + id);
    return orders[n - 1];
  }

  Order cancel(SimOrder& o) {
    if (o.order.status != "open") {
      throw ClientError(ClientErrorKind::invalid_order,
                        "Order " + o.order.id + " is " + o.order.status + " and cannot be canceled");
    }
    release(o);
    o.order.status = "canceled";
    remove_open(o);
    ++canceled;
    if (store) store->save_counter("canceled", canceled);
    persist_order(o);
    return o.order;
  }
};

// ---------------------------------------------------------------------------------------------
// Construction and the client

class SimClient final : public ExchangeClient {
 public:
  SimClient(std::shared_ptr<SimExchange> exchange, const ClientConfig& config, std::string id)
      : exchange_(std::move(exchange)),
        who_(config.credentials),
        options_(config.options),
        id_(std::move(id)) {
    options_.create_market_buy_order_requires_price =
        options_.create_market_buy_order_requires_price ||
        exchange_->config().create_market_buy_order_requires_price;
  }

  std::string id() const override { return id_; }
  std::string name() const override { return sim_display_name(id_); }
  PrecisionMode precision_mode() const override { return exchange_->config().precision_mode; }
  const ClientOptions& options() const override { return options_; }

  MarketTable load_markets() override { return exchange_->api_load_markets(); }
  TickerMap fetch_tickers(const std::vector<std::string>& symbols) override {
    return exchange_->api_fetch_tickers(symbols);
  }
  Balances fetch_balance() override { return exchange_->api_fetch_balance(who_); }
  std::vector<Order> fetch_open_orders(const std::string& symbol, std::optional<std::int64_t> since_ms,
                                       const RawParams& raw) override {
    return exchange_->api_orders("open_orders", who_, symbol, since_ms, raw);
  }
  std::vector<Order> fetch_closed_orders(const std::string& symbol, std::optional<std::int64_t> since_ms,
                                         const RawParams& raw) override {
    return exchange_->api_orders("closed_orders", who_, symbol, since_ms, raw);
  }
  std::vector<Order> fetch_orders(const std::string& symbol, std::optional<std::int64_t> since_ms) override {
    return exchange_->api_orders("fetch_orders", who_, symbol, since_ms, {});
  }
  Order fetch_order(const std::string& id, const std::string& symbol) override {
    return exchange_->api_fetch_order(who_, id, symbol);
  }
  Order create_order(const OrderRequest& request) override {
    return exchange_->api_create_order(who_, request);
  }
  Order cancel_order(const std::string& id, const std::string& symbol) override {
    return exchange_->api_cancel_order(who_, id, symbol);
  }
  std::vector<Candle> fetch_ohlcv(const std::string& symbol, const std::string& timeframe,
                                  std::optional<std::int64_t> since_ms, int limit) override {
    return exchange_->api_fetch_ohlcv(symbol, timeframe, since_ms, limit);
  }

 private:
  std::shared_ptr<SimExchange> exchange_;
  Credentials who_;
  ClientOptions options_;
  std::string id_;
};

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
      s.created = loaded.counters.count("created") ? loaded.counters.at("created") : 0;
      s.canceled = loaded.counters.count("canceled") ? loaded.counters.at("canceled") : 0;
      for (auto& row : loaded.orders) {
        SimOrder o{std::move(row.order), std::move(row.reserve_currency), row.reserve};
        const std::size_t index = s.orders.size();
        s.by_pair[o.order.symbol].push_back(index);
        if (o.order.status == "open") {
          s.open_by_pair[o.order.symbol].push_back(index);
          // Whatever the file says, an open order is matched against the path since it was placed.
          auto& settled = s.settled_ms[o.order.symbol];
          settled = std::min(settled, o.order.timestamp_ms);
        }
        s.orders.push_back(std::move(o));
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

std::unique_ptr<ExchangeClient> SimExchange::client(const ClientConfig& config,
                                                    const std::string& exchange_id) {
  return std::make_unique<SimClient>(shared_from_this(), config,
                                     exchange_id.empty() ? state_->config.exchange_id : exchange_id);
}

ClientMaker SimExchange::maker() {
  std::weak_ptr<SimExchange> weak = weak_from_this();
  return [weak](const std::string& id, const ClientConfig& config) -> std::unique_ptr<ExchangeClient> {
    auto exchange = weak.lock();
    if (!exchange) throw ClientError(ClientErrorKind::network, "the simulated exchange is gone");
    return exchange->client(config, id);
  };
}

// ---------------------------------------------------------------------------------------------
// The gate every client call passes: settle, count, weigh, authenticate, play faults.

namespace {

bool keys_match(const Credentials& account, const Credentials& who) {
  if (account.api_key.empty()) return true;
  return account.api_key == who.api_key && account.secret == who.secret &&
         (account.password.empty() || account.password == who.password);
}

}  // namespace

const SimFault* SimExchange::gate_locked(const std::string& op, const Credentials* who, std::int64_t now) {
  State& s = *state_;
  s.settle_all(now);
  const std::int64_t n = ++s.counts[op];
  const std::int64_t minute = floor_to(now, 60'000);
  if (minute != s.minute) {
    s.minute = minute;
    s.minute_weight = 0;
  }
  auto w = s.config.weights.find(op);
  const std::int64_t weight = w == s.config.weights.end() ? 1 : w->second;
  if (s.minute_weight + weight > s.config.weight_limit_per_minute) {
    throw ClientError(ClientErrorKind::throttling,
                      "Too many requests; the request weight limit of " +
                          std::to_string(s.config.weight_limit_per_minute) + " per minute is used up",
                      minute + 60'000 - now);
  }
  s.minute_weight += weight;
  s.max_weight = std::max(s.max_weight, s.minute_weight);
  if (who && !keys_match(s.config.account, *who)) {
    throw ClientError(ClientErrorKind::authentication, "Invalid API-key, IP, or permissions for action");
  }
  for (const SimFault& f : s.config.faults) {
    if (f.op != op) continue;
    if (!((f.nth > 0 && f.nth == n) || (f.every > 0 && n % f.every == 0))) continue;
    if (f.after_effect) return &f;
    throw ClientError(f.kind, fault_message(f));
  }
  return nullptr;
}

namespace {
void raise_late(const SimFault* f) {
  if (f) throw ClientError(f->kind, fault_message(*f));
}
}  // namespace

MarketTable SimExchange::api_load_markets() {
  std::lock_guard lock(state_->mutex);
  raise_late(gate_locked("markets", nullptr, clock_->now_ms()));
  MarketTable table;
  for (const auto& [symbol, m] : state_->config.markets) table.emplace(symbol, m.market);
  return table;
}

TickerMap SimExchange::api_fetch_tickers(const std::vector<std::string>& symbols) {
  std::lock_guard lock(state_->mutex);
  const std::int64_t now = clock_->now_ms();
  raise_late(gate_locked("tickers", nullptr, now));
  TickerMap answer;
  auto add = [&](const std::string& symbol) {
    if (!state_->config.markets.count(symbol)) return;  // exchanges leave out symbols they do not list
    answer[symbol] = Ticker{symbol, state_->now_price(symbol, now)};
  };
  if (symbols.empty()) {
    for (const auto& [symbol, _] : state_->config.markets) add(symbol);
  } else {
    for (const auto& symbol : symbols) add(symbol);
  }
  return answer;
}

Balances SimExchange::api_fetch_balance(const Credentials& who) {
  std::lock_guard lock(state_->mutex);
  raise_late(gate_locked("balance", &who, clock_->now_ms()));
  Balances answer;
  for (const auto& [currency, w] : state_->wallet)
    answer[currency] = BalanceEntry{w.free, w.used, w.free + w.used};
  return answer;
}

std::vector<Order> SimExchange::api_orders(const char* op, const Credentials& who,
                                           const std::string& symbol_in, std::optional<std::int64_t> since_ms,
                                           const RawParams& raw) {
  State& s = *state_;
  std::lock_guard lock(s.mutex);
  raise_late(gate_locked(op, &who, clock_->now_ms()));
  std::string symbol = symbol_in;
  std::optional<std::size_t> limit;
  if (!raw.empty()) {
    s.raw[op] = raw;
    if (auto it = raw.find("symbol"); it != raw.end() && symbol.empty()) {
      for (const auto& [unified, m] : s.config.markets) {
        if (m.market.exchange_symbol == it->second) symbol = unified;
      }
      if (symbol.empty()) throw ClientError(ClientErrorKind::bad_request, "Invalid symbol " + it->second);
    }
    try {
      if (auto it = raw.find("startTime"); it != raw.end() && !since_ms) since_ms = std::stoll(it->second);
      if (auto it = raw.find("limit"); it != raw.end()) limit = std::stoul(it->second);
    } catch (const std::exception&) {
      throw ClientError(ClientErrorKind::bad_request, "Invalid startTime or limit parameter");
    }
  }
  s.market(symbol);
  const std::string_view which = op;
  const bool open_only = which == "open_orders";
  const bool closed_only = which == "closed_orders";  // closed and canceled, as history endpoints answer
  std::vector<Order> answer;
  auto it = s.by_pair.find(symbol);
  if (it == s.by_pair.end()) return answer;
  answer.reserve(it->second.size());
  for (std::size_t index : it->second) {
    const Order& o = s.orders[index].order;
    if (since_ms && o.timestamp_ms < *since_ms) continue;
    const bool open = o.status == "open";
    if ((open_only && !open) || (closed_only && open)) continue;
    answer.push_back(o);
  }
  if (limit && answer.size() > *limit)
    answer.erase(answer.begin(), answer.end() - static_cast<std::ptrdiff_t>(*limit));
  return answer;
}

Order SimExchange::api_fetch_order(const Credentials& who, const std::string& id, const std::string& symbol) {
  std::lock_guard lock(state_->mutex);
  raise_late(gate_locked("fetch_order", &who, clock_->now_ms()));
  const SimOrder& o = state_->find(id);
  if (o.order.symbol != symbol)
    throw ClientError(ClientErrorKind::invalid_order, "Order does not exist: " + id);
  return o.order;
}

Order SimExchange::api_create_order(const Credentials& who, const OrderRequest& request) {
  std::lock_guard lock(state_->mutex);
  const std::int64_t now = clock_->now_ms();
  const SimFault* late = gate_locked("create_order", &who, now);
  Order order =
      state_->place(request.symbol, request.type, request.side, request.amount,
                    request.type == "market" ? std::nullopt : request.price, request.client_order_id, now);
  raise_late(late);
  return order;
}

Order SimExchange::api_cancel_order(const Credentials& who, const std::string& id,
                                    const std::string& symbol) {
  std::lock_guard lock(state_->mutex);
  const SimFault* late = gate_locked("cancel_order", &who, clock_->now_ms());
  SimOrder& o = state_->find(id);
  if (o.order.symbol != symbol)
    throw ClientError(ClientErrorKind::invalid_order, "Order does not exist: " + id);
  Order answer = state_->cancel(o);
  raise_late(late);
  return answer;
}

std::vector<Candle> SimExchange::api_fetch_ohlcv(const std::string& symbol, const std::string& timeframe,
                                                 std::optional<std::int64_t> since_ms, int limit) {
  State& s = *state_;
  std::lock_guard lock(s.mutex);
  const std::int64_t now = clock_->now_ms();
  raise_late(gate_locked("ohlcv", nullptr, now));
  s.market(symbol);
  const auto frame = timeframe_ms(timeframe);
  if (!frame) throw ClientError(ClientErrorKind::bad_request, "Invalid timeframe " + timeframe);
  std::vector<Candle> answer;
  auto path_it = s.paths.find(symbol);
  if (path_it == s.paths.end() || path_it->second.empty() || limit <= 0) return answer;
  const auto& path = path_it->second;
  const std::int64_t current = floor_to(now, *frame);
  std::int64_t first = since_ms ? floor_to(*since_ms, *frame) : current - (limit - 1) * *frame;
  // No candles from before the market's data begins.
  first = std::max(first, floor_to(path.front().time_ms, *frame));
  for (std::int64_t start = first; start <= current && static_cast<int>(answer.size()) < limit;
       start += *frame) {
    const std::int64_t end = std::min(start + *frame, now);
    const auto [lo, hi] = extremes(path, start, end);
    answer.push_back(Candle{start, *price_at(path, start), hi, lo, *price_at(path, end), 0.0});
  }
  return answer;
}

// ---------------------------------------------------------------------------------------------
// The simulator's hands and reports

void SimExchange::deposit(const std::string& currency, double amount) {
  std::lock_guard lock(state_->mutex);
  state_->wallet[currency].free += amount;
  state_->persist_wallet(currency);
}

void SimExchange::withdraw(const std::string& currency, double amount) {
  std::lock_guard lock(state_->mutex);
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
  std::lock_guard lock(state_->mutex);
  const std::int64_t now = clock_->now_ms();
  state_->settle_all(now);
  return state_->place(pair, type, side, amount, type == "market" ? std::nullopt : price, "", now);
}

Order SimExchange::cancel_order(const std::string& id) {
  std::lock_guard lock(state_->mutex);
  state_->settle_all(clock_->now_ms());
  return state_->cancel(state_->find(id));
}

void SimExchange::set_prices(const std::string& pair, std::vector<PricePoint> path) {
  std::lock_guard lock(state_->mutex);
  state_->settle_all(clock_->now_ms());
  std::stable_sort(path.begin(), path.end(),
                   [](const PricePoint& a, const PricePoint& b) { return a.time_ms < b.time_ms; });
  state_->paths[pair] = std::move(path);
}

void SimExchange::add_fault(SimFault fault) {
  std::lock_guard lock(state_->mutex);
  state_->config.faults.push_back(std::move(fault));
}

void SimExchange::settle() {
  std::lock_guard lock(state_->mutex);
  state_->settle_all(clock_->now_ms());
}

double SimExchange::price(const std::string& pair) const {
  std::lock_guard lock(state_->mutex);
  return state_->now_price(pair, clock_->now_ms()).value_or(0.0);
}

std::map<std::string, WalletEntry> SimExchange::wallet() const {
  std::lock_guard lock(state_->mutex);
  return state_->wallet;
}

std::vector<Order> SimExchange::all_orders() const {
  std::lock_guard lock(state_->mutex);
  std::vector<Order> answer;
  answer.reserve(state_->orders.size());
  for (const auto& o : state_->orders) answer.push_back(o.order);
  return answer;
}

std::map<std::string, std::int64_t> SimExchange::request_counts() const {
  std::lock_guard lock(state_->mutex);
  return state_->counts;
}

std::int64_t SimExchange::max_weight_per_minute() const {
  std::lock_guard lock(state_->mutex);
  return state_->max_weight;
}

std::int64_t SimExchange::orders_created() const {
  std::lock_guard lock(state_->mutex);
  return state_->created;
}

std::int64_t SimExchange::orders_canceled() const {
  std::lock_guard lock(state_->mutex);
  return state_->canceled;
}

RawParams SimExchange::last_raw_params(const std::string& op) const {
  std::lock_guard lock(state_->mutex);
  auto it = state_->raw.find(op);
  return it == state_->raw.end() ? RawParams{} : it->second;
}

}  // namespace zenvor
