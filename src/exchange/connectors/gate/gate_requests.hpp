// Gate API v4 spot: building and signing requests. Pure functions; the time is passed in, so a test
// fixes it and compares whole requests, signatures included. Safe from any thread.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "exchange/client/exchange_client.hpp"
#include "exchange/client/http_transport.hpp"

namespace zenvor::connectors::gate {

inline constexpr const char* kLiveUrl = "https://api.gateio.ws";
inline constexpr const char* kTestnetUrl = "https://api-testnet.gateapi.io";
inline constexpr const char* kPathPrefix = "/api/v4";

// Query parameters, sent (and signed) in key order.
using Query = std::map<std::string, std::string>;

// Where requests go and with which keys. `base_url` is scheme and host without the /api/v4 prefix.
struct Api {
  std::string base_url = kLiveUrl;
  Credentials credentials;
};

// Lowercase hex of HMAC-SHA512(secret, METHOD\npath\nquery\nhex(SHA512(body))\ntimestamp).
std::string sign(const std::string& secret, const std::string& method, const std::string& path,
                 const std::string& query, const std::string& body, const std::string& timestamp_s);

std::string encode_query(const Query& query);

// `path` is below the prefix ("/spot/orders"). Public requests carry no key headers.
HttpRequest public_request(const Api& api, const std::string& path, const Query& query = {});
HttpRequest private_request(const Api& api, const std::string& method, const std::string& path,
                            const Query& query, const std::string& body, std::int64_t now_ms);

HttpRequest build_time(const Api& api);
HttpRequest build_markets(const Api& api);
// One pair, or every pair when `pair` is empty.
HttpRequest build_tickers(const Api& api, const std::string& pair);
HttpRequest build_balance(const Api& api, std::int64_t now_ms);
// The key's account: its `key.mode` tells a classic account (1) from a unified one (2).
HttpRequest build_account_detail(const Api& api, std::int64_t now_ms);
// status "open" or "finished"; `from_s` only for finished orders (their finish time).
HttpRequest build_orders(const Api& api, const std::string& pair, const std::string& status, int page,
                         int limit, std::optional<std::int64_t> from_s, std::int64_t now_ms);
// The open orders of every pair: page `page` of `limit` orders of each pair.
HttpRequest build_all_open_orders(const Api& api, int page, int limit, std::int64_t now_ms);
HttpRequest build_order(const Api& api, const std::string& id, const std::string& pair, std::int64_t now_ms);
HttpRequest build_cancel_order(const Api& api, const std::string& id, const std::string& pair,
                               std::int64_t now_ms);

// The order as Gate takes it: `amount` is the base amount, except for market buys where it is the
// quote amount to spend. Texts are already on the market's precision.
struct NewOrder {
  std::string pair;
  std::string type;  // "limit" or "market"
  std::string side;
  std::string amount;
  std::string price;  // empty for market orders
  std::string text;   // "t-..." client order id, empty: none
};
HttpRequest build_create_order(const Api& api, const NewOrder& order, std::int64_t now_ms);

// `from_s` set: the candles from then on (Gate does not take a limit together with a start).
HttpRequest build_candles(const Api& api, const std::string& pair, const std::string& interval, int limit,
                          std::optional<std::int64_t> from_s);

// "t-" + the engine's id as Gate takes it: at most 28 characters of [0-9A-Za-z_.-] after the
// prefix, others dropped; empty when nothing is left.
std::string client_text(const std::string& client_order_id);
// The engine's id back from Gate's `text`: the prefix removed; texts Gate sets itself ("web",
// "apiv4") pass unchanged.
std::string client_id_from_text(const std::string& text);

}  // namespace zenvor::connectors::gate
