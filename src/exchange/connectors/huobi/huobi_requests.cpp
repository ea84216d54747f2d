#include "exchange/connectors/huobi/huobi_requests.hpp"

#include <algorithm>
#include <cctype>
#include <ctime>

#include <nlohmann/json.hpp>

#include "exchange/client/crypto.hpp"
#include "exchange/client/url.hpp"

namespace zenvor::connectors::huobi {
std::string utc_timestamp(std::int64_t now_ms) {
  const std::time_t seconds = static_cast<std::time_t>(now_ms / 1000);
  std::tm tm{};
  gmtime_r(&seconds, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S", &tm);
  return buf;
}

std::string encode_query(const Query& query) {
  return url::query(url::Params(query.begin(), query.end()));
}

std::string host_of(const std::string& base_url) {
  std::string host = base_url;
  if (const auto scheme = host.find("://"); scheme != std::string::npos) host.erase(0, scheme + 3);
  if (const auto slash = host.find('/'); slash != std::string::npos) host.resize(slash);
  std::transform(host.begin(), host.end(), host.begin(), [](unsigned char c) { return std::tolower(c); });
  return host;
}

std::string sign(const std::string& secret, const std::string& method, const std::string& host,
                 const std::string& path, const std::string& sorted_query) {
  return crypto::base64(
      crypto::hmac_sha256(secret, method + "\n" + host + "\n" + path + "\n" + sorted_query));
}

HttpRequest public_request(const Api& api, const std::string& path, const Query& query) {
  HttpRequest request;
  request.method = "GET";
  request.url = api.base_url + path;
  if (!query.empty()) request.url += "?" + encode_query(query);
  request.headers = {{"Accept", "application/json"}};
  return request;
}

HttpRequest private_request(const Api& api, const std::string& method, const std::string& path, Query query,
                            const std::string& body, std::int64_t now_ms) {
  query["AccessKeyId"] = api.credentials.api_key;
  query["SignatureMethod"] = "HmacSHA256";
  query["SignatureVersion"] = "2";
  query["Timestamp"] = utc_timestamp(now_ms);
  const std::string sorted = encode_query(query);
  const std::string signature = sign(api.credentials.secret, method, host_of(api.base_url), path, sorted);
  HttpRequest request;
  request.method = method;
  request.url = api.base_url + path + "?" + sorted + "&Signature=" + url::encode(signature);
  request.body = body;
  request.headers = {{"Accept", "application/json"}};
  if (method == "POST") request.headers.emplace_back("Content-Type", "application/json");
  return request;
}

HttpRequest build_time(const Api& api) {
  return public_request(api, "/v1/common/timestamp");
}

HttpRequest build_markets(const Api& api) {
  return public_request(api, "/v1/settings/common/market-symbols");
}

HttpRequest build_tickers(const Api& api) {
  return public_request(api, "/market/tickers");
}

HttpRequest build_accounts(const Api& api, std::int64_t now_ms) {
  return private_request(api, "GET", "/v1/account/accounts", {}, "", now_ms);
}

HttpRequest build_balance(const Api& api, const std::string& account_id, std::int64_t now_ms) {
  return private_request(api, "GET", "/v1/account/accounts/" + url::encode(account_id) + "/balance", {}, "",
                         now_ms);
}

HttpRequest build_open_orders(const Api& api, const std::string& account_id, const std::string& symbol,
                              std::int64_t now_ms) {
  return private_request(api, "GET", "/v1/order/openOrders",
                         {{"account-id", account_id}, {"symbol", symbol}, {"size", "500"}}, "", now_ms);
}

HttpRequest build_all_open_orders(const Api& api, const std::string& account_id, const std::string& from,
                                  int size, std::int64_t now_ms) {
  Query query{{"account-id", account_id}, {"size", std::to_string(size)}};
  if (!from.empty()) {
    query["from"] = from;
    query["direct"] = "next";
  }
  return private_request(api, "GET", "/v1/order/openOrders", std::move(query), "", now_ms);
}

HttpRequest build_order_history(const Api& api, const std::string& symbol, const std::string& states,
                                std::int64_t start_ms, std::int64_t end_ms, int size, std::int64_t now_ms) {
  return private_request(api, "GET", "/v1/order/orders",
                         {{"symbol", symbol},
                          {"states", states},
                          {"start-time", std::to_string(start_ms)},
                          {"end-time", std::to_string(end_ms)},
                          {"size", std::to_string(size)}},
                         "", now_ms);
}

HttpRequest build_order(const Api& api, const std::string& id, std::int64_t now_ms) {
  return private_request(api, "GET", "/v1/order/orders/" + url::encode(id), {}, "", now_ms);
}

HttpRequest build_order_by_client_id(const Api& api, const std::string& client_order_id,
                                     std::int64_t now_ms) {
  return private_request(api, "GET", "/v1/order/orders/getClientOrder", {{"clientOrderId", client_order_id}},
                         "", now_ms);
}

HttpRequest build_cancel_order(const Api& api, const std::string& id, std::int64_t now_ms) {
  return private_request(api, "POST", "/v1/order/orders/" + url::encode(id) + "/submitcancel", {}, "",
                         now_ms);
}

HttpRequest build_create_order(const Api& api, const NewOrder& order, std::int64_t now_ms) {
  nlohmann::ordered_json body;
  body["account-id"] = order.account_id;
  body["symbol"] = order.symbol;
  body["type"] = order.type;
  if (!order.client_order_id.empty()) body["client-order-id"] = order.client_order_id;
  body["amount"] = order.amount;
  if (!order.price.empty()) body["price"] = order.price;
  return private_request(api, "POST", "/v1/order/orders/place", {}, body.dump(), now_ms);
}

HttpRequest build_candles(const Api& api, const std::string& symbol, const std::string& period, int size) {
  return public_request(api, "/market/history/kline",
                        {{"period", period}, {"size", std::to_string(size)}, {"symbol", symbol}});
}

}  // namespace zenvor::connectors::huobi
