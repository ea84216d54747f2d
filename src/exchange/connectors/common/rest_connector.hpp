// The glue every REST connector shares: the host (a testnet the exchange lacks is refused rather
// than traded live), the transport, the clock, the rate limiter, the exchange's time offset, the
// cached market table for symbol and market look-ups, and the one path each request takes (limit,
// sign at the exchange's time, send, map failures, retry once after a rejected timestamp).
// A connector derives from it and adds its requests, parsers and error table. Every public member
// is safe from several threads at once.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/thread_annotations.hpp"
#include "exchange/client/exchange_client.hpp"
#include "exchange/client/rate_limiter.hpp"
#include "exchange/client/server_time.hpp"
#include "exchange/connectors/common/failure.hpp"
#include "exchange/connectors/common/json_read.hpp"

namespace zenvor::connectors {

// Where and as whom requests go; handed to the pure request builders.
struct Endpoint {
  std::string base_url;  // no trailing slash
  Credentials credentials;
  bool testnet = false;
};

struct ConnectorInfo {
  std::string id;    // "binance"
  std::string name;  // "Binance"
  std::string live_url;
  // Empty: the exchange has no testnet, and asking for one fails instead of trading live (unless a
  // base URL names the host to use).
  std::string testnet_url;
  std::vector<RateRule> rate_rules;
  // A market buy spends a quote amount, so the adapter must send its price.
  bool market_buy_needs_price = false;
};

// The cost of one request on the exchange's rule of that name.
inline std::vector<RateCost> one_request(const char* rule) {
  return {{rule, 1}};
}

// One request as the glue sends it: built at the given time (the exchange's time for signed ones).
struct Call {
  std::function<HttpRequest(std::int64_t now_ms)> build;
  std::vector<RateCost> costs;
  bool is_signed = false;
};

class RestConnector : public ExchangeClient {
 public:
  std::string id() const override { return info_.id; }
  std::string name() const override { return info_.name; }
  PrecisionMode precision_mode() const override;
  const ClientOptions& options() const override { return options_; }
  MarketTable load_markets() final;
  // The open orders followed by the closed ones, each order once.
  std::vector<Order> fetch_orders(const std::string& symbol, std::optional<std::int64_t> since_ms) override;
  std::vector<RateUsage> rate_usage() const override { return limiter_.usage(); }

 protected:
  RestConnector(ConnectorInfo info, const ClientConfig& config);

  const Endpoint& endpoint() const { return endpoint_; }
  Clock& clock() const { return *clock_; }
  RateLimiter& limiter() { return limiter_; }
  ServerTime& server_time() { return server_time_; }

  // Sends the call and returns the answer's JSON; throws ClientError for every failure.
  Json call(const Call& call);

  // The unified symbol of an exchange market id, from the market table (loaded once if needed);
  // the id itself when the exchange does not list it.
  std::string symbol_of(const std::string& market_id);
  std::function<std::string(const std::string&)> symbol_lookup() {
    return [this](const std::string& id) { return symbol_of(id); };
  }
  // For rows answered about `symbol`: they all belong to it. Without one, the market table names them.
  std::function<std::string(const std::string&)> symbol_lookup(const std::string& symbol) {
    if (symbol.empty()) return symbol_lookup();
    return [symbol](const std::string&) { return symbol; };
  }

  // An account-wide order list as the caller gets it: each order once (an order may turn up on two
  // pages while they are read) and only those of markets the table lists, loaded once if needed.
  // Orders of other markets are left out; a table that cannot be had fails the read rather than drop
  // every order.
  std::vector<Order> of_listed_markets(std::vector<Order> orders);

  // Places an order once. When the answer is lost (a network failure: the order may or may not
  // exist), `find_placed` looks for it by its client order id before the failure is passed on, so a
  // caller never places the same order twice because one answer went missing.
  Order place_once(const std::function<Order()>& place,
                   const std::function<std::optional<Order>()>& find_placed);

  // The rules of a market by its unified symbol, loading the table once when they are needed before
  // the adapter did; ClientError(bad_request) when the exchange does not list it.
  Market market(const std::string& symbol);
  // The same without loading: none before the table is loaded or for a market it does not list.
  std::optional<Market> loaded_market(const std::string& symbol);

  // An accepted cancel is not yet a cancelled order: the order as the exchange now has it, or, when
  // it cannot be read, the cancel's acknowledgement marked cancelled.
  Order read_after_cancel(Order ack, const std::string& order_id, const std::string& symbol);

  // Whether the exchange lists this market id (the market table is loaded once if needed). True when
  // the table cannot be had: the exchange then judges the request itself.
  bool listed(const std::string& market_id);

  // A malformed answer: an exchange failure naming what was wrong.
  ClientError malformed(std::string_view what) const;
  // A candle timeframe the exchange does not serve: a bad request.
  ClientError timeframe_not_offered(const std::string& timeframe) const;

  // The connector's part.
  virtual MarketTable fetch_markets() = 0;
  virtual std::optional<Failure> failure_of(const HttpResponse& response, const Json& body) const = 0;
  virtual Call time_call() const = 0;
  virtual std::optional<std::int64_t> server_time_of(const Json& body) const = 0;

 private:
  void sync_time();
  std::string scrub(std::string text) const;
  HttpResponse send(const HttpRequest& request, const std::vector<RateCost>& costs);

  // Constant after construction
  const ConnectorInfo info_;
  const ClientOptions options_;
  const Endpoint endpoint_;
  const std::shared_ptr<Clock> clock_;
  const std::shared_ptr<HttpTransport> transport_;

  // Safe from any thread on their own
  RateLimiter limiter_;
  ServerTime server_time_;

  // Guarded by markets_mutex_
  Mutex markets_mutex_;
  std::map<std::string, std::string> symbols_
      GUARDED_BY(markets_mutex_);  // exchange market id -> unified symbol
  MarketTable markets_ GUARDED_BY(markets_mutex_);
  bool markets_loaded_ GUARDED_BY(markets_mutex_) = false;
};

}  // namespace zenvor::connectors
