// The simulated exchange's client: an ExchangeClient whose calls go through the gate to the
// shared account.
#include <stdexcept>
#include <string_view>

#include "common/clock.hpp"
#include "exchange/sim/sim_state.hpp"

namespace zenvor {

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
  std::vector<Order> fetch_all_open_orders() override { return exchange_->api_all_open_orders(who_); }
  std::vector<Order> fetch_closed_orders(const std::string& symbol, std::optional<std::int64_t> since_ms,
                                         const RawParams& raw) override {
    return exchange_->api_orders("closed_orders", who_, symbol, since_ms, raw);
  }
  std::vector<Order> fetch_orders(const std::string& symbol, std::optional<std::int64_t> since_ms) override {
    return exchange_->api_orders("fetch_orders", who_, symbol, since_ms, {});
  }
  OrderList fetch_order_list(const std::string& symbol, std::optional<std::int64_t> since_ms) override {
    return exchange_->api_order_list(who_, symbol, since_ms);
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
  std::vector<RateUsage> rate_usage() const override { return exchange_->rate_usage(); }

 private:
  std::shared_ptr<SimExchange> exchange_;
  Credentials who_;
  ClientOptions options_;
  std::string id_;
};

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

MarketTable SimExchange::api_load_markets() {
  MutexLock lock(state_->mutex);
  raise_late(gate_locked("markets", nullptr, clock_->now_ms()));
  MarketTable table;
  for (const auto& [symbol, m] : state_->config.markets) table.emplace(symbol, m.market);
  return table;
}

TickerMap SimExchange::api_fetch_tickers(const std::vector<std::string>& symbols) {
  MutexLock lock(state_->mutex);
  const std::int64_t now = clock_->now_ms();
  raise_late(gate_locked("tickers", nullptr, now));
  TickerMap answer;
  auto add = [&](const std::string& symbol) REQUIRES(state_->mutex) {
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
  MutexLock lock(state_->mutex);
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
  MutexLock lock(s.mutex);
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
  // Closed and canceled, as history endpoints answer.
  return s.pick(symbol, since_ms, which == "open_orders", which == "closed_orders", limit);
}

std::vector<Order> SimExchange::api_all_open_orders(const Credentials& who) {
  State& s = *state_;
  MutexLock lock(s.mutex);
  raise_late(gate_locked("open_orders_all", &who, clock_->now_ms()));
  std::vector<Order> answer;
  for (const auto& [symbol, open] : s.open_by_pair) {
    for (std::size_t index : open) answer.push_back(s.orders[index].order);
  }
  return answer;
}

OrderList SimExchange::api_order_list(const Credentials& who, const std::string& symbol,
                                      std::optional<std::int64_t> since_ms) {
  State& s = *state_;
  MutexLock lock(s.mutex);
  raise_late(gate_locked("fetch_orders", &who, clock_->now_ms()));
  s.market(symbol);
  OrderList& kept = s.answers[symbol][since_ms];
  if (!kept)
    kept = std::make_shared<const std::vector<Order>>(s.pick(symbol, since_ms, false, false, std::nullopt));
  return kept;
}

std::vector<Order> SimExchange::State::pick(const std::string& symbol, std::optional<std::int64_t> since_ms,
                                            bool open_only, bool closed_only,
                                            std::optional<std::size_t> limit) const {
  std::vector<Order> answer;
  auto it = by_pair.find(symbol);
  if (it == by_pair.end()) return answer;
  // Picked first and copied after, so that a limit copies only the newest it keeps.
  std::vector<const Order*> picked;
  const auto& list = it->second;
  for (auto at = since_ms ? first_since(symbol, list, *since_ms) : list.begin(); at != list.end(); ++at) {
    const Order& o = orders[*at].order;
    if (since_ms && o.timestamp_ms < *since_ms) continue;
    if (open_only || closed_only) {
      const bool open = o.status == OrderStatus::open;
      if ((open_only && !open) || (closed_only && open)) continue;
    }
    picked.push_back(&o);
  }
  const std::size_t skip = limit && picked.size() > *limit ? picked.size() - *limit : 0;
  answer.reserve(picked.size() - skip);
  for (std::size_t i = skip; i < picked.size(); ++i) answer.push_back(*picked[i]);
  return answer;
}

Order SimExchange::api_fetch_order(const Credentials& who, const std::string& id, const std::string& symbol) {
  MutexLock lock(state_->mutex);
  raise_late(gate_locked("fetch_order", &who, clock_->now_ms()));
  const SimOrder& o = state_->find(id);
  if (o.order.symbol != symbol)
    throw ClientError(ClientErrorKind::invalid_order, "Order does not exist: " + id);
  return o.order;
}

Order SimExchange::api_create_order(const Credentials& who, const OrderRequest& request) {
  MutexLock lock(state_->mutex);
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
  MutexLock lock(state_->mutex);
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
  MutexLock lock(s.mutex);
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

}  // namespace zenvor
