// The Bybit v5 spot connector: requests, parsers and error table joined to transport, clock and limits.
#include <algorithm>
#include <map>

#include "common/clock.hpp"
#include "exchange/connectors/bybit/bybit_errors.hpp"
#include "exchange/connectors/bybit/bybit_parse.hpp"
#include "exchange/connectors/bybit/bybit_requests.hpp"
#include "exchange/connectors/common/order_tools.hpp"
#include "exchange/connectors/common/rest_connector.hpp"
#include "exchange/connectors/connectors.hpp"

namespace zenvor::connectors {
namespace {

constexpr std::int64_t kWeekMs = 7LL * 24 * 60 * 60 * 1000;
// A bound on one history read: 200 pages of 50 take 4 s within the 50-a-second order-list limit.
constexpr int kMaxPages = 200;

// 600 requests per 5 s per address, and the per-account limits of the order and wallet endpoints.
ConnectorInfo bybit_info() {
  return {
      "bybit",
      "Bybit",
      bybit::kLiveUrl,
      bybit::kTestnetUrl,
      {{"ip", 600, 5000, RateScope::ip}, {"trade", 20, 1000}, {"orders", 50, 1000}, {"wallet", 50, 1000}}};
}

std::vector<RateCost> costs(const char* endpoint_rule = nullptr) {
  std::vector<RateCost> c{{"ip", 1}};
  if (endpoint_rule) c.push_back({endpoint_rule, 1});
  return c;
}

class BybitClient final : public RestConnector {
 public:
  explicit BybitClient(const ClientConfig& config) : RestConnector(bybit_info(), config) {}

  TickerMap fetch_tickers(const std::vector<std::string>& symbols) override {
    std::map<std::string, std::string> wanted;
    for (const auto& s : symbols) wanted[bybit::market_id(s)] = s;
    // A single pair is asked for by name, which Bybit refuses for a pair it does not list.
    if (wanted.size() == 1 && !listed(wanted.begin()->first)) wanted.clear();
    if (wanted.empty()) return {};
    const std::string one = wanted.size() == 1 ? wanted.begin()->first : std::string();
    const Json body = call({[&](std::int64_t) { return bybit::tickers(endpoint(), one); }, costs()});
    TickerMap all = bybit::parse_tickers(body, [&](const std::string& id) {
      auto it = wanted.find(id);
      return it != wanted.end() ? it->second : std::string();
    });
    all.erase("");  // tickers of pairs nobody asked for
    return all;
  }

  Balances fetch_balance() override {
    return bybit::parse_balance(call(
        {[&](std::int64_t now) { return bybit::wallet_balance(endpoint(), now); }, costs("wallet"), true}));
  }

  std::vector<Order> fetch_open_orders(const std::string& symbol, std::optional<std::int64_t> since_ms,
                                       const RawParams& raw) override {
    if (symbol.empty() && !raw.empty()) return raw_list(false, raw);
    url::Params p;
    if (!symbol.empty()) p.emplace_back("symbol", bybit::market_id(symbol));
    p.emplace_back("limit", std::to_string(bybit::kPageLimit));
    return created_since(list(false, p, symbol), since_ms);
  }

  std::vector<Order> fetch_all_open_orders() override {
    // Every spot pair at once without a symbol, 50 a page, following nextPageCursor to a short page.
    std::vector<Order> all;
    std::string cursor;
    read_open_order_pages("Bybit", [&](int) {
      url::Params p{{"openOnly", "0"}, {"limit", std::to_string(bybit::kPageLimit)}};
      if (!cursor.empty()) p.emplace_back("cursor", cursor);
      const auto page = bybit::parse_orders(
          call({[&](std::int64_t now) { return bybit::order_list(endpoint(), false, p, now); },
                costs("orders"), true}),
          symbol_lookup());
      all.insert(all.end(), page.orders.begin(), page.orders.end());
      if (page.next_cursor.empty() || page.orders.size() < static_cast<std::size_t>(bybit::kPageLimit)) {
        return true;
      }
      cursor = page.next_cursor;
      return false;
    });
    return of_listed_markets(std::move(all));
  }

  std::vector<Order> fetch_closed_orders(const std::string& symbol, std::optional<std::int64_t> since_ms,
                                         const RawParams& raw) override {
    if (symbol.empty() && !raw.empty()) return raw_list(true, raw);
    checked_since(since_ms);
    url::Params base;
    if (!symbol.empty()) base.emplace_back("symbol", bybit::market_id(symbol));
    base.emplace_back("limit", std::to_string(bybit::kPageLimit));
    if (!since_ms) {
      auto orders = list(true, base, symbol);  // the last 7 days
      std::erase_if(orders, [](const Order& o) { return o.status == OrderStatus::open; });
      return orders;
    }
    // A query may span 7 days at most: walk from the start time to now.
    std::vector<Order> all;
    const std::int64_t now = server_time().now_ms();
    for (std::int64_t start = std::max(*since_ms, now - kHistoryReachMs); start <= now; start += kWeekMs) {
      url::Params p = base;
      p.emplace_back("startTime", std::to_string(start));
      p.emplace_back("endTime", std::to_string(std::min(start + kWeekMs - 1, now)));
      auto window = list(true, p, symbol);
      all.insert(all.end(), window.begin(), window.end());
    }
    std::erase_if(all, [](const Order& o) { return o.status == OrderStatus::open; });
    return created_since(std::move(all), since_ms);
  }

  Order fetch_order(const std::string& order_id, const std::string& symbol) override {
    // The live list keeps open orders and the last 500 closed ones; older ones are in the history.
    const url::Params p{{"symbol", bybit::market_id(symbol)}, {"orderId", order_id}};
    for (bool history : {false, true}) {
      auto orders = list(history, p, symbol, 1);
      if (!orders.empty()) return orders.front();
    }
    throw ClientError(ClientErrorKind::invalid_order, "Bybit: order " + order_id + " not found");
  }

  Order create_order(const OrderRequest& asked) override {
    check_order_request(asked);
    const OrderRequest request = within_market_order_rules(asked, loaded_market(asked.symbol), "Bybit");
    const std::string cid = bybit::client_order_id(request.client_order_id);
    auto place = [&] {
      Order o = as_asked(bybit::parse_ack(call(
                             {[&](std::int64_t now) { return bybit::create_order(endpoint(), request, now); },
                              costs("trade"), true})),
                         request);
      if (o.timestamp_ms == 0) o.timestamp_ms = clock().now_ms();
      return o;
    };
    auto find = [&]() -> std::optional<Order> {
      if (cid.empty()) return std::nullopt;
      const url::Params p{{"symbol", bybit::market_id(request.symbol)}, {"orderLinkId", cid}};
      for (bool history : {false, true}) {
        auto orders = list(history, p, request.symbol, 1);
        if (!orders.empty()) return orders.front();
      }
      return std::nullopt;
    };
    return place_once(place, find);
  }

  Order cancel_order(const std::string& order_id, const std::string& symbol) override {
    const std::string id = bybit::market_id(symbol);
    Order ack = bybit::parse_ack(
        call({[&](std::int64_t now) { return bybit::cancel_order(endpoint(), id, order_id, now); },
              costs("trade"), true}));
    return read_after_cancel(std::move(ack), order_id, symbol);
  }

  std::vector<Candle> fetch_ohlcv(const std::string& symbol, const std::string& timeframe,
                                  std::optional<std::int64_t> since_ms, int limit) override {
    checked_since(since_ms);
    const auto interval = bybit::interval_of(timeframe);
    if (!interval) throw timeframe_not_offered(timeframe);
    const std::string id = bybit::market_id(symbol);
    const int n = std::clamp(limit, 1, 1000);
    return bybit::parse_candles(
        call({[&](std::int64_t) { return bybit::kline(endpoint(), id, *interval, since_ms, n); }, costs()}));
  }

 protected:
  MarketTable fetch_markets() override {
    return bybit::parse_markets(
        call({[&](std::int64_t) { return bybit::instruments(endpoint()); }, costs()}));
  }
  std::optional<Failure> failure_of(const HttpResponse& r, const Json& body) const override {
    return bybit::failure_of(r, body);
  }
  Call time_call() const override {
    return {[this](std::int64_t) { return bybit::server_time(endpoint()); }, costs()};
  }
  std::optional<std::int64_t> server_time_of(const Json& body) const override {
    try {
      return bybit::parse_server_time(body);
    } catch (const ClientError&) {
      return std::nullopt;
    }
  }

 private:
  // Every page of one list query, following nextPageCursor.
  std::vector<Order> list(bool history, const url::Params& params, const std::string& symbol,
                          int max_pages = kMaxPages) {
    const bybit::SymbolOf symbol_of_row = symbol_lookup(symbol);
    std::vector<Order> all;
    std::string cursor;
    for (int i = 0; i < max_pages; ++i) {
      url::Params p = params;
      if (!cursor.empty()) p.emplace_back("cursor", cursor);
      auto page = bybit::parse_orders(
          call({[&](std::int64_t now) { return bybit::order_list(endpoint(), history, p, now); },
                costs("orders"), true}),
          symbol_of_row);
      all.insert(all.end(), page.orders.begin(), page.orders.end());
      if (page.next_cursor.empty() || page.next_cursor == cursor || page.orders.empty()) return all;
      cursor = page.next_cursor;
    }
    if (max_pages > 1) warn_history_cut("Bybit", symbol, max_pages, all.size());
    return all;
  }

  // The caller's own exchange parameters, one page. The page size is capped at what Bybit serves.
  std::vector<Order> raw_list(bool history, const RawParams& raw) {
    url::Params p;
    for (const auto& [k, v] : raw) {
      if (k == "limit") {
        int n = bybit::kPageLimit;
        try {
          n = std::clamp(std::stoi(v), 1, bybit::kPageLimit);
        } catch (const std::exception&) {
        }
        p.emplace_back(k, std::to_string(n));
      } else {
        p.emplace_back(k, v);
      }
    }
    const auto page = bybit::parse_orders(
        call({[&](std::int64_t now) { return bybit::order_list(endpoint(), history, p, now); },
              costs("orders"), true}),
        symbol_lookup());
    if (!history) return page.orders;
    std::vector<Order> closed = page.orders;
    std::erase_if(closed, [](const Order& o) { return o.status == OrderStatus::open; });
    return closed;
  }
};

}  // namespace

std::unique_ptr<ExchangeClient> make_bybit_client(const ClientConfig& config) {
  return std::make_unique<BybitClient>(config);
}

}  // namespace zenvor::connectors
