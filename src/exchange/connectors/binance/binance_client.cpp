// The Binance spot connector: requests, parsers and error table joined to transport, clock and limits.
#include <algorithm>
#include <map>

#include "common/clock.hpp"
#include "exchange/connectors/binance/binance_errors.hpp"
#include "exchange/connectors/binance/binance_parse.hpp"
#include "exchange/connectors/binance/binance_requests.hpp"
#include "exchange/connectors/common/order_tools.hpp"
#include "exchange/connectors/common/rest_connector.hpp"
#include "exchange/connectors/connectors.hpp"

namespace zenvor::connectors {
namespace {

constexpr std::int64_t kDayMs = 24 * 60 * 60 * 1000;
constexpr int kOrdersPage = 1000;

// The documented account and address limits, until exchangeInfo.rateLimits gives the account's own.
ConnectorInfo binance_info() {
  return {
      "binance",
      "Binance",
      binance::kLiveUrl,
      binance::kTestnetUrl,
      {{"weight", 6000, 60'000, RateScope::ip}, {"orders", 100, 10'000}, {"orders_day", 200'000, kDayMs}}};
}

std::vector<RateCost> weight(std::int64_t w) {
  return {{"weight", w}};
}

class BinanceClient final : public RestConnector {
 public:
  explicit BinanceClient(const ClientConfig& config) : RestConnector(binance_info(), config) {}

  TickerMap fetch_tickers(const std::vector<std::string>& symbols) override {
    // One pair Binance does not list fails the whole list: such pairs are left out (no ticker).
    std::vector<std::string> ids;
    std::map<std::string, std::string> wanted;
    for (const auto& s : symbols) {
      const std::string id = binance::market_id(s);
      if (wanted.count(id) || !listed(id)) continue;
      ids.push_back(id);
      wanted[id] = s;
    }
    if (ids.empty()) return {};
    const Json body =
        call({[&](std::int64_t) { return binance::ticker_prices(endpoint(), ids); }, weight(4)});
    return binance::parse_tickers(body, [&](const std::string& id) {
      auto it = wanted.find(id);
      return it != wanted.end() ? it->second : symbol_of(id);
    });
  }

  Balances fetch_balance() override {
    const Json body =
        call({[&](std::int64_t now) { return binance::account(endpoint(), now); }, weight(20), true});
    return binance::parse_balance(body);
  }

  std::vector<Order> fetch_open_orders(const std::string& symbol, std::optional<std::int64_t> since_ms,
                                       const RawParams&) override {
    // Without a symbol the request costs 80 and covers every pair.
    const std::string id = symbol.empty() ? std::string() : binance::market_id(symbol);
    const Json body = call({[&](std::int64_t now) { return binance::open_orders(endpoint(), id, now); },
                            weight(symbol.empty() ? 80 : 6), true});
    return created_since(binance::parse_orders(body, symbol_lookup(symbol)), since_ms);
  }

  std::vector<Order> fetch_all_open_orders() override {
    return of_listed_markets(fetch_open_orders("", std::nullopt, {}));
  }

  std::vector<Order> fetch_closed_orders(const std::string& symbol, std::optional<std::int64_t> since_ms,
                                         const RawParams&) override {
    auto orders = fetch_orders(symbol, since_ms);
    std::erase_if(orders, [](const Order& o) { return o.status == OrderStatus::open; });
    return orders;
  }

  std::vector<Order> fetch_orders(const std::string& symbol, std::optional<std::int64_t> since_ms) override {
    require_symbol(symbol);
    checked_since(since_ms);
    const std::string id = binance::market_id(symbol);
    auto page = [&](std::optional<std::int64_t> start, std::optional<std::int64_t> end) {
      const Json body = call({[&](std::int64_t now) {
                                return binance::all_orders(endpoint(), id, start, end, kOrdersPage, now);
                              },
                              weight(20), true});
      return binance::parse_orders(body, symbol_lookup(symbol));
    };
    // The most recent page usually reaches back far enough; a range may span only 24 hours, so an
    // older start is walked day by day.
    std::vector<Order> recent = page(std::nullopt, std::nullopt);
    const bool reaches_back =
        !since_ms || recent.size() < static_cast<std::size_t>(kOrdersPage) ||
        std::any_of(recent.begin(), recent.end(), [&](const Order& o) { return o.timestamp_ms < *since_ms; });
    if (reaches_back) return created_since(std::move(recent), since_ms);
    std::map<std::string, Order> by_id;
    const std::int64_t until = server_time().now_ms();
    for (std::int64_t start = std::max(*since_ms, until - kHistoryReachMs); start <= until; start += kDayMs) {
      for (auto& o : page(start, start + kDayMs - 1)) by_id[o.id] = std::move(o);
    }
    for (auto& o : recent) by_id[o.id] = std::move(o);
    std::vector<Order> all;
    for (auto& [_, o] : by_id) all.push_back(std::move(o));
    std::stable_sort(all.begin(), all.end(),
                     [](const Order& a, const Order& b) { return a.timestamp_ms < b.timestamp_ms; });
    return created_since(std::move(all), since_ms);
  }

  Order fetch_order(const std::string& order_id, const std::string& symbol) override {
    require_symbol(symbol);
    const std::string id = binance::market_id(symbol);
    const Json body =
        call({[&](std::int64_t now) { return binance::query_order(endpoint(), id, order_id, now); },
              weight(4), true});
    Order o = binance::parse_order(body, symbol_lookup(symbol));
    // The order itself names no fee: what its fills were charged is in its trades.
    if (o.filled > 0.0 && !o.fee) {
      o.fee = binance::parse_commission(
          call({[&](std::int64_t now) { return binance::order_trades(endpoint(), id, order_id, now); },
                weight(5), true}));
    }
    return o;
  }

  Order create_order(const OrderRequest& asked) override {
    check_order_request(asked);
    // A market order keeps MARKET_LOT_SIZE, not LOT_SIZE: refused here with its range rather than
    // by Binance with -1013.
    const OrderRequest request = within_market_order_rules(asked, loaded_market(asked.symbol), "Binance");
    const std::string cid = binance::client_order_id(request.client_order_id);
    auto place = [&] {
      const Json body =
          call({[&](std::int64_t now) { return binance::create_order(endpoint(), request, now); },
                {{"weight", 1}, {"orders", 1}, {"orders_day", 1}},
                true});
      Order o = binance::parse_order(body, symbol_lookup(request.symbol));
      if (o.amount == 0.0) o.amount = request.amount;  // an ACK answer carries ids only
      if (o.type == OrderType::other && o.other_type.empty()) o.set_type(request.type);
      if (o.side == OrderSide::other && o.other_side.empty()) o.set_side(request.side);
      return o;
    };
    auto find = [&]() -> std::optional<Order> {
      if (cid.empty()) return std::nullopt;
      const std::string id = binance::market_id(request.symbol);
      return binance::parse_order(
          call({[&](std::int64_t now) { return binance::query_order_by_client_id(endpoint(), id, cid, now); },
                weight(4), true}),
          symbol_lookup(request.symbol));
    };
    return place_once(place, find);
  }

  Order cancel_order(const std::string& order_id, const std::string& symbol) override {
    require_symbol(symbol);
    const std::string id = binance::market_id(symbol);
    const Json body =
        call({[&](std::int64_t now) { return binance::cancel_order(endpoint(), id, order_id, now); },
              weight(1), true});
    return binance::parse_order(body, symbol_lookup(symbol));
  }

  std::vector<Candle> fetch_ohlcv(const std::string& symbol, const std::string& timeframe,
                                  std::optional<std::int64_t> since_ms, int limit) override {
    checked_since(since_ms);
    const auto interval = binance::interval_of(timeframe);
    if (!interval) throw timeframe_not_offered(timeframe);
    const std::string id = binance::market_id(symbol);
    const int n = std::clamp(limit, 1, 1000);
    const Json body = call(
        {[&](std::int64_t) { return binance::klines(endpoint(), id, *interval, since_ms, n); }, weight(2)});
    return binance::parse_candles(body);
  }

 protected:
  MarketTable fetch_markets() override {
    const Json body = call({[&](std::int64_t) { return binance::exchange_info(endpoint()); }, weight(20)});
    MarketTable table = binance::parse_markets(body);
    for (auto& rule : binance::parse_rate_limits(body)) limiter().set_rule(std::move(rule));
    return table;
  }
  std::optional<Failure> failure_of(const HttpResponse& r, const Json& body) const override {
    return binance::failure_of(r, body);
  }
  Call time_call() const override {
    return {[this](std::int64_t) { return binance::server_time(endpoint()); }, weight(1)};
  }
  std::optional<std::int64_t> server_time_of(const Json& body) const override {
    return int_at(body, "serverTime");
  }

 private:
  static void require_symbol(const std::string& symbol) {
    if (symbol.empty())
      throw ClientError(ClientErrorKind::bad_request, "Binance: this request needs a symbol");
  }
};

}  // namespace

std::unique_ptr<ExchangeClient> make_binance_client(const ClientConfig& config) {
  return std::make_unique<BinanceClient>(config);
}

}  // namespace zenvor::connectors
