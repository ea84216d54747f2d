// A scripted exchange client for the adapter's tests: answers from fixed records, fails an
// operation with a chosen failure on every call, and counts calls and the requests it was sent.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "exchange/client/exchange_client.hpp"

namespace zenvor::testing {

struct FakeState {
  std::mutex mutex;
  MarketTable markets;
  TickerMap tickers;
  Balances balances;
  std::vector<Order> open;
  std::vector<Order> closed;
  ClientOptions options;
  // op -> what every call of it throws: a client failure, or (kind empty) a plain runtime_error.
  std::map<std::string, std::optional<ClientError>> fail;
  std::map<std::string, std::string> fail_plain;
  std::map<std::string, int> calls;
  std::vector<OrderRequest> created;
  std::vector<RawParams> raw;
  std::vector<std::optional<std::int64_t>> since;
  std::vector<std::string> symbols;
  Credentials credentials;
  std::string api_key_version;  // as the adapter built the client

  void call(const std::string& op) {
    std::lock_guard lock(mutex);
    ++calls[op];
    if (auto it = fail.find(op); it != fail.end() && it->second) throw *it->second;
    if (auto it = fail_plain.find(op); it != fail_plain.end()) throw std::runtime_error(it->second);
  }
  int count(const std::string& op) {
    std::lock_guard lock(mutex);
    return calls[op];
  }
};

class FakeClient final : public ExchangeClient {
 public:
  FakeClient(std::shared_ptr<FakeState> state, std::string id, const ClientConfig& config)
      : s_(std::move(state)), id_(std::move(id)) {
    std::lock_guard lock(s_->mutex);
    s_->credentials = config.credentials;
    s_->api_key_version = config.options.api_key_version;
    options_ = s_->options;
    options_.default_type = config.options.default_type;
  }

  std::string id() const override { return id_; }
  std::string name() const override { return "Fake"; }
  PrecisionMode precision_mode() const override { return PrecisionMode::decimal_places; }
  const ClientOptions& options() const override { return options_; }

  MarketTable load_markets() override {
    s_->call("markets");
    return s_->markets;
  }
  TickerMap fetch_tickers(const std::vector<std::string>& symbols) override {
    s_->call("tickers");
    std::lock_guard lock(s_->mutex);
    s_->symbols = symbols;
    return s_->tickers;
  }
  Balances fetch_balance() override {
    s_->call("balance");
    return s_->balances;
  }
  std::vector<Order> fetch_open_orders(const std::string& symbol, std::optional<std::int64_t> since_ms,
                                       const RawParams& raw) override {
    s_->call("open_orders");
    std::lock_guard lock(s_->mutex);
    s_->raw.push_back(raw);
    s_->since.push_back(since_ms);
    s_->symbols = {symbol};
    return s_->open;
  }
  std::vector<Order> fetch_closed_orders(const std::string& symbol, std::optional<std::int64_t> since_ms,
                                         const RawParams& raw) override {
    s_->call("closed_orders");
    std::lock_guard lock(s_->mutex);
    s_->raw.push_back(raw);
    s_->since.push_back(since_ms);
    s_->symbols = {symbol};
    return s_->closed;
  }
  std::vector<Order> fetch_orders(const std::string&, std::optional<std::int64_t>) override {
    s_->call("fetch_orders");
    return s_->open;
  }
  Order fetch_order(const std::string& id, const std::string&) override {
    s_->call("fetch_order");
    Order o;
    o.id = id;
    return o;
  }
  Order create_order(const OrderRequest& request) override {
    s_->call("create_order");
    std::lock_guard lock(s_->mutex);
    s_->created.push_back(request);
    Order o;
    o.id = "1";
    o.client_order_id = request.client_order_id;
    o.symbol = request.symbol;
    return o;
  }
  Order cancel_order(const std::string& id, const std::string&) override {
    s_->call("cancel_order");
    Order o;
    o.id = id;
    o.status = OrderStatus::canceled;
    return o;
  }
  std::vector<Candle> fetch_ohlcv(const std::string&, const std::string&, std::optional<std::int64_t>,
                                  int) override {
    s_->call("ohlcv");
    return {Candle{}};
  }

 private:
  std::shared_ptr<FakeState> s_;
  std::string id_;
  ClientOptions options_;
};

inline ClientMaker fake_maker(std::shared_ptr<FakeState> state) {
  return [state](const std::string& id, const ClientConfig& config) {
    return std::make_unique<FakeClient>(state, id, config);
  };
}

inline Market decimal_market(const std::string& symbol, double amount_digits, double price_digits) {
  Market m;
  m.symbol = symbol;
  m.base = symbol.substr(0, symbol.find('/'));
  m.quote = symbol.substr(symbol.find('/') + 1);
  m.precision.amount = amount_digits;
  m.precision.price = price_digits;
  return m;
}

}  // namespace zenvor::testing
