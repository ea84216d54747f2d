// Bybit v5: the private stream (a signed "auth", then the spot order and wallet topics) and the
// public spot tickers. Order pushes carry the REST order's fields.
#include <string>
#include <utility>

#include "exchange/client/client_error.hpp"
#include "exchange/client/crypto.hpp"
#include "exchange/connectors/bybit/bybit_parse.hpp"
#include "exchange/connectors/common/json_read.hpp"
#include "exchange/stream/stream_parts.hpp"

namespace zenvor::stream {
namespace {

namespace bb = connectors::bybit;
using connectors::member;
using connectors::text_at;

constexpr const char* kPrivateLive = "wss://stream.bybit.com/v5/private";
constexpr const char* kPrivateTest = "wss://stream-testnet.bybit.com/v5/private";
constexpr const char* kPublicLive = "wss://stream.bybit.com/v5/public/spot";
constexpr const char* kPublicTest = "wss://stream-testnet.bybit.com/v5/public/spot";
// How long the signed log-in stays valid.
constexpr std::int64_t kAuthValidMs = 10'000;
// Topics one spot subscription may name.
constexpr std::size_t kTopicsPerRequest = 10;

// Bybit asks for {"op":"ping"} every 20 seconds.
KeepAlive keep_alive() {
  return {std::chrono::seconds(20), R"({"op":"ping"})", std::chrono::seconds(60)};
}

bool succeeded(const Json& doc) {
  const Json& success = member(doc, "success");
  return success.is_boolean() && success.get<bool>();
}

std::string words_of(const Json& doc) {
  const std::string words = text_at(doc, "ret_msg");
  return words.empty() ? text_at(doc, "op") + " failed" : words;
}

StreamEvent read_message(const Json& doc, const StreamSettings& settings) {
  StreamEvent out;
  const std::string op = text_at(doc, "op");
  if (op == "auth") {
    // The topics of the private stream may be asked for only once the log-in is confirmed.
    if (succeeded(doc)) {
      out.replies.push_back(
          text_of({{"req_id", "zenvor-subscribe"}, {"op", "subscribe"}, {"args", {"order.spot", "wallet"}}}));
    } else {
      out.refused = words_of(doc);
    }
    return out;
  }
  if (op == "subscribe") {
    if (succeeded(doc)) {
      out.subscribed = true;
    } else {
      out.refused = words_of(doc);
    }
    return out;
  }
  const std::string topic = text_at(doc, "topic");
  const Json& data = member(doc, "data");
  const bb::SymbolOf symbol_of = [&settings](const std::string& id) { return unified(settings, id); };
  if (topic.rfind("order", 0) == 0 && data.is_array()) {
    for (const Json& row : data) {
      const std::string category = text_at(row, "category");
      if (!category.empty() && category != "spot") continue;
      try {
        OrderUpdate u{bb::parse_order(row, symbol_of), true};
        // Spot pushes name the fee's coin, which the REST order leaves to be inferred from the side.
        const std::string coin = text_at(row, "feeCurrency");
        const auto fee = connectors::number_at(row, "cumExecFee");
        if (!coin.empty() && fee && !member(row, "cumFeeDetail").is_object()) u.order.fee = Fee{coin, *fee};
        out.orders.push_back(std::move(u));
      } catch (const ClientError&) {
        // A row without an order id or with a corrupt number: the others still count.
      }
    }
  } else if (topic == "wallet" && data.is_array()) {
    out.balances = bb::parse_balance(Json{{"retCode", 0}, {"result", {{"list", data}}}});
  } else if (topic.rfind("tickers.", 0) == 0 && data.is_object()) {
    const TickerMap tickers =
        bb::parse_tickers(Json{{"retCode", 0}, {"result", {{"list", Json::array({data})}}}}, symbol_of);
    for (const auto& [symbol, ticker] : tickers) out.tickers.push_back(ticker);
  }
  return out;
}

class BybitStream final : public StreamBase {
 public:
  explicit BybitStream(StreamSettings settings) : StreamBase("bybit", std::move(settings), read_message) {}

  StreamEndpoint private_endpoint(const Credentials& credentials, std::int64_t now_ms,
                                  const std::optional<HttpResponse>&) const override {
    StreamEndpoint ep;
    ep.url = address(settings(), kPrivateLive, kPrivateTest, "Bybit");
    const std::int64_t expires = now_ms + kAuthValidMs;
    const std::string signature =
        crypto::to_hex(crypto::hmac_sha256(credentials.secret, "GET/realtime" + std::to_string(expires)));
    ep.on_open.push_back(text_of({{"req_id", "zenvor-auth"},
                                  {"op", "auth"},
                                  {"args", Json::array({credentials.api_key, expires, signature})}}));
    ep.keep_alive = keep_alive();
    return ep;
  }

  std::optional<StreamEndpoint> ticker_endpoint(const std::vector<std::string>& symbols,
                                                std::int64_t) const override {
    if (symbols.empty()) return std::nullopt;
    StreamEndpoint ep;
    ep.url = address(settings(), kPublicLive, kPublicTest, "Bybit");
    for (const auto& group : in_groups(symbols, kTopicsPerRequest)) {
      Json args = Json::array();
      for (const auto& symbol : group) args.push_back("tickers." + symbol);
      ep.on_open.push_back(text_of({{"op", "subscribe"}, {"args", args}}));
    }
    ep.keep_alive = keep_alive();
    return ep;
  }
};

}  // namespace

std::unique_ptr<StreamProtocol> make_bybit_stream(StreamSettings settings) {
  return std::make_unique<BybitStream>(std::move(settings));
}

}  // namespace zenvor::stream
