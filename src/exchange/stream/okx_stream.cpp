// OKX v5: the private stream (a signed log-in, then the spot orders and account channels) and the
// public tickers channel. Order pushes carry the same fields as the REST order, fee included.
#include <string>
#include <utility>

#include "exchange/client/client_error.hpp"
#include "exchange/connectors/common/json_read.hpp"
#include "exchange/connectors/okx/okx_parse.hpp"
#include "exchange/connectors/okx/okx_requests.hpp"
#include "exchange/stream/stream_parts.hpp"

namespace zenvor::stream {
namespace {

namespace ok = connectors::okx;
using connectors::member;
using connectors::text_at;

constexpr const char* kPrivateLive = "wss://ws.okx.com:8443/ws/v5/private";
constexpr const char* kPrivateDemo = "wss://wspap.okx.com:8443/ws/v5/private";
constexpr const char* kPublicLive = "wss://ws.okx.com:8443/ws/v5/public";
constexpr const char* kPublicDemo = "wss://wspap.okx.com:8443/ws/v5/public";

// OKX ends a connection that carries nothing for 30 s; a text "ping" is answered "pong".
KeepAlive keep_alive() {
  return {std::chrono::seconds(20), "ping", std::chrono::seconds(45)};
}

std::string subscription() {
  return text_of(
      {{"op", "subscribe"},
       {"args", Json::array({{{"channel", "orders"}, {"instType", "SPOT"}}, {{"channel", "account"}}})}});
}

std::string words_of(const Json& doc) {
  const std::string msg = text_at(doc, "msg");
  const std::string code = text_at(doc, "code");
  return msg.empty() ? "code " + code : msg + (code.empty() ? "" : " (" + code + ")");
}

// The rows of a push as the REST parsers read them: {"code":"0","data":[...]}.
Json as_answer(const Json& data) {
  return Json{{"code", "0"}, {"data", data}};
}

StreamEvent read_message(const Json& doc, const StreamSettings&) {
  StreamEvent out;
  const std::string event = text_at(doc, "event");
  if (event == "login") {
    // Channels of the private stream may be asked for only once the log-in is confirmed.
    if (text_at(doc, "code") == "0") {
      out.replies.push_back(subscription());
    } else {
      out.refused = words_of(doc);
    }
    return out;
  }
  if (event == "subscribe") {
    out.subscribed = true;
    return out;
  }
  if (event == "error") {
    out.refused = words_of(doc);
    return out;
  }
  const Json& data = member(doc, "data");
  if (!data.is_array()) return out;
  const std::string channel = text_at(member(doc, "arg"), "channel");
  if (channel == "orders") {
    for (const Json& row : data) {
      try {
        out.orders.push_back({ok::parse_order(row), true});
      } catch (const ClientError&) {
        // A row without an order id or with a corrupt number: the others still count.
      }
    }
  } else if (channel == "account") {
    out.balances = ok::parse_balance(as_answer(data));
  } else if (channel == "tickers") {
    for (auto& [symbol, ticker] : ok::parse_tickers(as_answer(data))) out.tickers.push_back(ticker);
  }
  return out;
}

class OkxStream final : public StreamBase {
 public:
  explicit OkxStream(StreamSettings settings) : StreamBase("okx", std::move(settings), read_message) {}

  StreamEndpoint private_endpoint(const Credentials& credentials, std::int64_t now_ms,
                                  const std::optional<HttpResponse>&) const override {
    StreamEndpoint ep;
    ep.url = address(settings(), kPrivateLive, kPrivateDemo, "OKX");
    // The log-in signs the time in seconds with the path of the account's verification call.
    const std::string timestamp = std::to_string(now_ms / 1000);
    const Json login = {{"op", "login"},
                        {"args", Json::array({{{"apiKey", credentials.api_key},
                                               {"passphrase", credentials.password},
                                               {"timestamp", timestamp},
                                               {"sign", ok::sign(credentials.secret, timestamp, "GET",
                                                                 "/users/self/verify", "")}}})}};
    ep.on_open.push_back(text_of(login));
    ep.keep_alive = keep_alive();
    return ep;
  }

  std::optional<StreamEndpoint> ticker_endpoint(const std::vector<std::string>& symbols,
                                                std::int64_t) const override {
    if (symbols.empty()) return std::nullopt;
    StreamEndpoint ep;
    ep.url = address(settings(), kPublicLive, kPublicDemo, "OKX");
    Json args = Json::array();
    for (const auto& symbol : symbols) args.push_back({{"channel", "tickers"}, {"instId", symbol}});
    ep.on_open.push_back(text_of({{"op", "subscribe"}, {"args", args}}));
    ep.keep_alive = keep_alive();
    return ep;
  }
};

}  // namespace

std::unique_ptr<StreamProtocol> make_okx_stream(StreamSettings settings) {
  return std::make_unique<OkxStream>(std::move(settings));
}

}  // namespace zenvor::stream
