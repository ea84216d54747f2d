#include "exchange/connectors/binance/binance_requests.hpp"

#include <nlohmann/json.hpp>

#include "exchange/client/crypto.hpp"
#include "exchange/client/url.hpp"
#include "exchange/connectors/common/order_tools.hpp"

namespace zenvor::connectors::binance {
namespace {

HttpRequest public_get(const Endpoint& ep, const std::string& path, const url::Params& params = {}) {
  HttpRequest r;
  r.method = "GET";
  r.url = ep.base_url + path;
  if (!params.empty()) r.url += "?" + url::query(params);
  return r;
}

// Parameters go in the query for GET and DELETE and in a form body for POST, as the docs show;
// the signature covers exactly that text and comes last.
HttpRequest signed_request(const Endpoint& ep, const std::string& method, const std::string& path,
                           url::Params params, std::int64_t now_ms) {
  params.emplace_back("recvWindow", std::to_string(kRecvWindowMs));
  params.emplace_back("timestamp", std::to_string(now_ms));
  std::string payload = url::query(params);
  payload += "&signature=" + sign(ep.credentials.secret, payload);
  HttpRequest r;
  r.method = method;
  r.url = ep.base_url + path;
  r.headers.emplace_back("X-MBX-APIKEY", ep.credentials.api_key);
  if (method == "POST") {
    r.headers.emplace_back("Content-Type", "application/x-www-form-urlencoded");
    r.body = std::move(payload);
  } else {
    r.url += "?" + payload;
  }
  return r;
}

bool id_char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == ':' ||
         c == '/' || c == '_' || c == '-';
}

}  // namespace

std::string market_id(const std::string& symbol) {
  const Pair p = split_symbol(symbol);
  return p.base + p.quote;
}

std::string sign(std::string_view secret, std::string_view payload) {
  return crypto::to_hex(crypto::hmac_sha256(secret, payload));
}

std::optional<std::string> interval_of(const std::string& timeframe) {
  if (!timeframe_ms(timeframe)) return std::nullopt;
  return timeframe;
}

std::string client_order_id(std::string_view id) {
  return client_id_for(id, 36, &id_char);
}

HttpRequest server_time(const Endpoint& ep) {
  return public_get(ep, "/api/v3/time");
}

HttpRequest exchange_info(const Endpoint& ep) {
  // Only what can be traded on the spot book; delisted pairs would only enlarge the answer.
  return public_get(ep, "/api/v3/exchangeInfo", {{"permissions", "SPOT"}});
}

HttpRequest ticker_prices(const Endpoint& ep, const std::vector<std::string>& market_ids) {
  // symbols=["BTCUSDT","ETHUSDT"]: a JSON array without spaces, percent-encoded.
  return public_get(ep, "/api/v3/ticker/price", {{"symbols", nlohmann::json(market_ids).dump()}});
}

HttpRequest account(const Endpoint& ep, std::int64_t now_ms) {
  return signed_request(ep, "GET", "/api/v3/account", {{"omitZeroBalances", "true"}}, now_ms);
}

HttpRequest open_orders(const Endpoint& ep, const std::string& market_id, std::int64_t now_ms) {
  url::Params p;
  if (!market_id.empty()) p.emplace_back("symbol", market_id);
  return signed_request(ep, "GET", "/api/v3/openOrders", std::move(p), now_ms);
}

HttpRequest all_orders(const Endpoint& ep, const std::string& market_id, std::optional<std::int64_t> start_ms,
                       std::optional<std::int64_t> end_ms, int limit, std::int64_t now_ms) {
  url::Params p{{"symbol", market_id}};
  if (start_ms) p.emplace_back("startTime", std::to_string(*start_ms));
  if (end_ms) p.emplace_back("endTime", std::to_string(*end_ms));
  p.emplace_back("limit", std::to_string(limit));
  return signed_request(ep, "GET", "/api/v3/allOrders", std::move(p), now_ms);
}

HttpRequest query_order(const Endpoint& ep, const std::string& market_id, const std::string& order_id,
                        std::int64_t now_ms) {
  return signed_request(ep, "GET", "/api/v3/order", {{"symbol", market_id}, {"orderId", order_id}}, now_ms);
}

HttpRequest order_trades(const Endpoint& ep, const std::string& market_id, const std::string& order_id,
                         std::int64_t now_ms) {
  return signed_request(ep, "GET", "/api/v3/myTrades",
                        {{"symbol", market_id}, {"orderId", order_id}, {"limit", "1000"}}, now_ms);
}

HttpRequest query_order_by_client_id(const Endpoint& ep, const std::string& market_id,
                                     const std::string& client_order_id, std::int64_t now_ms) {
  return signed_request(ep, "GET", "/api/v3/order",
                        {{"symbol", market_id}, {"origClientOrderId", client_order_id}}, now_ms);
}

HttpRequest create_order(const Endpoint& ep, const OrderRequest& order, std::int64_t now_ms) {
  const bool limit = order.type == "limit";
  url::Params p{{"symbol", market_id(order.symbol)},
                {"side", order.side == "buy" ? "BUY" : "SELL"},
                {"type", limit ? "LIMIT" : "MARKET"}};
  if (limit) p.emplace_back("timeInForce", "GTC");
  // A market buy too takes the base amount (quantity), never a quote sum.
  p.emplace_back("quantity", wire_number(order.amount));
  if (limit && order.price) p.emplace_back("price", wire_number(*order.price));
  if (const std::string id = client_order_id(order.client_order_id); !id.empty()) {
    p.emplace_back("newClientOrderId", id);
  }
  p.emplace_back("newOrderRespType", "FULL");  // the fills carry the fee
  return signed_request(ep, "POST", "/api/v3/order", std::move(p), now_ms);
}

HttpRequest cancel_order(const Endpoint& ep, const std::string& market_id, const std::string& order_id,
                         std::int64_t now_ms) {
  return signed_request(ep, "DELETE", "/api/v3/order", {{"symbol", market_id}, {"orderId", order_id}},
                        now_ms);
}

HttpRequest klines(const Endpoint& ep, const std::string& market_id, const std::string& interval,
                   std::optional<std::int64_t> start_ms, int limit) {
  url::Params p{{"symbol", market_id}, {"interval", interval}};
  if (start_ms) p.emplace_back("startTime", std::to_string(*start_ms));
  p.emplace_back("limit", std::to_string(limit));
  return public_get(ep, "/api/v3/klines", p);
}

}  // namespace zenvor::connectors::binance
