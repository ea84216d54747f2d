// The Huobi spot connector: requests, parsers and error table joined to transport, clock and
// limits. Trading needs the spot account id, looked up once; the order history is read in windows
// of at most 48 hours; a cancel is only a request, so the order is read until it settles.
#include <algorithm>
#include <map>
#include <mutex>

#include "common/clock.hpp"
#include "common/thread_annotations.hpp"
#include "exchange/connectors/common/order_tools.hpp"
#include "exchange/connectors/common/rest_connector.hpp"
#include "exchange/connectors/connectors.hpp"
#include "exchange/connectors/huobi/huobi_errors.hpp"
#include "exchange/connectors/huobi/huobi_parse.hpp"
#include "exchange/connectors/huobi/huobi_requests.hpp"

namespace zenvor::connectors {
namespace {

constexpr std::int64_t kTwoSeconds = 2000;
constexpr std::int64_t kHourMs = 60 * 60 * 1000;
constexpr std::int64_t kWindowMs = 48 * kHourMs;
// Huobi keeps the order history for 180 days; a start before that is refused.
constexpr std::int64_t kHistoryKeptMs = 179 * 24 * kHourMs;
constexpr int kHistoryPage = 100;
constexpr int kOpenPage = 500;
constexpr int kMaxHistoryCalls = 400;
constexpr int kCancelReads = 8;
constexpr std::int64_t kCancelPollMs = 250;

const char* const kFinishedStates = "filled,partial-canceled,canceled";

// Private endpoints are counted per user and endpoint over 2 s; market data per address over 5 min.
ConnectorInfo huobi_info() {
  return {"huobi",
          "Huobi",
          huobi::kLiveUrl,
          "",  // no separate testnet
          {{"market", 4500, 5 * 60 * 1000, RateScope::ip},
           {"accounts", 100, kTwoSeconds},
           {"balance", 100, kTwoSeconds},
           {"open_orders", 50, kTwoSeconds},
           {"history", 50, kTwoSeconds},
           {"order", 50, kTwoSeconds},
           {"place", 100, kTwoSeconds},
           {"cancel", 100, kTwoSeconds}},
          /*market_buy_needs_price=*/true};
}

class HuobiClient final : public RestConnector {
 public:
  explicit HuobiClient(const ClientConfig& config) : RestConnector(huobi_info(), config) {}

  TickerMap fetch_tickers(const std::vector<std::string>& symbols) override {
    if (symbols.empty()) return {};
    std::map<std::string, std::string> wanted;
    for (const auto& s : symbols) wanted[market_id(s)] = s;
    return huobi::parse_tickers(
        call({[&](std::int64_t) { return huobi::build_tickers(api()); }, one_request("market")}), wanted);
  }

  Balances fetch_balance() override {
    const std::string account = account_id();
    return huobi::parse_balance(
        call({[&](std::int64_t now) { return huobi::build_balance(api(), account, now); },
              one_request("balance"), true}));
  }

  std::vector<Order> fetch_open_orders(const std::string& symbol, std::optional<std::int64_t> since_ms,
                                       const RawParams&) override {
    const std::string id = market_id(symbol);
    const std::string account = account_id();
    return created_since(
        huobi::parse_orders(
            call({[&](std::int64_t now) { return huobi::build_open_orders(api(), account, id, now); },
                  one_request("open_orders"), true}),
            symbol),
        since_ms);
  }

  std::vector<Order> fetch_all_open_orders() override {
    // Without a symbol the spot account's open orders of every pair come by descending id; the
    // next page starts below the lowest id read so far.
    const std::string account = account_id();
    std::vector<Order> all;
    std::string from;
    read_open_order_pages("Huobi", [&](int) {
      const auto page = huobi::parse_any_pair_orders(call({[&](std::int64_t now) {
                                                             return huobi::build_all_open_orders(
                                                                 api(), account, from, kOpenPage, now);
                                                           },
                                                           one_request("open_orders"), true}),
                                                     symbol_lookup());
      all.insert(all.end(), page.begin(), page.end());
      if (page.size() < static_cast<std::size_t>(kOpenPage)) return true;
      for (const Order& o : page) {
        // Ids are decimal numbers: the shorter text is the lower id.
        if (from.empty() || o.id.size() < from.size() || (o.id.size() == from.size() && o.id < from))
          from = o.id;
      }
      return false;
    });
    return of_listed_markets(std::move(all));
  }

  std::vector<Order> fetch_closed_orders(const std::string& symbol, std::optional<std::int64_t> since_ms,
                                         const RawParams&) override {
    return created_since(history(symbol, since_ms), since_ms);
  }

  Order fetch_order(const std::string& id, const std::string& symbol) override {
    split_symbol(symbol);
    return huobi::parse_order(call({[&](std::int64_t now) { return huobi::build_order(api(), id, now); },
                                    one_request("order"), true}),
                              symbol);
  }

  Order create_order(const OrderRequest& request) override {
    check_order_request(request);
    huobi::NewOrder order{account_id(),
                          market_id(request.symbol),
                          request.side + "-" + request.type,
                          wire_number(request.amount),
                          "",
                          client_id_for(request.client_order_id, 64, letter_digit_dash_underscore)};
    if (request.type == "market" && request.side == "buy") {
      // Huobi takes the quote amount to spend, on the pair's order value decimals.
      order.amount = quote_to_spend(request.amount, request.price, value_decimals(request.symbol));
    } else if (request.type == "limit") {
      order.price = wire_number(*request.price);
    }
    auto place = [&] {
      const std::string id = huobi::parse_created_id(
          call({[&](std::int64_t now) { return huobi::build_create_order(api(), order, now); },
                one_request("place"), true}));
      Order placed;
      placed.id = id;
      placed.client_order_id = order.client_order_id;
      placed.timestamp_ms = server_time().now_ms();
      return as_asked(std::move(placed), request);
    };
    auto find = [&]() -> std::optional<Order> {
      if (order.client_order_id.empty()) return std::nullopt;
      return huobi::parse_order(call({[&](std::int64_t now) {
                                        return huobi::build_order_by_client_id(api(), order.client_order_id,
                                                                               now);
                                      },
                                      one_request("order"), true}),
                                request.symbol);
    };
    return place_once(place, find);
  }

  Order cancel_order(const std::string& id, const std::string& symbol) override {
    split_symbol(symbol);
    call({[&](std::int64_t now) { return huobi::build_cancel_order(api(), id, now); }, one_request("cancel"),
          true});
    // The cancel was accepted, not done: read the order until it leaves "open" (canceling counts as
    // open), a bounded number of times; the last state read is the answer.
    std::optional<Order> last;
    for (int read = 0; read < kCancelReads; ++read) {
      if (read > 0) clock().wait_or_stop(Clock::Duration(kCancelPollMs));
      try {
        last = fetch_order(id, symbol);
      } catch (const ClientError& e) {
        if (e.is(ClientErrorKind::authentication)) throw;
        continue;
      }
      if (last->status != OrderStatus::open) break;
    }
    if (last) return *last;
    Order pending;
    pending.id = id;
    pending.symbol = symbol;
    pending.status = OrderStatus::open;
    return pending;
  }

  std::vector<Candle> fetch_ohlcv(const std::string& symbol, const std::string& timeframe,
                                  std::optional<std::int64_t> since_ms, int limit) override {
    static const std::map<std::string, std::string> kPeriods{
        {"15m", "15min"}, {"30m", "30min"}, {"1h", "60min"}, {"4h", "4hour"}};
    const auto period = kPeriods.find(timeframe);
    if (period == kPeriods.end()) {
      throw timeframe_not_offered(timeframe);
    }
    // The kline endpoint gives the newest candles only; a start time filters them.
    const int n = std::clamp(limit, 1, 2000);
    const std::string id = market_id(symbol);
    auto rows = huobi::parse_candles(
        call({[&](std::int64_t) { return huobi::build_candles(api(), id, period->second, n); },
              one_request("market")}));
    if (since_ms) std::erase_if(rows, [&](const Candle& c) { return c.time_ms < *since_ms; });
    return rows;
  }

 protected:
  MarketTable fetch_markets() override {
    const Json body =
        call({[&](std::int64_t) { return huobi::build_markets(api()); }, one_request("market")});
    MarketTable table = huobi::parse_markets(body);
    auto value_decimals = huobi::parse_value_decimals(body);
    MutexLock lock(state_mutex_);
    value_decimals_ = std::move(value_decimals);
    return table;
  }
  std::optional<Failure> failure_of(const HttpResponse& r, const Json& body) const override {
    return huobi::failure_of(r, body);
  }
  Call time_call() const override {
    return {[this](std::int64_t) { return huobi::build_time(api()); }, one_request("market")};
  }
  std::optional<std::int64_t> server_time_of(const Json& body) const override {
    return read_int(member(body, "data"));
  }

 private:
  huobi::Api api() const { return huobi::Api{endpoint().base_url, endpoint().credentials}; }

  // The decimals of a market buy's quote amount: the pair's value precision, else its price's.
  std::optional<double> value_decimals(const std::string& symbol) {
    const Market m = market(symbol);
    MutexLock lock(state_mutex_);
    if (auto it = value_decimals_.find(symbol); it != value_decimals_.end()) return it->second;
    return m.precision.price;
  }

  // btcusdt: the table's spelling once it is loaded, the plain lower-case form before.
  std::string market_id(const std::string& symbol) {
    split_symbol(symbol);
    if (auto known = loaded_market(symbol)) return known->exchange_symbol;
    return huobi::symbol_id_of(symbol);
  }

  // Looked up on first need and kept. The lock is not held over the request (it may wait on the
  // clock); two first callers at once both ask and store the same id.
  std::string account_id() {
    {
      MutexLock lock(state_mutex_);
      if (!account_id_.empty()) return account_id_;
    }
    std::string id = huobi::parse_spot_account_id(
        call({[&](std::int64_t now) { return huobi::build_accounts(api(), now); }, one_request("accounts"),
              true}));
    MutexLock lock(state_mutex_);
    account_id_ = id;
    return id;
  }

  // Finished orders created since `since_ms` (the last 48 hours without it), newest window first,
  // each window at most 48 hours; a full page splits its window in two.
  std::vector<Order> history(const std::string& symbol, std::optional<std::int64_t> since_ms) {
    const std::string id = market_id(symbol);
    const std::int64_t now = server_time().now_ms();
    const std::int64_t oldest = std::max(since_ms.value_or(now - kWindowMs), now - kHistoryKeptMs);
    std::vector<std::pair<std::int64_t, std::int64_t>> windows;  // [start, end], inclusive
    for (std::int64_t end = now; end >= oldest; end -= kWindowMs) {
      windows.emplace_back(std::max(oldest, end - kWindowMs + 1), end);
    }
    std::reverse(windows.begin(), windows.end());  // taken from the back: newest first
    std::vector<Order> all;
    int calls = 0;
    while (!windows.empty()) {
      const auto [start, end] = windows.back();
      windows.pop_back();
      if (++calls > kMaxHistoryCalls) {
        throw ClientError(ClientErrorKind::exchange, "Huobi: order history too long to read");
      }
      auto page = huobi::parse_orders(call({[&, start = start, end = end](std::int64_t t) {
                                              return huobi::build_order_history(api(), id, kFinishedStates,
                                                                                start, end, kHistoryPage, t);
                                            },
                                            one_request("history"), true}),
                                      symbol);
      if (page.size() >= static_cast<std::size_t>(kHistoryPage) && end > start) {
        const std::int64_t mid = start + (end - start) / 2;
        windows.emplace_back(start, mid);
        windows.emplace_back(mid + 1, end);
        continue;
      }
      all.insert(all.end(), page.begin(), page.end());
    }
    return merge_orders({}, all);
  }

  // Guarded by state_mutex_
  Mutex state_mutex_;
  std::map<std::string, double> value_decimals_ GUARDED_BY(state_mutex_);
  std::string account_id_ GUARDED_BY(state_mutex_);
};

}  // namespace

std::unique_ptr<ExchangeClient> make_huobi_client(const ClientConfig& config) {
  return std::make_unique<HuobiClient>(config);
}

}  // namespace zenvor::connectors
