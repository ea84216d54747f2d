// Exchange adapter: the single door to one exchange account. Caches tickers and balances, refreshed
// by its own thread; translates client failures into the error tree. Public members are safe from any
// thread; caches are replaced whole, never edited in place, and no lock is held across a client call.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "common/environment.hpp"
#include "common/secret_text.hpp"
#include "exchange/client/exchange_client.hpp"
#include "exchange/client/records.hpp"

namespace zenvor {

class Clock;
class OrderFeed;
class PaperExchange;
namespace stream {
class OrderStream;
}

enum class PauseEnd { elapsed, update, stopped };

// What the pushed order stream of an account is opened with.
struct StreamRequest {
  std::string exchange_id;  // "binance"
  Credentials credentials;
  ClientOptions options;
  std::shared_ptr<Clock> clock;
  // The unified symbol (BTC/USDT) of an exchange market id (BTCUSDT), from the adapter's market
  // table; empty for an id the table does not list.
  std::function<std::string(const std::string& market_id)> symbol_of;
  // Not empty: the public ticker stream of these market ids (BTCUSDT) instead of the account's.
  std::vector<std::string> symbols{};
};
// Opens the pushed order stream of an account, or a ticker stream; null where the exchange or the
// account has none.
using StreamMaker = std::function<std::unique_ptr<stream::OrderStream>(const StreamRequest&)>;

// The exchanges' own websocket streams (TLS verified), for the program on the REST connectors.
StreamMaker live_order_streams();

// What an adapter is built with besides its keys. Null members take the production defaults: the
// system clock and the REST connectors.
struct ExchangeEnv {
  std::shared_ptr<Clock> clock;
  ClientMaker make_client;
  // The program's Paper exchange; null: the registry makes one on first use when it runs on the
  // REST connectors (and has none otherwise).
  std::shared_ptr<PaperExchange> paper{};
  // Log files and printed lines; null: the program's standard environment.
  std::shared_ptr<Environment> env{};
  // The account's order stream; null: orders are only asked for, never pushed.
  StreamMaker make_stream{};

  const std::shared_ptr<Environment>& environment() const { return env ? env : Environment::standard(); }
};

class Exchange {
 public:
  Exchange(const std::string& name, const std::string& public_key, const std::string& secret_key,
           const std::string& password = "", ExchangeEnv env = {}, ClientOptions options = {});
  virtual ~Exchange();
  Exchange(const Exchange&) = delete;
  Exchange& operator=(const Exchange&) = delete;

  std::string name() const;  // display name, as the client reports it
  std::string id() const;    // the client's identifier: "binance"
  bool good() const;

  // Market rules. `markets` loads the table again while it is empty.
  std::shared_ptr<const MarketTable> markets();
  PrecisionMode precisionMode() const;
  double amount_to_precision(const std::string& pair, double amount);  // throws std::out_of_range
  double price_to_precision(const std::string& pair, double price);    // for an unknown pair

  void run_refresher();
  void add_pair_listen(const std::string& pair);
  std::vector<std::string> listened_pairs() const;  // a copy, in the order the pairs were added
  void tickers_refresh(bool require_update = true);
  void balance_refresh(bool require_update = true);
  // Reads the balances now, also while the stream pushes them: after a change made outside the
  // account's orders (Paper's wallet reset) that the bots must see at once.
  void balance_reload();
  double get_price(const std::string& pair);
  // The last price the cache holds for `pair`, 0 while it holds none; never asks the exchange, so it
  // suits the GUI thread. An unknown pair is listened to, so the refresher brings its price.
  double cached_price(const std::string& pair);
  double get_balance(const std::string& currency);

  // Order operations: null where the adapter's error translation ends in no result.
  std::optional<std::vector<Order>> open_orders(const std::string& pair);
  virtual OrderList fetch_orders(const std::string& pair, std::int64_t since_ms);
  // The pair's orders since the time, from the account's order feed while its stream holds them,
  // else as fetch_orders asks for them (which then seeds the feed).
  OrderList orders_since(const std::string& pair, std::int64_t since_ms);
  // A bot's pause: `seconds`, ended early by progress of one of the pair's orders of `owner` (the
  // bot id its order tags name) while the feed holds the pair, so the pass that follows reads the
  // feed, not the exchange; at once when the news count is past `seen` already.
  PauseEnd wait_order_update(const std::string& pair, std::int64_t owner, double seconds,
                             std::stop_token stop, std::uint64_t seen);
  // The account's order feed holds the pair's orders now: reading them costs no request.
  bool holds_orders(const std::string& pair) const;
  // How often one of the pair's orders of `owner` moved on while the feed held it; 0 without a feed.
  std::uint64_t order_news(const std::string& pair, std::int64_t owner) const;
  std::optional<Order> fetch_order(const std::string& order_id, const std::string& pair);
  // `client_order_id` tags the order as the engine's own (empty: untagged).
  std::optional<Order> create_order(const std::string& pair, const std::string& order_type,
                                    const std::string& side, double amount, double rate,
                                    double leverage = 1.0, const std::string& client_order_id = "");
  std::optional<Order> cancel_order(const std::string& order_id, const std::string& pair);
  std::optional<std::vector<Candle>> ohlcv(const std::string& pair, const std::string& timeframe);
  Balances balances_t();

  const std::shared_ptr<Clock>& clock() const;

 protected:
  // For an exchange the REST client does not know (the Paper exchange): `env.make_client` alone
  // builds its client, with no keys.
  struct OwnClient {};
  Exchange(OwnClient, const std::string& name, ExchangeEnv env);

  ExchangeClient& client();
  // `text` with the account's secret and passphrase blanked out, for messages built from client answers.
  std::string redact(const std::string& text) const;

  // The pair's market record from `markets`; throws std::out_of_range for a pair it does not list.
  Market market(const std::string& pair);

  void _load_markets();
  // Null after an authentication failure.
  std::shared_ptr<const TickerMap> _fetch_tickers(const std::vector<std::string>& pairs);
  std::shared_ptr<const Balances> _fetch_balance();

 private:
  struct Impl;
  Exchange(const std::string& name, const std::string& public_key, const std::string& secret_key,
           const std::string& password, ExchangeEnv env, ClientOptions options, bool rest_known);
  // Reads the balances into the cache; `epoch` is the order feed's while its stream is up, else 0.
  void read_balance(std::uint64_t epoch);
  // Opens the exchange's ticker stream of the listened pairs, again whenever pairs were added.
  void follow_ticker_stream();
  // The ticker stream covers every listened pair and has pushed prices lately: no request needed.
  bool tickers_pushed() const;

  std::unique_ptr<Impl> impl_;
};

}  // namespace zenvor
