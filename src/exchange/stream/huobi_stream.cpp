// Huobi spot: the v2 private stream (plain text): a signed "auth" request, then the order and
// account topics; and the market feed's tickers (gzip-packed frames). Order pushes report the
// order's state and filled amount but not its cost or fee, so a filled one is read back through REST.
#include <string>
#include <string_view>
#include <utility>

#include "exchange/client/client_error.hpp"
#include "exchange/connectors/common/json_read.hpp"
#include "exchange/connectors/huobi/huobi_parse.hpp"
#include "exchange/connectors/huobi/huobi_requests.hpp"
#include "exchange/stream/stream_parts.hpp"

namespace zenvor::stream {
namespace {

namespace hb = connectors::huobi;
using connectors::int_at;
using connectors::member;
using connectors::number_at;
using connectors::number_or;
using connectors::text_at;

constexpr const char* kLive = "wss://api.huobi.pro/ws/v2";
constexpr const char* kMarketLive = "wss://api.huobi.pro/ws";
constexpr const char* kHost = "api.huobi.pro";
constexpr const char* kPath = "/ws/v2";

// The server pings every 20 s in text and closes a connection that leaves its pings unanswered.
KeepAlive keep_alive() {
  return {std::chrono::seconds(20), "", std::chrono::seconds(60)};
}

std::string upper(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

bool accepted(const Json& doc) {
  return connectors::read_int(member(doc, "code")) == 200;
}

std::string words_of(const Json& doc) {
  const std::string words = text_at(doc, "message");
  return words.empty() ? "code " + text_at(doc, "code") : words;
}

OrderUpdate order_of(const Json& d, const StreamSettings& settings) {
  OrderUpdate u;
  Order& o = u.order;
  o.id = text_at(d, "orderId");
  o.client_order_id = text_at(d, "clientOrderId");
  o.symbol = unified(settings, text_at(d, "symbol"));
  const hb::SideAndType words = hb::side_and_type_of(text_at(d, "type"));
  o.set_side(words.side);
  o.set_type(words.type);
  o.status = hb::status_of(text_at(d, "orderStatus"));
  o.filled = number_or(d, "execAmt", 0.0);
  // A buy-market is sized by the quote amount to spend (orderValue); its base amount is its fill.
  o.amount =
      number_or(d, "orderSize", o.type == OrderType::market && o.side == OrderSide::buy ? o.filled : 0.0);
  o.price = number_or(d, "orderPrice", number_or(d, "tradePrice", 0.0));
  o.timestamp_ms = int_at(d, "orderCreateTime").value_or(0);
  // Nothing here tells what the fills cost or were charged.
  u.complete = o.filled == 0.0 && o.amount > 0.0;
  return u;
}

// The market feed: {"ping": n} answered {"pong": n}, {"subbed"} or {"status":"error"} answers, and
// {"ch":"market.<symbol>.ticker","tick":{...}} pushes.
StreamEvent read_market(const Json& doc, const StreamSettings& settings) {
  StreamEvent out;
  if (doc.contains("ping")) {
    out.replies.push_back(text_of({{"pong", member(doc, "ping")}}));
  } else if (doc.contains("subbed")) {
    out.subscribed = true;
  } else if (text_at(doc, "status") == "error") {
    const std::string words = text_at(doc, "err-msg");
    out.refused = words.empty() ? text_at(doc, "err-code") : words;
  } else {
    const std::string channel = text_at(doc, "ch");
    constexpr std::string_view kPrefix = "market.";
    constexpr std::string_view kSuffix = ".ticker";
    if (channel.size() > kPrefix.size() + kSuffix.size() && channel.rfind(kPrefix, 0) == 0 &&
        channel.compare(channel.size() - kSuffix.size(), kSuffix.size(), kSuffix) == 0) {
      const std::string id = channel.substr(kPrefix.size(), channel.size() - kPrefix.size() - kSuffix.size());
      const Json& tick = member(doc, "tick");
      auto last = number_at(tick, "lastPrice");
      if (!last) last = number_at(tick, "close");
      out.tickers.push_back(Ticker{unified(settings, id), last});
    }
  }
  return out;
}

StreamEvent read_message(const Json& doc, const StreamSettings& settings) {
  if (!doc.contains("action")) return read_market(doc, settings);
  StreamEvent out;
  const std::string action = text_at(doc, "action");
  const std::string channel = text_at(doc, "ch");
  if (action == "ping") {
    out.replies.push_back(
        text_of({{"action", "pong"}, {"data", {{"ts", member(member(doc, "data"), "ts")}}}}));
  } else if (action == "req" && channel == "auth") {
    // The topics may be asked for only once the log-in is confirmed.
    if (accepted(doc)) {
      out.replies.push_back(text_of({{"action", "sub"}, {"ch", "orders#*"}}));
      out.replies.push_back(text_of({{"action", "sub"}, {"ch", "accounts.update#1"}}));
    } else {
      out.refused = words_of(doc);
    }
  } else if (action == "sub") {
    if (accepted(doc)) {
      out.subscribed = true;
    } else {
      out.refused = words_of(doc);
    }
  } else if (action == "push") {
    const Json& data = member(doc, "data");
    if (channel.rfind("orders#", 0) == 0) {
      if (!text_at(data, "orderId").empty()) out.orders.push_back(order_of(data, settings));
    } else if (channel.rfind("accounts.update", 0) == 0) {
      // The spot account's funds only (`trade`); margin and loan rows are not the bots'.
      const std::string account = text_at(data, "accountType");
      const std::string currency = upper(text_at(data, "currency"));
      if (!currency.empty() && (account.empty() || account == "trade")) {
        BalanceEntry entry;
        entry.total = number_at(data, "balance");
        entry.free = number_at(data, "available");
        if (entry.total && entry.free) entry.used = *entry.total - *entry.free;
        if (entry.total || entry.free) out.balances[currency] = entry;
      }
    }
  }
  return out;
}

class HuobiStream final : public StreamBase {
 public:
  explicit HuobiStream(StreamSettings settings) : StreamBase("huobi", std::move(settings), read_message) {}

  StreamEndpoint private_endpoint(const Credentials& credentials, std::int64_t now_ms,
                                  const std::optional<HttpResponse>&) const override {
    StreamEndpoint ep;
    ep.url = address(settings(), kLive, "", "Huobi");
    // Signature version 2.1: the REST scheme over GET, the live host and the stream's path.
    const std::string timestamp = hb::utc_timestamp(now_ms);
    const hb::Query query = {{"accessKey", credentials.api_key},
                             {"signatureMethod", "HmacSHA256"},
                             {"signatureVersion", "2.1"},
                             {"timestamp", timestamp}};
    const std::string signature = hb::sign(credentials.secret, "GET", kHost, kPath, hb::encode_query(query));
    ep.on_open.push_back(text_of({{"action", "req"},
                                  {"ch", "auth"},
                                  {"params",
                                   {{"authType", "api"},
                                    {"accessKey", credentials.api_key},
                                    {"signatureMethod", "HmacSHA256"},
                                    {"signatureVersion", "2.1"},
                                    {"timestamp", timestamp},
                                    {"signature", signature}}}}));
    ep.keep_alive = keep_alive();
    return ep;
  }

  std::optional<StreamEndpoint> ticker_endpoint(const std::vector<std::string>& symbols,
                                                std::int64_t) const override {
    if (symbols.empty()) return std::nullopt;
    StreamEndpoint ep;
    ep.url = address(settings(), kMarketLive, "", "Huobi");
    for (const auto& symbol : symbols) {
      ep.on_open.push_back(text_of({{"sub", "market." + symbol + ".ticker"}, {"id", "zenvor-" + symbol}}));
    }
    // The server pings in (packed) text every 5 s; its pings answered are the keep-alive.
    ep.keep_alive = keep_alive();
    ep.gzip_frames = true;
    return ep;
  }
};

}  // namespace

std::unique_ptr<StreamProtocol> make_huobi_stream(StreamSettings settings) {
  return std::make_unique<HuobiStream>(std::move(settings));
}

}  // namespace zenvor::stream
