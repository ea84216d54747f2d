// Huobi spot (v1): building and signing requests. Pure functions; the time is passed in, so a
// test fixes it and compares whole requests, signatures included. Safe from any thread.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "exchange/client/exchange_client.hpp"
#include "exchange/client/http_transport.hpp"

namespace zenvor::connectors::huobi {

inline constexpr const char* kLiveUrl = "https://api.huobi.pro";

// Query parameters; std::map keeps them in the byte order the signature wants
// (upper-case keys before lower-case ones).
using Query = std::map<std::string, std::string>;

struct Api {
  std::string base_url = kLiveUrl;
  Credentials credentials;
};

// "2017-05-11T15:19:30": UTC, whole seconds, no zone letter.
std::string utc_timestamp(std::int64_t now_ms);
std::string encode_query(const Query& query);
// The lower-case host[:port] of a base URL, as the signature names it.
std::string host_of(const std::string& base_url);
// base64(HMAC-SHA256(secret, METHOD\nhost\npath\nsorted_query)).
std::string sign(const std::string& secret, const std::string& method, const std::string& host,
                 const std::string& path, const std::string& sorted_query);

HttpRequest public_request(const Api& api, const std::string& path, const Query& query = {});
// GET parameters go in `query` and are signed; a POST's JSON body is not.
HttpRequest private_request(const Api& api, const std::string& method, const std::string& path, Query query,
                            const std::string& body, std::int64_t now_ms);

HttpRequest build_time(const Api& api);
HttpRequest build_markets(const Api& api);
HttpRequest build_tickers(const Api& api);
HttpRequest build_accounts(const Api& api, std::int64_t now_ms);
HttpRequest build_balance(const Api& api, const std::string& account_id, std::int64_t now_ms);
HttpRequest build_open_orders(const Api& api, const std::string& account_id, const std::string& symbol,
                              std::int64_t now_ms);
// The account's open orders of every pair, `size` a page by descending order id; a next page starts
// below order `from` (empty: the first page).
HttpRequest build_all_open_orders(const Api& api, const std::string& account_id, const std::string& from,
                                  int size, std::int64_t now_ms);
// Orders of `states` (comma list) created in [start_ms, end_ms]; Huobi takes at most 48 hours.
HttpRequest build_order_history(const Api& api, const std::string& symbol, const std::string& states,
                                std::int64_t start_ms, std::int64_t end_ms, int size, std::int64_t now_ms);
HttpRequest build_order(const Api& api, const std::string& id, std::int64_t now_ms);
// The order placed with this client order id (open ones, and finished ones for 2 hours).
HttpRequest build_order_by_client_id(const Api& api, const std::string& client_order_id, std::int64_t now_ms);
HttpRequest build_cancel_order(const Api& api, const std::string& id, std::int64_t now_ms);

struct NewOrder {
  std::string account_id;
  std::string symbol;           // btcusdt
  std::string type;             // buy-limit, sell-limit, buy-market, sell-market
  std::string amount;           // base, or the quote amount to spend for buy-market
  std::string price;            // empty for market orders
  std::string client_order_id;  // empty: none
};
HttpRequest build_create_order(const Api& api, const NewOrder& order, std::int64_t now_ms);

// `period` one of 15min, 30min, 60min, 4hour; newest candles, `size` of them.
HttpRequest build_candles(const Api& api, const std::string& symbol, const std::string& period, int size);

}  // namespace zenvor::connectors::huobi
