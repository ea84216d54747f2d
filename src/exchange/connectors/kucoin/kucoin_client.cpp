// The KuCoin spot connector: requests, parsers and error table joined to transport, clock and
// limits. Accounts trade through the classic or the high-frequency system, found out once.
#include <algorithm>
#include <map>
#include <mutex>
#include <set>

#include <openssl/rand.h>

#include "common/clock.hpp"
#include "common/thread_annotations.hpp"
#include "exchange/client/crypto.hpp"
#include "exchange/connectors/common/order_tools.hpp"
#include "exchange/connectors/common/rest_connector.hpp"
#include "exchange/connectors/connectors.hpp"
#include "exchange/connectors/kucoin/kucoin_errors.hpp"
#include "exchange/connectors/kucoin/kucoin_parse.hpp"
#include "exchange/connectors/kucoin/kucoin_requests.hpp"

namespace zenvor::connectors {
namespace {

constexpr std::int64_t kThirtySeconds = 30'000;
constexpr std::int64_t kWeekMs = 7LL * 24 * 60 * 60 * 1000;
constexpr int kMaxPages = 20;
constexpr int kMaxHistoryCalls = 200;
constexpr std::size_t kHfPage = 100;

// KuCoin's pools: weight per 30 s, public per address, spot and management per user (VIP 0).
ConnectorInfo kucoin_info() {
  return {"kucoin",
          "KuCoin",
          kucoin::kLiveUrl,
          "",  // no testnet
          {{"public", 2000, kThirtySeconds, RateScope::ip},
           {"private", 4000, kThirtySeconds},
           {"management", 2000, kThirtySeconds}}};
}

std::vector<RateCost> pub(std::int64_t weight) {
  return {{"public", weight}};
}
std::vector<RateCost> priv(std::int64_t weight) {
  return {{"private", weight}};
}

// KuCoin wants a client id on every order; one of our own when the engine gives none.
std::string new_client_oid() {
  unsigned char bytes[16];
  if (RAND_bytes(bytes, sizeof bytes) != 1) {
    throw ClientError(ClientErrorKind::client, "KuCoin: no random bytes for a client order id");
  }
  return crypto::to_hex(std::string_view(reinterpret_cast<const char*>(bytes), sizeof bytes));
}

class KucoinClient final : public RestConnector {
 public:
  explicit KucoinClient(const ClientConfig& config)
      : RestConnector(kucoin_info(), config),
        key_version_(config.options.api_key_version.empty() ? "2" : config.options.api_key_version) {}

  TickerMap fetch_tickers(const std::vector<std::string>& symbols) override {
    if (symbols.empty()) return {};
    std::map<std::string, std::string> wanted;
    for (const auto& s : symbols) wanted[kucoin::symbol_id_of(s)] = s;
    return kucoin::parse_tickers(call({[&](std::int64_t) { return kucoin::build_tickers(api()); }, pub(15)}),
                                 wanted);
  }

  Balances fetch_balance() override {
    return kucoin::parse_balance(call(
        {[&](std::int64_t now) { return kucoin::build_balance(api(), now); }, {{"management", 5}}, true}));
  }

  std::vector<Order> fetch_open_orders(const std::string& symbol, std::optional<std::int64_t> since_ms,
                                       const RawParams&) override {
    const std::string id = symbol_id(symbol);
    const bool is_hf = hf();
    std::vector<Order> all;
    for (int page = 1; page <= kMaxPages; ++page) {
      const auto batch = kucoin::parse_orders(
          call({[&](std::int64_t now) { return kucoin::build_open_orders(api(), is_hf, id, page, now); },
                priv(2), true}));
      all.insert(all.end(), batch.orders.begin(), batch.orders.end());
      // HF lists every active order at once.
      if (is_hf || page >= batch.total_pages) break;
    }
    return created_since(std::move(all), since_ms);
  }

  std::vector<Order> fetch_all_open_orders() override {
    std::vector<Order> all;
    auto read = [&](bool is_hf, const std::string& id, int page) {
      auto batch = kucoin::parse_orders(
          call({[&](std::int64_t now) { return kucoin::build_open_orders(api(), is_hf, id, page, now); },
                priv(2), true}));
      all.insert(all.end(), batch.orders.begin(), batch.orders.end());
      return batch.total_pages;
    };
    if (hf()) {
      // HF lists open orders by symbol only: the symbols that have some, then each of those KuCoin
      // lists (once each).
      const auto ids = kucoin::parse_symbols_with_open_orders(call(
          {[&](std::int64_t now) { return kucoin::build_hf_active_symbols(api(), now); }, priv(2), true}));
      for (const auto& id : std::set<std::string>(ids.begin(), ids.end())) {
        if (listed(id)) read(true, id, 1);
      }
    } else {
      // Classic answers every pair without a symbol, page by page to totalPage.
      read_open_order_pages("KuCoin", [&](int page) { return page + 1 >= read(false, "", page + 1); });
    }
    return of_listed_markets(std::move(all));
  }

  std::vector<Order> fetch_closed_orders(const std::string& symbol, std::optional<std::int64_t> since_ms,
                                         const RawParams&) override {
    const std::string id = symbol_id(symbol);
    const bool is_hf = hf();
    const std::int64_t now = server_time().now_ms();
    // KuCoin answers at most 7 days per request: walk the weeks from `since` to now.
    std::int64_t start = since_ms.value_or(now - kWeekMs);
    std::vector<Order> all;
    int calls = 0;
    auto next_call = [&] {
      if (++calls > kMaxHistoryCalls)
        throw ClientError(ClientErrorKind::exchange, "KuCoin: order history too long to read");
    };
    while (start <= now) {
      const std::int64_t end = std::min(now, start + kWeekMs - 1);
      if (is_hf) {
        std::string last_id;
        for (;;) {
          next_call();
          const auto batch = kucoin::parse_orders(call({[&](std::int64_t t) {
                                                          return kucoin::build_done_orders(
                                                              api(), true, id, start, end, 1, last_id, t);
                                                        },
                                                        priv(2), true}));
          all.insert(all.end(), batch.orders.begin(), batch.orders.end());
          if (batch.orders.size() < kHfPage || batch.last_id.empty() || batch.last_id == last_id) break;
          last_id = batch.last_id;
        }
      } else {
        for (int page = 1; page <= kMaxPages; ++page) {
          next_call();
          const auto batch = kucoin::parse_orders(call({[&](std::int64_t t) {
                                                          return kucoin::build_done_orders(
                                                              api(), false, id, start, end, page, "", t);
                                                        },
                                                        priv(2), true}));
          all.insert(all.end(), batch.orders.begin(), batch.orders.end());
          if (page >= batch.total_pages) break;
        }
      }
      start = end + 1;
    }
    return created_since(merge_orders({}, all), since_ms);
  }

  Order fetch_order(const std::string& order_id, const std::string& symbol) override {
    const std::string id = symbol_id(symbol);
    const bool is_hf = hf();
    return kucoin::parse_order(
        call({[&](std::int64_t now) { return kucoin::build_order(api(), is_hf, order_id, id, now); }, priv(2),
              true}));
  }

  Order create_order(const OrderRequest& request) override {
    check_order_request(request);
    std::string oid = client_id_for(request.client_order_id, 40, letter_digit_dash_underscore);
    if (oid.empty()) oid = new_client_oid();
    // A market order takes our base amount as `size`, buy or sell alike.
    kucoin::NewOrder order{
        oid, request.side, symbol_id(request.symbol), request.type, "", wire_number(request.amount), ""};
    if (request.type == "limit") order.price = wire_number(*request.price);
    const bool is_hf = hf();
    auto place = [&] {
      const std::string id = kucoin::parse_created_id(
          call({[&](std::int64_t now) { return kucoin::build_create_order(api(), is_hf, order, now); },
                priv(is_hf ? 1 : 2), true}));
      Order placed;
      placed.id = id;
      placed.client_order_id = oid;
      placed.timestamp_ms = server_time().now_ms();
      return as_asked(std::move(placed), request);
    };
    // Looked for by the engine's id only, as on every exchange: the engine keeps no made-up id. A
    // classic account finds only active orders by client id; a settled one is found among the
    // finished orders since the order was sent.
    const std::int64_t sent_ms = server_time().now_ms() - 60'000;
    auto find = [&]() -> std::optional<Order> {
      if (request.client_order_id.empty()) return std::nullopt;
      try {
        return kucoin::parse_order(call({[&](std::int64_t now) {
                                           return kucoin::build_order_by_client_oid(api(), is_hf, oid,
                                                                                    order.symbol, now);
                                         },
                                         priv(3), true}));
      } catch (const ClientError& e) {
        if (is_hf || e.is(ClientErrorKind::network) || e.is(ClientErrorKind::authentication)) throw;
      }
      for (Order& o : fetch_closed_orders(request.symbol, sent_ms, {})) {
        if (o.client_order_id == oid) return std::move(o);
      }
      return std::nullopt;
    };
    return place_once(place, find);
  }

  Order cancel_order(const std::string& order_id, const std::string& symbol) override {
    const std::string id = symbol_id(symbol);
    const bool is_hf = hf();
    call({[&](std::int64_t now) { return kucoin::build_cancel_order(api(), is_hf, order_id, id, now); },
          priv(is_hf ? 1 : 3), true});
    // The cancel answer names ids only: report the order as KuCoin now has it.
    try {
      return fetch_order(order_id, symbol);
    } catch (const ClientError& e) {
      if (e.is(ClientErrorKind::authentication)) throw;
      Order cancelled;
      cancelled.id = order_id;
      cancelled.symbol = symbol;
      cancelled.status = OrderStatus::canceled;
      return cancelled;
    }
  }

  std::vector<Candle> fetch_ohlcv(const std::string& symbol, const std::string& timeframe,
                                  std::optional<std::int64_t> since_ms, int limit) override {
    static const std::map<std::string, std::string> kTypes{
        {"15m", "15min"}, {"30m", "30min"}, {"1h", "1hour"}, {"4h", "4hour"}};
    const auto type = kTypes.find(timeframe);
    const auto bar_ms = timeframe_ms(timeframe);
    if (type == kTypes.end() || !bar_ms) {
      throw timeframe_not_offered(timeframe);
    }
    // No limit parameter: the time range asks for `limit` candles (at most 1500 a request).
    const int n = std::clamp(limit, 1, 1500);
    const std::int64_t now_s = clock().now_s();
    const std::int64_t bar_s = *bar_ms / 1000;
    std::int64_t start_s = now_s - bar_s * n;
    std::int64_t end_s = now_s;
    if (since_ms) {
      start_s = (*since_ms + 999) / 1000;
      end_s = std::min(now_s, start_s + bar_s * n);
    }
    const std::string id = symbol_id(symbol);
    auto rows = kucoin::parse_candles(
        call({[&](std::int64_t) { return kucoin::build_candles(api(), id, type->second, start_s, end_s); },
              pub(3)}));
    return keep_candles(std::move(rows), static_cast<std::size_t>(n), since_ms.has_value());
  }

 protected:
  MarketTable fetch_markets() override {
    return kucoin::parse_markets(call({[&](std::int64_t) { return kucoin::build_markets(api()); }, pub(4)}));
  }
  std::optional<Failure> failure_of(const HttpResponse& r, const Json& body) const override {
    return kucoin::failure_of(r, body);
  }
  Call time_call() const override {
    return {[this](std::int64_t) { return kucoin::build_time(api()); }, pub(3)};
  }
  std::optional<std::int64_t> server_time_of(const Json& body) const override {
    return read_int(member(body, "data"));
  }

 private:
  kucoin::Api api() const { return kucoin::Api{endpoint().base_url, endpoint().credentials, key_version_}; }

  static std::string symbol_id(const std::string& symbol) {
    split_symbol(symbol);
    return kucoin::symbol_id_of(symbol);
  }

  // Asked once and kept. The lock is not held over the request (it may wait on the clock).
  bool hf() {
    {
      MutexLock lock(hf_mutex_);
      if (hf_) return *hf_;
    }
    bool opened = false;
    try {
      opened = kucoin::parse_hf_opened(
          call({[&](std::int64_t now) { return kucoin::build_hf_opened(api(), now); }, priv(30), true}));
    } catch (const ClientError& e) {
      // Where KuCoin does not offer the question, the account is a classic one.
      if (!e.is(ClientErrorKind::not_supported)) throw;
    }
    MutexLock lock(hf_mutex_);
    hf_ = opened;
    return opened;
  }

  // Constant after construction
  const std::string key_version_;

  // Guarded by hf_mutex_
  Mutex hf_mutex_;
  std::optional<bool> hf_ GUARDED_BY(hf_mutex_);
};

}  // namespace

std::unique_ptr<ExchangeClient> make_kucoin_client(const ClientConfig& config) {
  return std::make_unique<KucoinClient>(config);
}

}  // namespace zenvor::connectors
