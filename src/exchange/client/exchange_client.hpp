// The unified exchange client: one account on one exchange. The six REST connectors and the
// simulated exchange implement it. Every call may throw ClientError; implementations must accept
// calls from several threads at once.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "exchange/client/client_error.hpp"
#include "exchange/client/http_transport.hpp"
#include "exchange/client/rate_usage.hpp"
#include "exchange/client/records.hpp"

namespace zenvor {

class Clock;

struct Credentials {
  std::string api_key;
  std::string secret;
  std::string password;  // API passphrase; empty for exchanges that use none
};

// Options that change how a client behaves. Defaults suit live spot trading.
struct ClientOptions {
  // Market buys are sent with a price (the exchange wants the quote amount to spend).
  bool create_market_buy_order_requires_price = false;
  std::string default_type = "spot";
  std::string base_url;  // empty: the exchange's live address
  bool testnet = false;  // the exchange's testnet or demo trading, where it has one
  // KuCoin: the API key's version as its key management page shows it ("2" or "3"); empty: "2".
  std::string api_key_version;
};

// What a client is built with. `clock` and `transport` may be null: the system clock and a libcurl
// transport are used then.
struct ClientConfig {
  Credentials credentials;
  ClientOptions options;
  std::shared_ptr<Clock> clock;
  std::shared_ptr<HttpTransport> transport;
};

class ExchangeClient {
 public:
  virtual ~ExchangeClient() = default;

  virtual std::string id() const = 0;    // "binance"
  virtual std::string name() const = 0;  // display name: "Binance"
  virtual PrecisionMode precision_mode() const = 0;
  virtual const ClientOptions& options() const = 0;

  virtual MarketTable load_markets() = 0;
  virtual TickerMap fetch_tickers(const std::vector<std::string>& symbols) = 0;
  // Currency code -> free/used/total.
  virtual Balances fetch_balance() = 0;

  // Orders of a symbol. `since_ms` limits to orders created at or after it. An empty symbol with
  // `raw` parameters sends those parameters to the exchange unchanged (Bybit's history form).
  virtual std::vector<Order> fetch_open_orders(const std::string& symbol,
                                               std::optional<std::int64_t> since_ms = std::nullopt,
                                               const RawParams& raw = {}) = 0;
  // The account's open orders of every pair in one ask (paged where the exchange pages), for the
  // shared poll of an account whose order stream is down. Throws ClientError(not_supported) where the
  // exchange answers only per pair.
  virtual std::vector<Order> fetch_all_open_orders() {
    throw ClientError(ClientErrorKind::not_supported, id() + " lists open orders only per pair");
  }
  virtual std::vector<Order> fetch_closed_orders(const std::string& symbol,
                                                 std::optional<std::int64_t> since_ms = std::nullopt,
                                                 const RawParams& raw = {}) = 0;
  // Orders of a symbol in every state since the time.
  virtual std::vector<Order> fetch_orders(const std::string& symbol,
                                          std::optional<std::int64_t> since_ms = std::nullopt) = 0;
  // The same as a list that may be shared: what a bot's pass reads. Override it where the orders sit
  // in memory and a repeated ask can be answered without copying them again.
  virtual OrderList fetch_order_list(const std::string& symbol, std::optional<std::int64_t> since_ms) {
    return std::make_shared<const std::vector<Order>>(fetch_orders(symbol, since_ms));
  }
  virtual Order fetch_order(const std::string& id, const std::string& symbol) = 0;
  virtual Order create_order(const OrderRequest& request) = 0;
  // The client's answer: the order as far as the exchange reports it.
  virtual Order cancel_order(const std::string& id, const std::string& symbol) = 0;
  // Timeframes "15m", "30m", "1h", "4h"; oldest candle first.
  virtual std::vector<Candle> fetch_ohlcv(const std::string& symbol, const std::string& timeframe,
                                          std::optional<std::int64_t> since_ms = std::nullopt,
                                          int limit = 500) = 0;

  // How much of each request limit is in use now, as this client counts it (the address-scoped rules
  // with every other client of the exchange in the process); empty where nothing is counted.
  virtual std::vector<RateUsage> rate_usage() const { return {}; }
};

// Builds a client by exchange id; throws ClientError(not_supported) for an id it does not know.
using ClientMaker =
    std::function<std::unique_ptr<ExchangeClient>(const std::string& exchange_id, const ClientConfig&)>;

// The exchanges the REST client knows, in the program's order.
const std::vector<std::string>& client_exchanges();
bool client_knows(const std::string& exchange_id);

// The REST connectors' factory.
std::unique_ptr<ExchangeClient> make_rest_client(const std::string& exchange_id, const ClientConfig& config);

}  // namespace zenvor
