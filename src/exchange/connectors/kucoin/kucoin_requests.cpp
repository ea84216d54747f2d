#include "exchange/connectors/kucoin/kucoin_requests.hpp"

#include <cctype>

#include <nlohmann/json.hpp>

#include "exchange/client/crypto.hpp"
#include "exchange/client/url.hpp"

namespace zenvor::connectors::kucoin {
namespace {

// The query as KuCoin signs it: as given, not encoded.
std::string plain_query(const Query& query) {
  std::string out;
  for (const auto& [key, value] : query) {
    if (!out.empty()) out += "&";
    out += key + "=" + value;
  }
  return out;
}

std::string with_query(const std::string& path, const std::string& query) {
  return query.empty() ? path : path + "?" + query;
}

}  // namespace

std::string sign(const std::string& secret, const std::string& timestamp_ms, const std::string& method,
                 const std::string& endpoint, const std::string& body) {
  return crypto::base64(crypto::hmac_sha256(secret, timestamp_ms + method + endpoint + body));
}

std::string encrypted_passphrase(const std::string& secret, const std::string& passphrase) {
  return crypto::base64(crypto::hmac_sha256(secret, passphrase));
}

HttpRequest public_request(const Api& api, const std::string& path, const Query& query) {
  HttpRequest request;
  request.method = "GET";
  request.url = api.base_url + with_query(path, url::query(query));
  request.headers = {{"Accept", "application/json"}};
  return request;
}

HttpRequest private_request(const Api& api, const std::string& method, const std::string& path,
                            const Query& query, const std::string& body, std::int64_t now_ms) {
  const std::string timestamp = std::to_string(now_ms);
  HttpRequest request;
  request.method = method;
  request.url = api.base_url + with_query(path, url::query(query));
  request.body = body;
  request.headers = {
      {"Accept", "application/json"},
      {"Content-Type", "application/json"},
      {"KC-API-KEY", api.credentials.api_key},
      {"KC-API-SIGN",
       sign(api.credentials.secret, timestamp, method, with_query(path, plain_query(query)), body)},
      {"KC-API-TIMESTAMP", timestamp},
      {"KC-API-PASSPHRASE", encrypted_passphrase(api.credentials.secret, api.credentials.password)},
      {"KC-API-KEY-VERSION", api.key_version},
  };
  return request;
}

HttpRequest build_time(const Api& api) {
  return public_request(api, "/api/v1/timestamp");
}

HttpRequest build_markets(const Api& api) {
  return public_request(api, "/api/v2/symbols");
}

HttpRequest build_tickers(const Api& api) {
  return public_request(api, "/api/v1/market/allTickers");
}

HttpRequest build_hf_opened(const Api& api, std::int64_t now_ms) {
  return private_request(api, "GET", "/api/v1/hf/accounts/opened", {}, "", now_ms);
}

HttpRequest build_balance(const Api& api, std::int64_t now_ms) {
  return private_request(api, "GET", "/api/v1/accounts", {{"type", "trade"}}, "", now_ms);
}

HttpRequest build_open_orders(const Api& api, bool hf, const std::string& symbol, int page,
                              std::int64_t now_ms) {
  if (hf) return private_request(api, "GET", "/api/v1/hf/orders/active", {{"symbol", symbol}}, "", now_ms);
  Query query{{"status", "active"}};
  if (!symbol.empty()) query.emplace_back("symbol", symbol);
  query.emplace_back("tradeType", "TRADE");
  query.emplace_back("currentPage", std::to_string(page));
  query.emplace_back("pageSize", "500");
  return private_request(api, "GET", "/api/v1/orders", query, "", now_ms);
}

HttpRequest build_hf_active_symbols(const Api& api, std::int64_t now_ms) {
  return private_request(api, "GET", "/api/v1/hf/orders/active/symbols", {}, "", now_ms);
}

HttpRequest build_done_orders(const Api& api, bool hf, const std::string& symbol, std::int64_t start_ms,
                              std::int64_t end_ms, int page, const std::string& last_id,
                              std::int64_t now_ms) {
  if (hf) {
    Query query{{"symbol", symbol},
                {"startAt", std::to_string(start_ms)},
                {"endAt", std::to_string(end_ms)},
                {"limit", "100"}};
    if (!last_id.empty()) query.emplace_back("lastId", last_id);
    return private_request(api, "GET", "/api/v1/hf/orders/done", query, "", now_ms);
  }
  return private_request(api, "GET", "/api/v1/orders",
                         {{"status", "done"},
                          {"symbol", symbol},
                          {"tradeType", "TRADE"},
                          {"startAt", std::to_string(start_ms)},
                          {"endAt", std::to_string(end_ms)},
                          {"currentPage", std::to_string(page)},
                          {"pageSize", "500"}},
                         "", now_ms);
}

HttpRequest build_order(const Api& api, bool hf, const std::string& id, const std::string& symbol,
                        std::int64_t now_ms) {
  if (hf)
    return private_request(api, "GET", "/api/v1/hf/orders/" + url::encode(id), {{"symbol", symbol}}, "",
                           now_ms);
  return private_request(api, "GET", "/api/v1/orders/" + url::encode(id), {}, "", now_ms);
}

HttpRequest build_order_by_client_oid(const Api& api, bool hf, const std::string& client_oid,
                                      const std::string& symbol, std::int64_t now_ms) {
  if (hf) {
    return private_request(api, "GET", "/api/v1/hf/orders/client-order/" + url::encode(client_oid),
                           {{"symbol", symbol}}, "", now_ms);
  }
  return private_request(api, "GET", "/api/v1/order/client-order/" + url::encode(client_oid), {}, "", now_ms);
}

HttpRequest build_cancel_order(const Api& api, bool hf, const std::string& id, const std::string& symbol,
                               std::int64_t now_ms) {
  if (hf) {
    return private_request(api, "DELETE", "/api/v1/hf/orders/" + url::encode(id), {{"symbol", symbol}}, "",
                           now_ms);
  }
  return private_request(api, "DELETE", "/api/v1/orders/" + url::encode(id), {}, "", now_ms);
}

HttpRequest build_create_order(const Api& api, bool hf, const NewOrder& order, std::int64_t now_ms) {
  nlohmann::ordered_json body;
  body["clientOid"] = order.client_oid;
  body["side"] = order.side;
  body["symbol"] = order.symbol;
  body["type"] = order.type;
  if (!order.price.empty()) body["price"] = order.price;
  if (!order.size.empty()) {
    body["size"] = order.size;
  } else if (!order.funds.empty()) {
    body["funds"] = order.funds;
  }
  return private_request(api, "POST", hf ? "/api/v1/hf/orders" : "/api/v1/orders", {}, body.dump(), now_ms);
}

HttpRequest build_candles(const Api& api, const std::string& symbol, const std::string& type,
                          std::int64_t start_s, std::int64_t end_s) {
  return public_request(api, "/api/v1/market/candles",
                        {{"type", type},
                         {"symbol", symbol},
                         {"startAt", std::to_string(start_s)},
                         {"endAt", std::to_string(end_s)}});
}

}  // namespace zenvor::connectors::kucoin
