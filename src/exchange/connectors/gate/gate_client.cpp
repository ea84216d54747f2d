// The Gate API v4 spot connector: requests, parsers and error table joined to transport, clock and
// limits. Market buys take the quote amount, so the adapter sends a price and we convert with it.
#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>

#include "common/clock.hpp"
#include "common/thread_annotations.hpp"
#include "exchange/connectors/common/order_tools.hpp"
#include "exchange/connectors/common/rest_connector.hpp"
#include "exchange/connectors/connectors.hpp"
#include "exchange/connectors/gate/gate_errors.hpp"
#include "exchange/connectors/gate/gate_parse.hpp"
#include "exchange/connectors/gate/gate_requests.hpp"

namespace zenvor::connectors {
namespace {

constexpr std::int64_t kTenSeconds = 10'000;
constexpr int kOpenPage = 100;
constexpr int kFinishedPage = 1000;
constexpr int kMaxPages = 20;

// Gate counts every endpoint on its own: 200 per 10 s for reads, 10 orders per second, 200 cancels
// per second.
ConnectorInfo gate_info() {
  return {"gate",
          "Gate",
          gate::kLiveUrl,
          gate::kTestnetUrl,
          {{"pairs", 200, kTenSeconds, RateScope::ip},
           {"tickers", 200, kTenSeconds, RateScope::ip},
           {"candles", 200, kTenSeconds, RateScope::ip},
           {"time", 200, kTenSeconds, RateScope::ip},
           {"accounts", 200, kTenSeconds},
           {"detail", 200, kTenSeconds},
           {"orders", 200, kTenSeconds},
           {"order", 200, kTenSeconds},
           {"place", 10, 1000},
           {"cancel", 200, 1000}},
          /*market_buy_needs_price=*/true};
}

class GateClient final : public RestConnector {
 public:
  explicit GateClient(const ClientConfig& config) : RestConnector(gate_info(), config) {}

  TickerMap fetch_tickers(const std::vector<std::string>& symbols) override {
    if (symbols.empty()) return {};
    std::map<std::string, std::string> wanted;
    for (const auto& s : symbols) wanted[gate::pair_of(s)] = s;
    // One pair has its own request; more are read from the list of all.
    const std::string one = symbols.size() == 1 ? gate::pair_of(symbols.front()) : std::string();
    return gate::parse_tickers(
        call({[&](std::int64_t) { return gate::build_tickers(api(), one); }, one_request("tickers")}),
        wanted);
  }

  Balances fetch_balance() override {
    check_classic_account();
    return gate::parse_balance(call(
        {[&](std::int64_t now) { return gate::build_balance(api(), now); }, one_request("accounts"), true}));
  }

  std::vector<Order> fetch_open_orders(const std::string& symbol, std::optional<std::int64_t> since_ms,
                                       const RawParams&) override {
    return created_since(orders(symbol, "open", kOpenPage, std::nullopt), since_ms);
  }

  std::vector<Order> fetch_all_open_orders() override {
    // Pages count each pair's orders; the list goes on while some pair fills its page.
    std::vector<Order> all;
    read_open_order_pages("Gate", [&](int page) {
      auto groups = gate::parse_open_order_groups(call(
          {[&](std::int64_t now) { return gate::build_all_open_orders(api(), page + 1, kOpenPage, now); },
           one_request("orders"), true}));
      all.insert(all.end(), groups.orders.begin(), groups.orders.end());
      return groups.fullest < static_cast<std::size_t>(kOpenPage);
    });
    return of_listed_markets(std::move(all));
  }

  std::vector<Order> fetch_closed_orders(const std::string& symbol, std::optional<std::int64_t> since_ms,
                                         const RawParams&) override {
    // Gate filters finished orders by their finish time, which is never before their creation.
    std::optional<std::int64_t> from_s;
    if (since_ms) from_s = *since_ms / 1000;
    return created_since(orders(symbol, "finished", kFinishedPage, from_s), since_ms);
  }

  Order fetch_order(const std::string& id, const std::string& symbol) override {
    const std::string pair = pair_for(symbol);
    return gate::parse_order(call({[&](std::int64_t now) { return gate::build_order(api(), id, pair, now); },
                                   one_request("order"), true}));
  }

  Order create_order(const OrderRequest& request) override {
    check_order_request(request);
    gate::NewOrder order{
        pair_for(request.symbol),    request.type, request.side,
        wire_number(request.amount), "",           gate::client_text(request.client_order_id)};
    const bool market_buy = request.type == "market" && request.side == "buy";
    if (market_buy) {
      // Gate takes the quote amount to spend, on the pair's price decimals.
      order.amount = quote_to_spend(request.amount, request.price, market(request.symbol).precision.price);
    } else if (request.type == "limit") {
      order.price = wire_number(*request.price);
    }
    auto settle = [&](Order placed) {
      // An unfilled market buy reports only its quote amount: ours is the base amount asked for.
      if (market_buy && placed.amount == 0.0) placed.amount = request.amount;
      if (placed.symbol.empty()) placed.symbol = request.symbol;
      return placed;
    };
    auto place = [&] {
      return settle(gate::parse_order(
          call({[&](std::int64_t now) { return gate::build_create_order(api(), order, now); },
                one_request("place"), true})));
    };
    // Gate finds an order by its `text` only while it is open (and shortly after); a finished one
    // is found by its text in the pair's finished orders since the order was sent.
    const std::int64_t sent_s = server_time().now_ms() / 1000 - 60;
    auto find = [&]() -> std::optional<Order> {
      if (order.text.empty()) return std::nullopt;
      try {
        return settle(gate::parse_order(
            call({[&](std::int64_t now) { return gate::build_order(api(), order.text, order.pair, now); },
                  one_request("order"), true})));
      } catch (const ClientError& e) {
        if (!e.is(ClientErrorKind::invalid_order)) throw;
      }
      const std::string cid = gate::client_id_from_text(order.text);
      for (Order& o : orders(request.symbol, "finished", kFinishedPage, sent_s)) {
        if (o.client_order_id == cid) return settle(std::move(o));
      }
      return std::nullopt;
    };
    return place_once(place, find);
  }

  Order cancel_order(const std::string& id, const std::string& symbol) override {
    const std::string pair = pair_for(symbol);
    return gate::parse_order(
        call({[&](std::int64_t now) { return gate::build_cancel_order(api(), id, pair, now); },
              one_request("cancel"), true}));
  }

  std::vector<Candle> fetch_ohlcv(const std::string& symbol, const std::string& timeframe,
                                  std::optional<std::int64_t> since_ms, int limit) override {
    if (!timeframe_ms(timeframe)) {
      throw timeframe_not_offered(timeframe);
    }
    const int n = std::clamp(limit, 1, 1000);
    std::optional<std::int64_t> from_s;
    if (since_ms) from_s = (*since_ms + 999) / 1000;
    const std::string pair = pair_for(symbol);
    auto rows = gate::parse_candles(
        call({[&](std::int64_t) { return gate::build_candles(api(), pair, timeframe, n, from_s); },
              one_request("candles")}));
    return keep_candles(std::move(rows), static_cast<std::size_t>(n), since_ms.has_value());
  }

 protected:
  MarketTable fetch_markets() override {
    return gate::parse_markets(
        call({[&](std::int64_t) { return gate::build_markets(api()); }, one_request("pairs")}));
  }
  std::optional<Failure> failure_of(const HttpResponse& r, const Json& body) const override {
    return gate::failure_of(r, body);
  }
  Call time_call() const override {
    return {[this](std::int64_t) { return gate::build_time(api()); }, one_request("time")};
  }
  std::optional<std::int64_t> server_time_of(const Json& body) const override {
    const auto ms = number_at(body, "server_time");
    if (!ms || *ms <= 0 || *ms > 1e15) return std::nullopt;
    return static_cast<std::int64_t>(*ms);
  }

 private:
  gate::Api api() const { return gate::Api{endpoint().base_url, endpoint().credentials}; }

  static std::string pair_for(const std::string& symbol) {
    split_symbol(symbol);
    return gate::pair_of(symbol);
  }

  // Unified accounts keep their money outside the spot account: the spot balance would read empty
  // and bots would trade on it. Asked once; an account detail Gate will not give leaves it classic.
  void check_classic_account() {
    {
      MutexLock lock(account_mutex_);
      if (account_checked_) return;
    }
    bool unified = false;
    try {
      unified = gate::parse_is_unified(
          call({[&](std::int64_t now) { return gate::build_account_detail(api(), now); },
                one_request("detail"), true}));
    } catch (const ClientError& e) {
      if (e.is(ClientErrorKind::authentication) || e.is(ClientErrorKind::network)) throw;
    }
    if (unified) {
      throw ClientError(
          ClientErrorKind::not_supported,
          "Gate: these keys belong to a unified account; spot trading here needs a classic account");
    }
    MutexLock lock(account_mutex_);
    account_checked_ = true;
  }

  // Gate lists a pair's orders page by page; a short page is the last.
  std::vector<Order> orders(const std::string& symbol, const std::string& status, int limit,
                            std::optional<std::int64_t> from_s) {
    const std::string pair = pair_for(symbol);
    std::vector<Order> all;
    for (int page = 1; page <= kMaxPages; ++page) {
      auto batch =
          gate::parse_orders(call({[&](std::int64_t now) {
                                     return gate::build_orders(api(), pair, status, page, limit, from_s, now);
                                   },
                                   one_request("orders"), true}));
      all.insert(all.end(), batch.begin(), batch.end());
      if (batch.size() < static_cast<std::size_t>(limit)) break;
    }
    // An order that moved between pages while they were read is kept once.
    return merge_orders({}, all);
  }

  // Guarded by account_mutex_
  Mutex account_mutex_;
  bool account_checked_ GUARDED_BY(account_mutex_) = false;
};

}  // namespace

std::unique_ptr<ExchangeClient> make_gate_client(const ClientConfig& config) {
  return std::make_unique<GateClient>(config);
}

}  // namespace zenvor::connectors
