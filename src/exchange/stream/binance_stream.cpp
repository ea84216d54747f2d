// Binance spot: the user data stream through the WebSocket API (a signed subscription, no listen
// key) and the combined market stream of mini tickers.
#include <string>
#include <utility>

#include "exchange/client/client_error.hpp"
#include "exchange/connectors/binance/binance_parse.hpp"
#include "exchange/connectors/binance/binance_requests.hpp"
#include "exchange/connectors/common/json_read.hpp"
#include "exchange/stream/stream_parts.hpp"

namespace zenvor::stream {
namespace {

namespace bn = connectors::binance;
using connectors::int_at;
using connectors::lower;
using connectors::member;
using connectors::number_at;
using connectors::number_or;
using connectors::text_at;

constexpr const char* kApiLive = "wss://ws-api.binance.com:443/ws-api/v3";
constexpr const char* kApiTest = "wss://ws-api.testnet.binance.vision/ws-api/v3";
constexpr const char* kMarketLive = "wss://stream.binance.com:9443/stream";
constexpr const char* kMarketTest = "wss://stream.testnet.binance.vision/stream";

// The server pings every 20 s and drops a connection that leaves a minute unanswered; every
// connection ends after 24 hours.
KeepAlive keep_alive() {
  return {std::chrono::seconds(20), "", std::chrono::seconds(60)};
}
constexpr std::chrono::hours kMaxAge{23};

OrderUpdate order_of(const Json& ev, const StreamSettings& settings) {
  OrderUpdate u;
  Order& o = u.order;
  o.id = text_at(ev, "i");
  // A cancel's report names the cancel request in `c` and the order's own id in `C`.
  o.client_order_id = text_at(ev, "C");
  if (o.client_order_id.empty()) o.client_order_id = text_at(ev, "c");
  o.symbol = unified(settings, text_at(ev, "s"));
  o.set_type(bn::type_of(text_at(ev, "o")));
  o.set_side(lower(text_at(ev, "S")));
  o.status = bn::status_of(text_at(ev, "X"));
  o.amount = number_or(ev, "q", 0.0);
  o.filled = number_or(ev, "z", 0.0);
  o.cost = number_or(ev, "Z", 0.0);
  o.price = number_or(ev, "p", 0.0);
  if (o.price == 0.0 && o.filled > 0.0) o.price = o.cost / o.filled;  // market orders report price 0
  o.timestamp_ms = int_at(ev, "O").value_or(0);
  // The commission is this execution's alone: it is the order's whole fee only when this
  // execution is the order's one fill. Otherwise the order's trades tell it.
  if (o.filled > 0.0) {
    const std::string asset = text_at(ev, "N");
    const auto commission = number_at(ev, "n");
    if (text_at(ev, "x") == "TRADE" && number_or(ev, "l", 0.0) == o.filled && !asset.empty() && commission) {
      o.fee = Fee{asset, *commission};
    } else {
      u.complete = false;
    }
  }
  return u;
}

StreamEvent read_message(const Json& doc, const StreamSettings& settings) {
  StreamEvent out;
  // An answer to our request: {"id", "status", "result" | "error"}.
  if (doc.contains("status") && doc.contains("id")) {
    if (connectors::read_int(member(doc, "status")) == 200) {
      out.subscribed = true;
    } else {
      const Json& error = member(doc, "error");
      std::string words = text_at(error, "msg");
      out.refused = words.empty() ? "status " + text_at(doc, "status") : words;
    }
    return out;
  }
  // User data events come wrapped in {"subscriptionId", "event"}, market ones in {"stream", "data"}.
  const Json& ev = doc.contains("event")  ? member(doc, "event")
                   : doc.contains("data") ? member(doc, "data")
                                          : doc;
  const std::string type = text_at(ev, "e");
  if (type == "executionReport") {
    if (!text_at(ev, "i").empty()) out.orders.push_back(order_of(ev, settings));
  } else if (type == "outboundAccountPosition") {
    const Json& rows = member(ev, "B");
    if (rows.is_array()) {
      for (const Json& row : rows) {
        const std::string asset = text_at(row, "a");
        if (asset.empty()) continue;
        const double free = number_or(row, "f", 0.0);
        const double locked = number_or(row, "l", 0.0);
        out.balances[asset] = BalanceEntry{free, locked, free + locked};
      }
    }
  } else if (type == "24hrMiniTicker" || type == "24hrTicker") {
    const std::string id = text_at(ev, "s");
    if (!id.empty()) out.tickers.push_back(Ticker{unified(settings, id), number_at(ev, "c")});
  } else if (type == "eventStreamTerminated") {
    out.refused = "eventStreamTerminated";  // the subscription ended: nothing more comes on it
  }
  return out;
}

class BinanceStream final : public StreamBase {
 public:
  explicit BinanceStream(StreamSettings settings)
      : StreamBase("binance", std::move(settings), read_message) {}

  StreamEndpoint private_endpoint(const Credentials& credentials, std::int64_t now_ms,
                                  const std::optional<HttpResponse>&) const override {
    StreamEndpoint ep;
    ep.url = address(settings(), kApiLive, kApiTest, "Binance");
    // Signed like a REST request: the parameters but the signature, sorted by name. A signed
    // subscription takes any kind of key, HMAC included (a session log-in would need Ed25519), and
    // the listen-key endpoints it replaces are withdrawn.
    const std::string payload = "apiKey=" + credentials.api_key + "&timestamp=" + std::to_string(now_ms);
    Json request = {{"id", "zenvor-user-data"},
                    {"method", "userDataStream.subscribe.signature"},
                    {"params",
                     {{"apiKey", credentials.api_key},
                      {"timestamp", now_ms},
                      {"signature", bn::sign(credentials.secret, payload)}}}};
    ep.on_open.push_back(text_of(request));
    ep.keep_alive = keep_alive();
    ep.max_age = kMaxAge;
    return ep;
  }

  std::optional<StreamEndpoint> ticker_endpoint(const std::vector<std::string>& symbols,
                                                std::int64_t) const override {
    if (symbols.empty()) return std::nullopt;
    StreamEndpoint ep;
    std::string streams;
    for (const auto& symbol : symbols) {
      if (!streams.empty()) streams += '/';
      streams += lower(symbol) + "@miniTicker";
    }
    ep.url = address(settings(), kMarketLive, kMarketTest, "Binance") + "?streams=" + streams;
    ep.keep_alive = keep_alive();
    ep.max_age = kMaxAge;
    return ep;
  }
};

}  // namespace

std::unique_ptr<StreamProtocol> make_binance_stream(StreamSettings settings) {
  return std::make_unique<BinanceStream>(std::move(settings));
}

}  // namespace zenvor::stream
