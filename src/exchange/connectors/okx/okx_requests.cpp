#include "exchange/connectors/okx/okx_requests.hpp"

#include <chrono>
#include <cstdio>

#include <nlohmann/json.hpp>

#include "exchange/client/crypto.hpp"
#include "exchange/client/url.hpp"
#include "exchange/connectors/common/order_tools.hpp"

namespace zenvor::connectors::okx {
namespace {

HttpRequest make(const Endpoint& ep, const std::string& method, const std::string& path,
                 const url::Params& params, std::string body, std::optional<std::int64_t> signed_at_ms) {
  const std::string request_path = params.empty() ? path : path + "?" + url::query(params);
  HttpRequest r;
  r.method = method;
  r.url = ep.base_url + request_path;
  if (method == "POST") r.headers.emplace_back("Content-Type", "application/json");
  if (signed_at_ms) {
    const std::string ts = iso_timestamp(*signed_at_ms);
    r.headers.emplace_back("OK-ACCESS-KEY", ep.credentials.api_key);
    r.headers.emplace_back("OK-ACCESS-SIGN", sign(ep.credentials.secret, ts, method, request_path, body));
    r.headers.emplace_back("OK-ACCESS-TIMESTAMP", ts);
    r.headers.emplace_back("OK-ACCESS-PASSPHRASE", ep.credentials.password);
  }
  if (ep.testnet) r.headers.emplace_back("x-simulated-trading", "1");
  r.body = std::move(body);
  return r;
}

bool alnum(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

}  // namespace

std::string inst_id(const std::string& symbol) {
  const Pair p = split_symbol(symbol);
  return p.base + "-" + p.quote;
}

std::string symbol_of(const std::string& id) {
  const auto dash = id.find('-');
  if (dash == std::string::npos) return id;
  const auto second = id.find('-', dash + 1);
  return id.substr(0, dash) + "/" +
         id.substr(dash + 1, second == std::string::npos ? std::string::npos : second - dash - 1);
}

std::string iso_timestamp(std::int64_t ms) {
  using namespace std::chrono;
  const sys_time<milliseconds> t{milliseconds(ms)};
  const auto day = floor<days>(t);
  const year_month_day ymd{day};
  const hh_mm_ss hms{t - day};
  char out[32];
  std::snprintf(out, sizeof out, "%04d-%02u-%02uT%02d:%02d:%02d.%03dZ", static_cast<int>(ymd.year()),
                static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                static_cast<int>(hms.hours().count()), static_cast<int>(hms.minutes().count()),
                static_cast<int>(hms.seconds().count()), static_cast<int>(hms.subseconds().count()));
  return out;
}

std::string sign(std::string_view secret, std::string_view timestamp, std::string_view method,
                 std::string_view request_path, std::string_view body) {
  std::string prehash;
  prehash.reserve(timestamp.size() + method.size() + request_path.size() + body.size());
  prehash.append(timestamp).append(method).append(request_path).append(body);
  return crypto::base64(crypto::hmac_sha256(secret, prehash));
}

std::optional<std::string> bar_of(const std::string& timeframe) {
  if (timeframe == "15m" || timeframe == "30m") return timeframe;
  if (timeframe == "1h") return "1H";
  if (timeframe == "4h") return "4H";
  return std::nullopt;
}

std::string client_order_id(std::string_view id) {
  return client_id_for(id, 32, &alnum);
}

HttpRequest server_time(const Endpoint& ep) {
  return make(ep, "GET", "/api/v5/public/time", {}, "", std::nullopt);
}

HttpRequest instruments(const Endpoint& ep) {
  return make(ep, "GET", "/api/v5/public/instruments", {{"instType", "SPOT"}}, "", std::nullopt);
}

HttpRequest tickers(const Endpoint& ep) {
  // OKX has no query for a list of instruments: all spot tickers come back and are filtered here.
  return make(ep, "GET", "/api/v5/market/tickers", {{"instType", "SPOT"}}, "", std::nullopt);
}

HttpRequest balance(const Endpoint& ep, std::int64_t now_ms) {
  return make(ep, "GET", "/api/v5/account/balance", {}, "", now_ms);
}

HttpRequest account_config(const Endpoint& ep, std::int64_t now_ms) {
  return make(ep, "GET", "/api/v5/account/config", {}, "", now_ms);
}

HttpRequest orders_pending(const Endpoint& ep, const std::string& inst, const std::string& after,
                           std::int64_t now_ms) {
  url::Params p{{"instType", "SPOT"}};
  if (!inst.empty()) p.emplace_back("instId", inst);
  if (!after.empty()) p.emplace_back("after", after);
  p.emplace_back("limit", std::to_string(kPageLimit));
  return make(ep, "GET", "/api/v5/trade/orders-pending", p, "", now_ms);
}

HttpRequest orders_history(const Endpoint& ep, const std::string& inst, std::optional<std::int64_t> begin_ms,
                           const std::string& after, bool archive, std::int64_t now_ms) {
  // No state filter: filled and cancelled orders both (a cancelled one may carry fills).
  url::Params p{{"instType", "SPOT"}};
  if (!inst.empty()) p.emplace_back("instId", inst);
  if (begin_ms) p.emplace_back("begin", std::to_string(*begin_ms));
  if (!after.empty()) p.emplace_back("after", after);
  p.emplace_back("limit", std::to_string(kPageLimit));
  return make(ep, "GET", archive ? "/api/v5/trade/orders-history-archive" : "/api/v5/trade/orders-history", p,
              "", now_ms);
}

HttpRequest order(const Endpoint& ep, const std::string& inst, const std::string& ord_id,
                  std::int64_t now_ms) {
  return make(ep, "GET", "/api/v5/trade/order", {{"instId", inst}, {"ordId", ord_id}}, "", now_ms);
}

HttpRequest order_by_client_id(const Endpoint& ep, const std::string& inst, const std::string& cl_ord_id,
                               std::int64_t now_ms) {
  return make(ep, "GET", "/api/v5/trade/order", {{"instId", inst}, {"clOrdId", cl_ord_id}}, "", now_ms);
}

HttpRequest place_order(const Endpoint& ep, const OrderRequest& o, std::int64_t now_ms,
                        const std::string& td_mode) {
  nlohmann::ordered_json body;
  body["instId"] = inst_id(o.symbol);
  body["tdMode"] = td_mode;
  body["side"] = o.side;
  body["ordType"] = o.type;
  body["sz"] = wire_number(o.amount);
  if (o.type == "limit" && o.price) body["px"] = wire_number(*o.price);
  // A spot market buy reads sz as quote unless told otherwise; ours is always the base amount.
  if (o.type == "market") body["tgtCcy"] = "base_ccy";
  // Without it OKX shrinks a market order the balance cannot cover and fills the smaller one.
  if (o.type == "market") body["banAmend"] = true;
  if (const std::string id = client_order_id(o.client_order_id); !id.empty()) body["clOrdId"] = id;
  return make(ep, "POST", "/api/v5/trade/order", {}, body.dump(), now_ms);
}

HttpRequest cancel_order(const Endpoint& ep, const std::string& inst, const std::string& ord_id,
                         std::int64_t now_ms) {
  nlohmann::ordered_json body;
  body["instId"] = inst;
  body["ordId"] = ord_id;
  return make(ep, "POST", "/api/v5/trade/cancel-order", {}, body.dump(), now_ms);
}

HttpRequest candles(const Endpoint& ep, const std::string& inst, const std::string& bar,
                    std::optional<std::int64_t> after_ms, int limit, bool history) {
  url::Params p{{"instId", inst}, {"bar", bar}};
  if (after_ms) p.emplace_back("after", std::to_string(*after_ms));
  p.emplace_back("limit", std::to_string(limit));
  return make(ep, "GET", history ? "/api/v5/market/history-candles" : "/api/v5/market/candles", p, "",
              std::nullopt);
}

}  // namespace zenvor::connectors::okx
