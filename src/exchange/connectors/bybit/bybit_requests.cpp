#include "exchange/connectors/bybit/bybit_requests.hpp"

#include <nlohmann/json.hpp>

#include "exchange/client/crypto.hpp"
#include "exchange/connectors/common/order_tools.hpp"

namespace zenvor::connectors::bybit {
namespace {

HttpRequest make(const Endpoint& ep, const std::string& method, const std::string& path,
                 const url::Params& params, std::string body, std::optional<std::int64_t> signed_at_ms) {
  const std::string query = url::query(params);
  HttpRequest r;
  r.method = method;
  r.url = ep.base_url + path + (query.empty() ? "" : "?" + query);
  if (method == "POST") r.headers.emplace_back("Content-Type", "application/json");
  if (signed_at_ms) {
    const std::string ts = std::to_string(*signed_at_ms);
    const std::string window = std::to_string(kRecvWindowMs);
    r.headers.emplace_back("X-BAPI-API-KEY", ep.credentials.api_key);
    r.headers.emplace_back("X-BAPI-TIMESTAMP", ts);
    r.headers.emplace_back("X-BAPI-RECV-WINDOW", window);
    r.headers.emplace_back("X-BAPI-SIGN",
                           sign(ep.credentials.secret, ts, ep.credentials.api_key, window,
                                method == "POST" ? std::string_view(body) : std::string_view(query)));
  }
  r.body = std::move(body);
  return r;
}

}  // namespace

std::string market_id(const std::string& symbol) {
  const Pair p = split_symbol(symbol);
  return p.base + p.quote;
}

std::string sign(std::string_view secret, std::string_view timestamp, std::string_view api_key,
                 std::string_view recv_window, std::string_view payload) {
  std::string prehash;
  prehash.append(timestamp).append(api_key).append(recv_window).append(payload);
  return crypto::to_hex(crypto::hmac_sha256(secret, prehash));
}

std::optional<std::string> interval_of(const std::string& timeframe) {
  const auto ms = timeframe_ms(timeframe);
  if (!ms) return std::nullopt;
  return std::to_string(*ms / 60'000);
}

std::string client_order_id(std::string_view id) {
  return client_id_for(id, 36, &letter_digit_dash_underscore);
}

HttpRequest server_time(const Endpoint& ep) {
  return make(ep, "GET", "/v5/market/time", {}, "", std::nullopt);
}

HttpRequest instruments(const Endpoint& ep) {
  return make(ep, "GET", "/v5/market/instruments-info", {{"category", "spot"}}, "", std::nullopt);
}

HttpRequest tickers(const Endpoint& ep, const std::string& id) {
  url::Params p{{"category", "spot"}};
  if (!id.empty()) p.emplace_back("symbol", id);
  return make(ep, "GET", "/v5/market/tickers", p, "", std::nullopt);
}

HttpRequest wallet_balance(const Endpoint& ep, std::int64_t now_ms) {
  return make(ep, "GET", "/v5/account/wallet-balance", {{"accountType", "UNIFIED"}}, "", now_ms);
}

HttpRequest order_list(const Endpoint& ep, bool history, const url::Params& params, std::int64_t now_ms) {
  url::Params p{{"category", "spot"}};
  p.insert(p.end(), params.begin(), params.end());
  return make(ep, "GET", history ? "/v5/order/history" : "/v5/order/realtime", p, "", now_ms);
}

HttpRequest create_order(const Endpoint& ep, const OrderRequest& o, std::int64_t now_ms) {
  nlohmann::ordered_json body;
  body["category"] = "spot";
  body["symbol"] = market_id(o.symbol);
  body["side"] = o.side == "buy" ? "Buy" : "Sell";
  body["orderType"] = o.type == "limit" ? "Limit" : "Market";
  body["qty"] = wire_number(o.amount);
  if (o.type == "limit") {
    if (o.price) body["price"] = wire_number(*o.price);
    body["timeInForce"] = "GTC";
  } else {
    body["marketUnit"] = "baseCoin";  // a spot market buy reads qty as quote unless told otherwise
  }
  if (const std::string id = client_order_id(o.client_order_id); !id.empty()) body["orderLinkId"] = id;
  return make(ep, "POST", "/v5/order/create", {}, body.dump(), now_ms);
}

HttpRequest cancel_order(const Endpoint& ep, const std::string& id, const std::string& order_id,
                         std::int64_t now_ms) {
  nlohmann::ordered_json body;
  body["category"] = "spot";
  body["symbol"] = id;
  body["orderId"] = order_id;
  return make(ep, "POST", "/v5/order/cancel", {}, body.dump(), now_ms);
}

HttpRequest kline(const Endpoint& ep, const std::string& id, const std::string& interval,
                  std::optional<std::int64_t> start_ms, int limit) {
  url::Params p{{"category", "spot"}, {"symbol", id}, {"interval", interval}};
  if (start_ms) p.emplace_back("start", std::to_string(*start_ms));
  p.emplace_back("limit", std::to_string(limit));
  return make(ep, "GET", "/v5/market/kline", p, "", std::nullopt);
}

}  // namespace zenvor::connectors::bybit
