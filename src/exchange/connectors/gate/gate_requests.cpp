#include "exchange/connectors/gate/gate_requests.hpp"

#include <cctype>

#include <nlohmann/json.hpp>

#include "exchange/client/client_error.hpp"
#include "exchange/client/crypto.hpp"
#include "exchange/client/url.hpp"
#include "exchange/connectors/common/order_tools.hpp"

namespace zenvor::connectors::gate {
namespace {

std::string url(const Api& api, const std::string& path, const std::string& query) {
  std::string out = api.base_url + kPathPrefix + path;
  if (!query.empty()) out += "?" + query;
  return out;
}

bool allowed_text_char(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.' || c == '-';
}

}  // namespace

std::string sign(const std::string& secret, const std::string& method, const std::string& path,
                 const std::string& query, const std::string& body, const std::string& timestamp_s) {
  const std::string prehash =
      method + "\n" + path + "\n" + query + "\n" + crypto::to_hex(crypto::sha512(body)) + "\n" + timestamp_s;
  return crypto::to_hex(crypto::hmac_sha512(secret, prehash));
}

std::string encode_query(const Query& query) {
  return url::query(url::Params(query.begin(), query.end()));
}

HttpRequest public_request(const Api& api, const std::string& path, const Query& query) {
  HttpRequest request;
  request.method = "GET";
  request.url = url(api, path, encode_query(query));
  request.headers = {{"Accept", "application/json"}};
  return request;
}

HttpRequest private_request(const Api& api, const std::string& method, const std::string& path,
                            const Query& query, const std::string& body, std::int64_t now_ms) {
  const std::string query_text = encode_query(query);
  const std::string timestamp = std::to_string(now_ms / 1000);
  HttpRequest request;
  request.method = method;
  request.url = url(api, path, query_text);
  request.body = body;
  request.headers = {
      {"Accept", "application/json"},
      {"Content-Type", "application/json"},
      {"KEY", api.credentials.api_key},
      {"Timestamp", timestamp},
      {"SIGN", sign(api.credentials.secret, method, kPathPrefix + path, query_text, body, timestamp)},
  };
  return request;
}

HttpRequest build_time(const Api& api) {
  return public_request(api, "/spot/time");
}

HttpRequest build_markets(const Api& api) {
  return public_request(api, "/spot/currency_pairs");
}

HttpRequest build_tickers(const Api& api, const std::string& pair) {
  if (pair.empty()) return public_request(api, "/spot/tickers", {{"timezone", "utc0"}});
  return public_request(api, "/spot/tickers", {{"currency_pair", pair}});
}

HttpRequest build_balance(const Api& api, std::int64_t now_ms) {
  return private_request(api, "GET", "/spot/accounts", {}, "", now_ms);
}

HttpRequest build_account_detail(const Api& api, std::int64_t now_ms) {
  return private_request(api, "GET", "/account/detail", {}, "", now_ms);
}

HttpRequest build_orders(const Api& api, const std::string& pair, const std::string& status, int page,
                         int limit, std::optional<std::int64_t> from_s, std::int64_t now_ms) {
  Query query{{"account", "spot"},
              {"currency_pair", pair},
              {"limit", std::to_string(limit)},
              {"page", std::to_string(page)},
              {"status", status}};
  if (from_s) query["from"] = std::to_string(*from_s);
  return private_request(api, "GET", "/spot/orders", query, "", now_ms);
}

HttpRequest build_all_open_orders(const Api& api, int page, int limit, std::int64_t now_ms) {
  return private_request(
      api, "GET", "/spot/open_orders",
      {{"account", "spot"}, {"limit", std::to_string(limit)}, {"page", std::to_string(page)}}, "", now_ms);
}

HttpRequest build_order(const Api& api, const std::string& id, const std::string& pair, std::int64_t now_ms) {
  return private_request(api, "GET", "/spot/orders/" + url::encode(id),
                         {{"account", "spot"}, {"currency_pair", pair}}, "", now_ms);
}

HttpRequest build_cancel_order(const Api& api, const std::string& id, const std::string& pair,
                               std::int64_t now_ms) {
  return private_request(api, "DELETE", "/spot/orders/" + url::encode(id),
                         {{"account", "spot"}, {"currency_pair", pair}}, "", now_ms);
}

HttpRequest build_create_order(const Api& api, const NewOrder& order, std::int64_t now_ms) {
  nlohmann::ordered_json body;
  body["currency_pair"] = order.pair;
  body["type"] = order.type;
  body["account"] = "spot";
  body["side"] = order.side;
  body["amount"] = order.amount;
  if (!order.price.empty()) body["price"] = order.price;
  // Market orders live only as long as the book can fill them.
  if (order.type == "market") body["time_in_force"] = "ioc";
  if (!order.text.empty()) body["text"] = order.text;
  return private_request(api, "POST", "/spot/orders", {}, body.dump(), now_ms);
}

HttpRequest build_candles(const Api& api, const std::string& pair, const std::string& interval, int limit,
                          std::optional<std::int64_t> from_s) {
  Query query{{"currency_pair", pair}, {"interval", interval}};
  if (from_s) {
    std::int64_t step_s = 3600;
    if (interval == "15m") step_s = 900;
    if (interval == "30m") step_s = 1800;
    if (interval == "4h") step_s = 14400;
    query["from"] = std::to_string(*from_s);
    query["to"] = std::to_string(*from_s + step_s * (limit - 1));
  } else {
    query["limit"] = std::to_string(limit);
  }
  return public_request(api, "/spot/candlesticks", query);
}

std::string client_text(const std::string& client_order_id) {
  const std::string id = client_id_for(client_order_id, 28, [](char c) { return allowed_text_char(c); });
  return id.empty() ? std::string() : "t-" + id;
}

std::string client_id_from_text(const std::string& text) {
  if (text.rfind("t-", 0) == 0) return text.substr(2);
  return text;
}

}  // namespace zenvor::connectors::gate
