// The simulated exchange: one account on an in-process market that moves along given price paths
// (or candles), matches resting and marketable orders, charges fees, keeps a wallet with free and used
// balances, counts request weights against a per-minute limit and plays scripted faults. It backs the
// tests, `zenvorctl simulate` and paper trading; `client` hands out ExchangeClient objects that all
// trade on the same account. All time comes from the injected Clock. Every member is safe from any
// thread: the state sits behind one mutex and no call sleeps.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "common/thread_annotations.hpp"
#include "exchange/client/exchange_client.hpp"
#include "exchange/stream/order_stream.hpp"

namespace zenvor {

class Clock;

struct PricePoint {
  std::int64_t time_ms = 0;
  double price = 0.0;
};

struct SimMarket {
  Market market;  // symbol, base, quote, precision, limits, maker and taker rates
  // Currency fees are charged in: "" the asset received (base on a buy, quote on a sell), or
  // "base" / "quote".
  std::string fee_currency;
  // Resting orders fill in parts when either is set, otherwise completely at the first touch.
  // `liquidity`: base units per second of path time spent at or beyond the order's price.
  std::optional<double> liquidity;
  // Share of the order's amount per unit of relative price travel (|dp| / price) at or beyond its
  // price: the more the market moves through an order, the more of it fills.
  std::optional<double> fill_per_move;
};

// A market whose prices and amounts move in decimal places, with a minimum order value and one fee
// rate for maker and taker fills: the usual set-up of tests, benchmarks and demonstrations.
SimMarket spot_market(const std::string& base, const std::string& quote, int price_decimals,
                      int amount_decimals, double min_cost, double fee_rate = 0.0);

// A scripted failure of the `nth` call (from 1) of an operation, or of every `every`-th call.
// With `after_effect` the call takes effect (an order is created or cancelled) and its answer is lost.
struct SimFault {
  std::string op;  // markets, tickers, balance, open_orders, closed_orders, fetch_orders, fetch_order,
                   // create_order, cancel_order, ohlcv
  int nth = 0;
  int every = 0;
  ClientErrorKind kind = ClientErrorKind::network;
  bool after_effect = false;
  std::string message;  // empty: a message naming the fault
};

struct SimConfig {
  std::string exchange_id = "binance";  // whose behaviour is simulated; clients report it as their id
  PrecisionMode precision_mode = PrecisionMode::decimal_places;
  std::map<std::string, SimMarket> markets;
  std::map<std::string, double> balances;                 // free amounts at the start
  std::map<std::string, std::vector<PricePoint>> prices;  // pair -> path
  std::map<std::string, std::vector<Candle>> candles;     // pair -> candles (instead of a path)
  int weight_limit_per_minute = 6000;
  std::map<std::string, int> weights;  // operation -> weight; defaults below
  std::vector<SimFault> faults;
  // The account's keys; calls that need the account fail as authentication failures with other
  // keys. An empty api_key accepts every key.
  Credentials account;
  bool create_market_buy_order_requires_price = false;
  // Where wallet, orders and clock position are kept between runs; empty: memory only. Never trade.db.
  std::filesystem::path db_path;
  // The order-update stream: every change of an order or of the wallet is pushed to the stream's
  // readers this long after it happened.
  bool stream = false;
  std::int64_t stream_latency_ms = 50;

  static const std::map<std::string, int>& default_weights();
  // Reads "exchange", "markets", "balances", "prices", "candles", "weight_limit_per_minute" and
  // "faults", "stream" and "stream_latency_ms" of a scenario. Candles are arrays of six numbers or CSV text
  // ("time_ms,open,high,low,close,volume" lines), or the name of a CSV file relative to `base_dir`.
  // Throws std::invalid_argument with the offending field named.
  static SimConfig from_json(const nlohmann::json& scenario, const std::filesystem::path& base_dir = {});
};

struct WalletEntry {
  double free = 0.0;
  double used = 0.0;
  bool operator==(const WalletEntry&) const = default;
};

// Create it with std::make_shared: its clients share ownership of it.
class SimExchange : public std::enable_shared_from_this<SimExchange> {
 public:
  // Opens or creates the state file when `config.db_path` is set; a stored state wins over the
  // configured balances. Throws std::runtime_error when the file cannot be used.
  SimExchange(SimConfig config, std::shared_ptr<Clock> clock);
  ~SimExchange();
  SimExchange(const SimExchange&) = delete;
  SimExchange& operator=(const SimExchange&) = delete;

  // A client on this account with the given keys. Its id() is `exchange_id` (the config's when empty).
  std::unique_ptr<ExchangeClient> client(const ClientConfig& config, const std::string& exchange_id = "");
  // A ClientMaker that serves every exchange id from this account.
  ClientMaker maker();

  // The simulator's hands: events that are not client calls (no weight, no faults).
  void deposit(const std::string& currency, double amount);
  void withdraw(const std::string& currency, double amount);  // throws std::invalid_argument
  Order place_order(const std::string& pair, const std::string& side, const std::string& type, double amount,
                    std::optional<double> price);  // throws ClientError like create_order
  Order cancel_order(const std::string& id);       // throws ClientError(invalid_order)
  // Fills `amount` more of the resting order `id` at its price, as a trade against it would; more
  // than its remaining amount completes it. Throws ClientError(invalid_order) when `id` is not a
  // resting order.
  Order fill_order(const std::string& id, double amount);
  void set_prices(const std::string& pair, std::vector<PricePoint> path);
  // A live feed: appends the points later than or as late as the path's end (earlier ones are
  // skipped), forgets points before `drop_before_ms` (one of them stays, so the price at that moment
  // is still known) and keeps the last point in the state file (at most once a minute), so that a
  // restarted program continues from about the last price it saw.
  void append_prices(const std::string& pair, const std::vector<PricePoint>& points,
                     std::int64_t drop_before_ms = std::numeric_limits<std::int64_t>::min());
  // Adds markets or replaces the rules of listed ones.
  void set_markets(const std::map<std::string, SimMarket>& markets);
  // Cancels every open order and makes `balances` the whole wallet (free). Order ids count on, so
  // an order somebody remembers is never mistaken for a later one.
  void reset_wallet(const std::map<std::string, double>& balances);
  void add_fault(SimFault fault);
  // Fills what the path has reached by now (every call and every hand does this first).
  void settle();

  // A reader of the order-update stream, or null when the config has no stream. Its updates come on
  // a thread of the clock, `stream_latency_ms` after each change; it costs no request weight.
  std::unique_ptr<stream::OrderStream> order_stream();
  // The stream drops for `down_ms` from now: what changes meanwhile (or was on its way) is not pushed.
  void stream_down(std::int64_t down_ms);

  // What the simulator reports.
  double price(const std::string& pair) const;  // path price now
  // The path's last point, if the pair has a path (also one restored from the state file).
  std::optional<PricePoint> last_price_point(const std::string& pair) const;
  std::vector<std::string> pairs() const;  // the listed markets
  std::map<std::string, WalletEntry> wallet() const;
  std::vector<Order> all_orders() const;  // in id order
  std::map<std::string, std::int64_t> request_counts() const;
  std::int64_t max_weight_per_minute() const;
  // The weight of the current minute against `weight_limit_per_minute`, as a client reports its usage.
  std::vector<RateUsage> rate_usage() const;
  std::int64_t total_weight() const;  // of every call counted
  // When the order last filled (in whole or in part) in this run; none when it has not.
  std::optional<std::int64_t> last_fill_ms(const std::string& id) const;
  std::int64_t orders_created() const;
  std::int64_t orders_canceled() const;
  // The raw parameters of the last call of `op` that carried some.
  RawParams last_raw_params(const std::string& op) const;

 private:
  friend class SimClient;
  friend class SimOrderStream;
  struct State;

  // The stream reader `id`'s next turn at `now`: the updates due, whether the stream is up, and when
  // the next turn is due (an update on its way, the end of a drop, the next fill the path brings).
  struct StreamTurn {
    stream::StreamEvent event;
    bool up = true;
    std::int64_t next_ms = 0;
  };
  std::uint64_t stream_subscribe(std::function<void()> wake);
  void stream_unsubscribe(std::uint64_t id);
  StreamTurn stream_turn(std::uint64_t id, std::int64_t now);

  // Client calls, each counted, weighed and open to faults.
  MarketTable api_load_markets();
  TickerMap api_fetch_tickers(const std::vector<std::string>& symbols);
  Balances api_fetch_balance(const Credentials& who);
  std::vector<Order> api_orders(const char* op, const Credentials& who, const std::string& symbol,
                                std::optional<std::int64_t> since_ms, const RawParams& raw);
  // fetch_orders as a list handed out again while no order of the pair changes.
  std::vector<Order> api_all_open_orders(const Credentials& who);
  OrderList api_order_list(const Credentials& who, const std::string& symbol,
                           std::optional<std::int64_t> since_ms);
  Order api_fetch_order(const Credentials& who, const std::string& id, const std::string& symbol);
  Order api_create_order(const Credentials& who, const OrderRequest& request);
  Order api_cancel_order(const Credentials& who, const std::string& id, const std::string& symbol);
  std::vector<Candle> api_fetch_ohlcv(const std::string& symbol, const std::string& timeframe,
                                      std::optional<std::int64_t> since_ms, int limit);

  const SimConfig& config() const;
  // Settles, counts and weighs the call of `op`, checks the keys (null: a public call) and plays
  // the faults: raises a fault that strikes before the effect, returns one that strikes after it.
  // Needs state_->mutex, which the analysis cannot name here (State is incomplete).
  const SimFault* gate_locked(const std::string& op, const Credentials* who,
                              std::int64_t now) NO_THREAD_SAFETY_ANALYSIS;

  std::shared_ptr<Clock> clock_;
  std::unique_ptr<State> state_;  // guarded by state_->mutex
};

// Display name of an exchange id: "Binance", "OKX", ...
std::string sim_display_name(const std::string& exchange_id);

}  // namespace zenvor
