// The OKX v5 spot connector: requests, parsers and error table joined to transport, clock and limits.
#include <algorithm>
#include <set>

#include "common/clock.hpp"
#include "common/thread_annotations.hpp"
#include "exchange/connectors/common/order_tools.hpp"
#include "exchange/connectors/common/rest_connector.hpp"
#include "exchange/connectors/connectors.hpp"
#include "exchange/connectors/okx/okx_errors.hpp"
#include "exchange/connectors/okx/okx_parse.hpp"
#include "exchange/connectors/okx/okx_requests.hpp"

namespace zenvor::connectors {
namespace {

constexpr std::int64_t kTwoSeconds = 2000;
constexpr std::int64_t kHistoryDaysMs = 7LL * 24 * 60 * 60 * 1000;
// A bound on one history read: 200 pages of 100 take 10 s within the 40-in-2-seconds history limit.
constexpr int kMaxPages = 200;

// OKX limits each endpoint on its own, counted over 2 seconds: public data per address, the rest per
// account.
ConnectorInfo okx_info() {
  return {"okx",
          "OKX",
          okx::kLiveUrl,
          okx::kLiveUrl,  // demo trading runs on the live host, switched by a header
          {{"instruments", 20, kTwoSeconds, RateScope::ip},
           {"tickers", 20, kTwoSeconds, RateScope::ip},
           {"time", 10, kTwoSeconds, RateScope::ip},
           {"balance", 10, kTwoSeconds},
           {"config", 5, kTwoSeconds},
           {"pending", 60, kTwoSeconds},
           {"history", 40, kTwoSeconds},
           {"archive", 20, kTwoSeconds},
           {"order", 60, kTwoSeconds},
           {"place", 60, kTwoSeconds},
           {"cancel", 60, kTwoSeconds},
           {"candles", 40, kTwoSeconds, RateScope::ip},
           {"history_candles", 20, kTwoSeconds, RateScope::ip}}};
}

class OkxClient final : public RestConnector {
 public:
  explicit OkxClient(const ClientConfig& config) : RestConnector(okx_info(), config) {}

  TickerMap fetch_tickers(const std::vector<std::string>& symbols) override {
    if (symbols.empty()) return {};
    TickerMap all = okx::parse_tickers(
        call({[&](std::int64_t) { return okx::tickers(endpoint()); }, one_request("tickers")}));
    TickerMap wanted;
    for (const auto& s : symbols) {
      if (auto it = all.find(s); it != all.end()) wanted[s] = it->second;
    }
    return wanted;
  }

  Balances fetch_balance() override {
    return okx::parse_balance(call(
        {[&](std::int64_t now) { return okx::balance(endpoint(), now); }, one_request("balance"), true}));
  }

  std::vector<Order> fetch_open_orders(const std::string& symbol, std::optional<std::int64_t> since_ms,
                                       const RawParams&) override {
    const std::string inst = symbol.empty() ? std::string() : okx::inst_id(symbol);
    return pages(symbol, since_ms, [&](const std::string& after) {
      return Call{[&, after](std::int64_t now) { return okx::orders_pending(endpoint(), inst, after, now); },
                  one_request("pending"), true};
    });
  }

  std::vector<Order> fetch_all_open_orders() override {
    // Newest first, 100 a page, each page below the last ordId of the one before, to a short page.
    std::vector<Order> all;
    std::string after;
    read_open_order_pages("OKX", [&](int) {
      const auto page = okx::parse_orders(
          call({[&](std::int64_t now) { return okx::orders_pending(endpoint(), "", after, now); },
                one_request("pending"), true}));
      all.insert(all.end(), page.begin(), page.end());
      if (page.size() < static_cast<std::size_t>(okx::kPageLimit)) return true;
      after = page.back().id;
      return false;
    });
    return of_listed_markets(std::move(all));
  }

  std::vector<Order> fetch_closed_orders(const std::string& symbol, std::optional<std::int64_t> since_ms,
                                         const RawParams&) override {
    checked_since(since_ms);
    const std::string inst = symbol.empty() ? std::string() : okx::inst_id(symbol);
    // The recent history keeps 7 days; older starts need the 3-month archive.
    const bool archive = since_ms && server_time().now_ms() - *since_ms > kHistoryDaysMs - 60'000;
    return pages(symbol, since_ms, [&](const std::string& after) {
      return Call{[&, after](std::int64_t now) {
                    return okx::orders_history(endpoint(), inst, since_ms, after, archive, now);
                  },
                  one_request(archive ? "archive" : "history"), true};
    });
  }

  Order fetch_order(const std::string& order_id, const std::string& symbol) override {
    const std::string inst = okx::inst_id(symbol);
    const auto orders =
        okx::parse_orders(call({[&](std::int64_t now) { return okx::order(endpoint(), inst, order_id, now); },
                                one_request("order"), true}));
    if (orders.empty())
      throw ClientError(ClientErrorKind::invalid_order, "OKX: order " + order_id + " not found");
    return orders.front();
  }

  Order create_order(const OrderRequest& request) override {
    check_order_request(request);
    const std::string cid = okx::client_order_id(request.client_order_id);
    const std::string mode = td_mode();
    auto place = [&] {
      Order o = as_asked(okx::parse_ack(call({[&](std::int64_t now) {
                                                return okx::place_order(endpoint(), request, now, mode);
                                              },
                                              one_request("place"), true})),
                         request);
      if (o.timestamp_ms == 0) o.timestamp_ms = clock().now_ms();
      return o;
    };
    auto find = [&]() -> std::optional<Order> {
      if (cid.empty()) return std::nullopt;
      const std::string inst = okx::inst_id(request.symbol);
      const auto orders = okx::parse_orders(
          call({[&](std::int64_t now) { return okx::order_by_client_id(endpoint(), inst, cid, now); },
                one_request("order"), true}));
      if (orders.empty()) return std::nullopt;
      return orders.front();
    };
    return place_once(place, find);
  }

  Order cancel_order(const std::string& order_id, const std::string& symbol) override {
    const std::string inst = okx::inst_id(symbol);
    Order ack = okx::parse_ack(
        call({[&](std::int64_t now) { return okx::cancel_order(endpoint(), inst, order_id, now); },
              one_request("cancel"), true}));
    return read_after_cancel(std::move(ack), order_id, symbol);
  }

  std::vector<Candle> fetch_ohlcv(const std::string& symbol, const std::string& timeframe,
                                  std::optional<std::int64_t> since_ms, int limit) override {
    checked_since(since_ms);
    const auto bar = okx::bar_of(timeframe);
    const auto bar_ms = timeframe_ms(timeframe);
    if (!bar || !bar_ms) throw timeframe_not_offered(timeframe);
    const std::string inst = okx::inst_id(symbol);
    const std::size_t wanted = static_cast<std::size_t>(std::clamp(limit, 1, 1000));
    // Pages of at most 300 go back in time; a start time reads the long archive from just past the
    // last candle wanted.
    std::optional<std::int64_t> after;
    if (since_ms) after = *since_ms + static_cast<std::int64_t>(wanted) * *bar_ms;
    std::vector<Candle> rows;
    while (rows.size() < wanted) {
      const int n = static_cast<int>(std::min<std::size_t>(okx::kCandlePage, wanted - rows.size()));
      const bool history = since_ms.has_value();
      auto page = okx::parse_candles(
          call({[&](std::int64_t) { return okx::candles(endpoint(), inst, *bar, after, n, history); },
                one_request(history ? "history_candles" : "candles")}));
      if (page.empty()) break;
      const std::int64_t oldest = page.front().time_ms;
      if (after && oldest >= *after) break;  // no progress: the exchange ignored the cursor
      rows.insert(rows.begin(), page.begin(), page.end());
      after = oldest;
      if (since_ms && oldest <= *since_ms) break;
      if (static_cast<int>(page.size()) < n) break;
    }
    sort_oldest_first(rows);
    rows.erase(std::unique(rows.begin(), rows.end(),
                           [](const Candle& a, const Candle& b) { return a.time_ms == b.time_ms; }),
               rows.end());
    if (since_ms) std::erase_if(rows, [&](const Candle& c) { return c.time_ms < *since_ms; });
    return keep_candles(std::move(rows), wanted, since_ms.has_value());
  }

 protected:
  MarketTable fetch_markets() override {
    return okx::parse_markets(
        call({[&](std::int64_t) { return okx::instruments(endpoint()); }, one_request("instruments")}));
  }
  std::optional<Failure> failure_of(const HttpResponse& r, const Json& body) const override {
    return okx::failure_of(r, body);
  }
  Call time_call() const override {
    return {[this](std::int64_t) { return okx::server_time(endpoint()); }, one_request("time")};
  }
  std::optional<std::int64_t> server_time_of(const Json& body) const override {
    const Json& data = member(body, "data");
    if (!data.is_array() || data.empty()) return std::nullopt;
    return int_at(data[0], "ts");
  }

 private:
  // The trade mode the account's mode needs, read once: the mode changes only by the user's hand.
  std::string td_mode() {
    {
      MutexLock lock(td_mode_mutex_);
      if (!td_mode_.empty()) return td_mode_;
    }
    const std::string mode =
        okx::parse_td_mode(call({[&](std::int64_t now) { return okx::account_config(endpoint(), now); },
                                 one_request("config"), true}));
    MutexLock lock(td_mode_mutex_);
    td_mode_ = mode;
    return mode;
  }

  // Newest first, 100 a page, the next page below the last ordId; stops at orders older than `since`.
  template <typename MakeCall>
  std::vector<Order> pages(const std::string& symbol, std::optional<std::int64_t> since_ms,
                           MakeCall make_call) {
    std::vector<Order> all;
    std::string after;
    for (int i = 0;; ++i) {
      auto page = okx::parse_orders(call(make_call(after)));
      all.insert(all.end(), page.begin(), page.end());
      if (page.size() < static_cast<std::size_t>(okx::kPageLimit) || page.back().id == after) break;
      if (since_ms && page.back().timestamp_ms < *since_ms) break;
      if (i + 1 == kMaxPages) {
        warn_history_cut("OKX", symbol, kMaxPages, all.size());
        break;
      }
      after = page.back().id;
    }
    return created_since(std::move(all), since_ms);
  }

  // Guarded by td_mode_mutex_
  Mutex td_mode_mutex_;
  std::string td_mode_ GUARDED_BY(td_mode_mutex_);  // empty until read
};

}  // namespace

std::unique_ptr<ExchangeClient> make_okx_client(const ClientConfig& config) {
  return std::make_unique<OkxClient>(config);
}

}  // namespace zenvor::connectors
