// Gate API v4 spot: the private channels (every subscription signed on its own) and the public
// tickers. Order pushes carry the REST order's fields, fee included.
#include <string>
#include <utility>

#include "exchange/client/client_error.hpp"
#include "exchange/client/crypto.hpp"
#include "exchange/connectors/common/json_read.hpp"
#include "exchange/connectors/gate/gate_parse.hpp"
#include "exchange/stream/stream_parts.hpp"

namespace zenvor::stream {
namespace {

namespace gt = connectors::gate;
using connectors::member;
using connectors::number_at;
using connectors::text_at;

constexpr const char* kLive = "wss://api.gateio.ws/ws/v4/";
constexpr const char* kTest = "wss://ws-testnet.gate.io/v4/ws/spot";

KeepAlive keep_alive() {
  return {std::chrono::seconds(10), "", std::chrono::seconds(60)};
}

// A subscription request; private channels carry the key and
// hex(HMAC-SHA512(secret, "channel=<channel>&event=subscribe&time=<seconds>")).
Json subscription(const std::string& channel, const Json& payload, std::int64_t now_ms,
                  const Credentials* credentials) {
  const std::int64_t time_s = now_ms / 1000;
  Json request = {{"time", time_s}, {"channel", channel}, {"event", "subscribe"}};
  if (!payload.is_null()) request["payload"] = payload;
  if (credentials) {
    const std::string signed_text = "channel=" + channel + "&event=subscribe&time=" + std::to_string(time_s);
    request["auth"] = {{"method", "api_key"},
                       {"KEY", credentials->api_key},
                       {"SIGN", crypto::to_hex(crypto::hmac_sha512(credentials->secret, signed_text))}};
  }
  return request;
}

StreamEvent read_message(const Json& doc, const StreamSettings&) {
  StreamEvent out;
  const std::string event = text_at(doc, "event");
  const std::string channel = text_at(doc, "channel");
  if (event == "subscribe") {
    const Json& error = member(doc, "error");
    if (error.is_null()) {
      out.subscribed = true;
    } else {
      const std::string words = text_at(error, "message");
      out.refused = words.empty() ? channel + " refused" : words;
    }
    return out;
  }
  if (event != "update") return out;
  const Json& result = member(doc, "result");
  if (channel == "spot.orders" && result.is_array()) {
    for (const Json& row : result) {
      try {
        out.orders.push_back({gt::parse_order(row), true});
      } catch (const ClientError&) {
        // A row without an order id or with a corrupt number: the others still count.
      }
    }
  } else if (channel == "spot.balances" && result.is_array()) {
    for (const Json& row : result) {
      const std::string currency = text_at(row, "currency");
      const auto available = number_at(row, "available");
      const auto total = number_at(row, "total");
      if (currency.empty() || !available || !total) continue;
      out.balances[currency] = BalanceEntry{*available, *total - *available, *total};
    }
  } else if (channel == "spot.tickers" && result.is_object()) {
    const std::string pair = text_at(result, "currency_pair");
    if (!pair.empty()) out.tickers.push_back(Ticker{gt::symbol_of(pair), number_at(result, "last")});
  }
  return out;
}

class GateStream final : public StreamBase {
 public:
  explicit GateStream(StreamSettings settings) : StreamBase("gate", std::move(settings), read_message) {}

  StreamEndpoint private_endpoint(const Credentials& credentials, std::int64_t now_ms,
                                  const std::optional<HttpResponse>&) const override {
    StreamEndpoint ep;
    ep.url = address(settings(), kLive, kTest, "Gate");
    ep.on_open.push_back(text_of(subscription("spot.orders", Json::array({"!all"}), now_ms, &credentials)));
    ep.on_open.push_back(text_of(subscription("spot.balances", nullptr, now_ms, &credentials)));
    ep.keep_alive = keep_alive();
    return ep;
  }

  std::optional<StreamEndpoint> ticker_endpoint(const std::vector<std::string>& symbols,
                                                std::int64_t now_ms) const override {
    if (symbols.empty()) return std::nullopt;
    StreamEndpoint ep;
    ep.url = address(settings(), kLive, kTest, "Gate");
    ep.on_open.push_back(text_of(subscription("spot.tickers", symbols, now_ms, nullptr)));
    ep.keep_alive = keep_alive();
    return ep;
  }
};

}  // namespace

std::unique_ptr<StreamProtocol> make_gate_stream(StreamSettings settings) {
  return std::make_unique<GateStream>(std::move(settings));
}

}  // namespace zenvor::stream
