// KuCoin spot: both streams open with a connection token from a REST call (the private one signed),
// whose answer also names the server and its ping interval. Order pushes report the order's state
// and filled amount but not its cost or fee, so a filled one is read back through REST.
#include <string>
#include <string_view>
#include <utility>

#include "exchange/client/client_error.hpp"
#include "exchange/client/url.hpp"
#include "exchange/connectors/common/json_read.hpp"
#include "exchange/connectors/kucoin/kucoin_errors.hpp"
#include "exchange/connectors/kucoin/kucoin_parse.hpp"
#include "exchange/connectors/kucoin/kucoin_requests.hpp"
#include "exchange/stream/stream_parts.hpp"

namespace zenvor::stream {
namespace {

namespace kc = connectors::kucoin;
using connectors::int_at;
using connectors::member;
using connectors::number_at;
using connectors::number_or;
using connectors::text_at;

// Symbols one ticker topic may name.
constexpr std::size_t kSymbolsPerTopic = 100;

std::string rest_base(const StreamSettings& settings) {
  std::string base = settings.options.base_url.empty() ? kc::kLiveUrl : settings.options.base_url;
  while (!base.empty() && base.back() == '/') base.pop_back();
  return base;
}

void check_live(const StreamSettings& settings) {
  if (settings.options.testnet && settings.options.base_url.empty() && settings.stream_base_url.empty()) {
    throw ClientError(ClientErrorKind::not_supported, "KuCoin has no testnet stream");
  }
}

// The connection ids name the stream.
constexpr std::string_view kPrivateId = "zenvor-private-";
constexpr std::string_view kTickersId = "zenvor-tickers-";

// The server, token and ping interval of a token answer; throws ClientError for a refusal.
StreamEndpoint endpoint_of(const StreamSettings& settings, const std::optional<HttpResponse>& prepared,
                           std::string_view stream_id, std::int64_t now_ms) {
  if (!prepared) throw ClientError(ClientErrorKind::exchange, "KuCoin: the stream needs a connection token");
  const Json body = connectors::parse_json(prepared->body);
  if (auto failure = kc::failure_of(*prepared, body)) {
    throw ClientError(failure->kind, "KuCoin: " + failure->message, failure->retry_after_ms);
  }
  const Json& data = member(body, "data");
  const std::string token = text_at(data, "token");
  const Json& servers = member(data, "instanceServers");
  if (token.empty() || !servers.is_array() || servers.empty()) {
    throw connectors::malformed_answer("KuCoin", "connection token without token or server");
  }
  const Json& server = servers[0];
  const std::string server_url = text_at(server, "endpoint");
  if (server_url.empty()) throw connectors::malformed_answer("KuCoin", "connection token without server");
  StreamEndpoint ep;
  ep.url = on_host(server_url, settings.stream_base_url) + "?token=" + url::encode(token) +
           "&connectId=" + std::string(stream_id) + std::to_string(now_ms);
  // The connection takes requests once the server has welcomed it.
  ep.on_open_after_welcome = true;
  // The client pings at the server's interval; no pong within its timeout means a dead connection.
  const auto interval = int_at(server, "pingInterval").value_or(18'000);
  const auto timeout = int_at(server, "pingTimeout").value_or(10'000);
  if (interval > 0 && timeout > 0 && interval < 3'600'000 && timeout < 3'600'000) {
    ep.keep_alive = {std::chrono::milliseconds(interval), R"({"id":"zenvor-ping","type":"ping"})",
                     std::chrono::milliseconds(interval + timeout)};
  } else {
    ep.keep_alive = {std::chrono::seconds(18), R"({"id":"zenvor-ping","type":"ping"})",
                     std::chrono::seconds(28)};
  }
  return ep;
}

std::string subscribe(const std::string& id, const std::string& topic, bool private_channel) {
  Json request = {{"id", id}, {"type", "subscribe"}, {"topic", topic}, {"response", true}};
  if (private_channel) request["privateChannel"] = true;
  return text_of(request);
}

OrderUpdate order_of(const Json& d) {
  OrderUpdate u;
  Order& o = u.order;
  o.id = text_at(d, "orderId");
  o.client_order_id = text_at(d, "clientOid");
  o.symbol = kc::symbol_of(text_at(d, "symbol"));
  o.set_type(text_at(d, "orderType"));
  o.set_side(text_at(d, "side"));
  // "done" ends an order; the push's type tells a cancel (which keeps its fills) from a fill.
  const std::string status = text_at(d, "status");
  o.status = status != "done"                   ? OrderStatus::open
             : text_at(d, "type") == "canceled" ? OrderStatus::canceled
                                                : OrderStatus::closed;
  o.filled = number_or(d, "filledSize", 0.0);
  // An order placed by funds has no size: its amount is what it bought.
  o.amount = number_or(d, "size", o.filled);
  o.price = number_or(d, "price", 0.0);
  o.timestamp_ms = int_at(d, "orderTime").value_or(0) / 1'000'000;  // nanoseconds
  // Nothing here tells what the fills cost or were charged.
  u.complete = o.filled == 0.0 && o.amount > 0.0;
  return u;
}

StreamEvent read_message(const Json& doc, const StreamSettings&) {
  StreamEvent out;
  const std::string type = text_at(doc, "type");
  if (type == "welcome") {
    out.welcomed = true;
  } else if (type == "ack") {
    out.subscribed = true;
  } else if (type == "error") {
    const std::string words = text_at(doc, "data");
    out.refused = words.empty() ? "code " + text_at(doc, "code") : words;
  } else if (type == "message") {
    const std::string topic = text_at(doc, "topic");
    const Json& data = member(doc, "data");
    if (topic == "/spotMarket/tradeOrdersV2" || topic == "/spotMarket/tradeOrders") {
      if (!text_at(data, "orderId").empty()) out.orders.push_back(order_of(data));
    } else if (topic == "/account/balance") {
      // The trading account's funds (classic "trade" and high-frequency "trade_hf"), not the main one.
      const std::string currency = text_at(data, "currency");
      const std::string event = text_at(data, "relationEvent");
      if (!currency.empty() && (event.empty() || event.rfind("trade", 0) == 0)) {
        BalanceEntry entry{number_at(data, "available"), number_at(data, "hold"), number_at(data, "total")};
        if (entry.free || entry.total) out.balances[currency] = entry;
      }
    } else if (topic.rfind("/market/ticker:", 0) == 0) {
      const std::string symbol = topic.substr(topic.find(':') + 1);
      if (!symbol.empty() && symbol.find(',') == std::string::npos) {
        out.tickers.push_back(Ticker{kc::symbol_of(symbol), number_at(data, "price")});
      }
    }
  }
  return out;
}

class KucoinStream final : public StreamBase {
 public:
  explicit KucoinStream(StreamSettings settings) : StreamBase("kucoin", std::move(settings), read_message) {}

  std::optional<Preparation> preparation(const Credentials& credentials, std::int64_t now_ms) const override {
    check_live(settings());
    kc::Api api{rest_base(settings()), credentials,
                settings().options.api_key_version.empty() ? "2" : settings().options.api_key_version};
    return Preparation{kc::private_request(api, "POST", "/api/v1/bullet-private", {}, "", now_ms),
                       std::nullopt};
  }

  StreamEndpoint private_endpoint(const Credentials&, std::int64_t now_ms,
                                  const std::optional<HttpResponse>& prepared) const override {
    StreamEndpoint ep = endpoint_of(settings(), prepared, kPrivateId, now_ms);
    ep.on_open = {subscribe("zenvor-orders", "/spotMarket/tradeOrdersV2", true),
                  subscribe("zenvor-balance", "/account/balance", true)};
    return ep;
  }

  // Only with the public token: see prepared_ticker_endpoint.
  std::optional<StreamEndpoint> ticker_endpoint(const std::vector<std::string>&,
                                                std::int64_t) const override {
    return std::nullopt;
  }

  std::optional<Preparation> ticker_preparation(std::int64_t) const override {
    check_live(settings());
    HttpRequest request{
        "POST", rest_base(settings()) + "/api/v1/bullet-public", {{"Accept", "application/json"}}, ""};
    return Preparation{std::move(request), std::nullopt};
  }

  std::optional<StreamEndpoint> prepared_ticker_endpoint(
      const std::vector<std::string>& symbols, std::int64_t now_ms,
      const std::optional<HttpResponse>& prepared) const override {
    if (symbols.empty()) return std::nullopt;
    StreamEndpoint ep = endpoint_of(settings(), prepared, kTickersId, now_ms);
    int n = 0;
    for (const auto& group : in_groups(symbols, kSymbolsPerTopic)) {
      std::string topic = "/market/ticker:";
      for (std::size_t i = 0; i < group.size(); ++i) topic += (i ? "," : "") + group[i];
      ep.on_open.push_back(subscribe("zenvor-tickers-" + std::to_string(++n), topic, false));
    }
    return ep;
  }
};

}  // namespace

std::unique_ptr<StreamProtocol> make_kucoin_stream(StreamSettings settings) {
  return std::make_unique<KucoinStream>(std::move(settings));
}

}  // namespace zenvor::stream
