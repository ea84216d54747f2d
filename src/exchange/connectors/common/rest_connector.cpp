#include "exchange/connectors/common/rest_connector.hpp"

#include <set>
#include <utility>

#include "common/clock.hpp"
#include "common/exchange_info.hpp"
#include "common/logging.hpp"
#include "common/secret_text.hpp"
#include "exchange/client/curl_transport.hpp"
#include "exchange/client/url.hpp"
#include "exchange/connectors/common/order_tools.hpp"

namespace zenvor::connectors {
namespace {

std::string base_url_of(const ConnectorInfo& info, const ClientOptions& options) {
  if (options.testnet && options.base_url.empty() && info.testnet_url.empty()) {
    throw ClientError(ClientErrorKind::not_supported,
                      info.name + " has no testnet; give a base URL to trade on another host");
  }
  std::string base = !options.base_url.empty()                      ? options.base_url
                     : options.testnet && !info.testnet_url.empty() ? info.testnet_url
                                                                    : info.live_url;
  while (!base.empty() && base.back() == '/') base.pop_back();
  return base;
}

ClientOptions options_for(const ConnectorInfo& info, ClientOptions options) {
  if (info.market_buy_needs_price) options.create_market_buy_order_requires_price = true;
  return options;
}

std::string path_of(const std::string& full_url) {
  std::string path = url::split(full_url).path;
  if (auto q = path.find('?'); q != std::string::npos) path.resize(q);
  return path;
}

// One wall clock for the clients built without one, so that they share the address-scoped limits.
std::shared_ptr<Clock> system_clock() {
  static const std::shared_ptr<Clock> kClock = std::make_shared<SystemClock>();
  return kClock;
}

}  // namespace

RestConnector::RestConnector(ConnectorInfo info, const ClientConfig& config)
    : info_(std::move(info)),
      options_(options_for(info_, config.options)),
      endpoint_{base_url_of(info_, options_), config.credentials, options_.testnet},
      clock_(config.clock ? config.clock : system_clock()),
      transport_(config.transport ? config.transport : std::make_shared<CurlTransport>()),
      // The address-scoped limits are the host's: the live and the test host count apart.
      limiter_(*clock_, info_.rate_rules, info_.id + " " + endpoint_.base_url),
      server_time_(*clock_) {}

std::string RestConnector::scrub(std::string text) const {
  // The exchange's own words may echo what we sent; nothing secret leaves through a message.
  const Credentials& c = endpoint_.credentials;
  return blank_out_secrets(std::move(text), {c.secret, c.password, c.api_key});
}

PrecisionMode RestConnector::precision_mode() const {
  const ExchangeInfo* facts = exchange_info(info_.id);
  return facts ? facts->precision_mode : PrecisionMode::tick_size;
}

ClientError RestConnector::malformed(std::string_view what) const {
  return malformed_answer(info_.name, what);
}

ClientError RestConnector::timeframe_not_offered(const std::string& timeframe) const {
  return ClientError(ClientErrorKind::bad_request,
                     info_.name + ": timeframe " + timeframe + " is not offered");
}

HttpResponse RestConnector::send(const HttpRequest& request, const std::vector<RateCost>& costs) {
  limiter_.acquire(costs);
  HttpResponse response;
  clock_->blocking([&] { response = transport_->send(request); });
  // Method and path only: the query and the headers carry keys and signatures.
  logging::diagnostics()->debug("{} {} {} -> {}", info_.id, request.method, path_of(request.url),
                                response.status);
  return response;
}

void RestConnector::sync_time() {
  const Call tc = time_call();
  const std::int64_t sent = clock_->now_ms();
  const HttpResponse response = send(tc.build(sent), tc.costs);
  const std::int64_t received = clock_->now_ms();
  const Json body = parse_json(response.body);
  if (response.status >= 200 && response.status < 300 && !failure_of(response, body)) {
    // Only a plausible clock reading (2001 to 5138) becomes the offset.
    if (auto server_ms = server_time_of(body);
        server_ms && *server_ms > 1'000'000'000'000 && *server_ms < 100'000'000'000'000) {
      server_time_.record(*server_ms, sent, received);
      return;
    }
  }
  // Signing goes on with the last offset; the exchange will say if the time is off.
  server_time_.record_failure();
}

Json RestConnector::call(const Call& c) {
  if (c.is_signed && (endpoint_.credentials.api_key.empty() || endpoint_.credentials.secret.empty())) {
    throw ClientError(ClientErrorKind::authentication,
                      info_.name + ": this request needs an API key and secret");
  }
  for (int attempt = 0;; ++attempt) {
    if (c.is_signed && server_time_.due()) sync_time();
    const HttpRequest request = c.build(c.is_signed ? server_time_.now_ms() : clock_->now_ms());
    const HttpResponse response = send(request, c.costs);
    const std::string route = request.method + " " + path_of(request.url);
    const std::string where = info_.name + " " + route;
    if (response.status == 0) {
      throw ClientError(ClientErrorKind::network, scrub(where + ": " + response.error));
    }
    Json body = parse_json(response.body);
    if (auto failure = failure_of(response, body)) {
      if (failure->timestamp_rejected) {
        if (c.is_signed && attempt == 0) {
          server_time_.invalidate();
          continue;
        }
        // Refused again at a freshly measured time: the exchange turned the request away, so nothing
        // was done and there is no order to look for.
        failure->kind = ClientErrorKind::exchange;
      }
      if (failure->kind == ClientErrorKind::throttling) {
        limiter_.hold_until(clock_->now_ms() + failure->retry_after_ms.value_or(1000));
      }
      throw ClientError(failure->kind, scrub(where + ": " + failure->message), failure->retry_after_ms);
    }
    if (body.is_discarded()) throw malformed(route + " did not answer JSON");
    return body;
  }
}

MarketTable RestConnector::load_markets() {
  MarketTable table = fetch_markets();
  MutexLock lock(markets_mutex_);
  symbols_.clear();
  for (const auto& [symbol, market] : table) symbols_[market.exchange_symbol] = symbol;
  markets_ = table;
  markets_loaded_ = true;
  return table;
}

std::vector<Order> RestConnector::fetch_orders(const std::string& symbol,
                                               std::optional<std::int64_t> since_ms) {
  auto open = fetch_open_orders(symbol, since_ms, {});
  return merge_orders(std::move(open), fetch_closed_orders(symbol, since_ms, {}));
}

std::optional<Market> RestConnector::loaded_market(const std::string& symbol) {
  MutexLock lock(markets_mutex_);
  if (auto it = markets_.find(symbol); it != markets_.end()) return it->second;
  return std::nullopt;
}

Market RestConnector::market(const std::string& symbol) {
  if (auto known = loaded_market(symbol)) return *known;
  load_markets();
  if (auto known = loaded_market(symbol)) return *known;
  throw ClientError(ClientErrorKind::bad_request, info_.name + ": no market " + symbol);
}

Order RestConnector::place_once(const std::function<Order()>& place,
                                const std::function<std::optional<Order>()>& find_placed) {
  try {
    return place();
  } catch (const ClientError& e) {
    if (e.kind() != ClientErrorKind::network || !find_placed) throw;  // throttled or refused: not placed
    std::optional<Order> placed;
    try {
      placed = find_placed();
    } catch (const ClientError&) {
    }
    if (placed) {
      logging::diagnostics()->warn("{}: the answer to an order was lost; found it as {}", info_.name,
                                   placed->id);
      return *placed;
    }
    throw;
  }
}

Order RestConnector::read_after_cancel(Order ack, const std::string& order_id, const std::string& symbol) {
  try {
    return fetch_order(order_id, symbol);
  } catch (const ClientError&) {
    ack.symbol = symbol;
    ack.status = OrderStatus::canceled;
    return ack;
  }
}

bool RestConnector::listed(const std::string& market_id) {
  {
    MutexLock lock(markets_mutex_);
    if (markets_loaded_) return symbols_.count(market_id) > 0;
  }
  try {
    load_markets();
  } catch (const ClientError&) {
    return true;
  }
  MutexLock lock(markets_mutex_);
  return symbols_.count(market_id) > 0;
}

std::vector<Order> RestConnector::of_listed_markets(std::vector<Order> orders) {
  bool loaded = false;
  {
    MutexLock lock(markets_mutex_);
    loaded = markets_loaded_;
  }
  if (!loaded) load_markets();
  // Order ids are unique per market only on some exchanges.
  std::set<std::pair<std::string, std::string>> seen;
  std::size_t unlisted = 0;
  std::vector<Order> kept;
  kept.reserve(orders.size());
  {
    MutexLock lock(markets_mutex_);
    for (Order& o : orders) {
      if (!markets_.count(o.symbol)) {
        ++unlisted;
      } else if (seen.emplace(o.symbol, o.id).second) {
        kept.push_back(std::move(o));
      }
    }
  }
  if (unlisted > 0) {
    logging::diagnostics()->debug("{}: {} open orders of markets it does not list were left out", info_.name,
                                  unlisted);
  }
  return kept;
}

std::string RestConnector::symbol_of(const std::string& market_id) {
  {
    MutexLock lock(markets_mutex_);
    if (auto it = symbols_.find(market_id); it != symbols_.end()) return it->second;
    if (markets_loaded_) return market_id;
  }
  load_markets();
  MutexLock lock(markets_mutex_);
  auto it = symbols_.find(market_id);
  return it != symbols_.end() ? it->second : market_id;
}

}  // namespace zenvor::connectors
