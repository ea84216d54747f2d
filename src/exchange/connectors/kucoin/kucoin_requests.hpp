// KuCoin spot (classic and high-frequency accounts): building and signing requests. Pure
// functions; the time is passed in, so a test fixes it and compares whole requests, signatures
// included. Safe from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "exchange/client/exchange_client.hpp"
#include "exchange/client/http_transport.hpp"

namespace zenvor::connectors::kucoin {

inline constexpr const char* kLiveUrl = "https://api.kucoin.com";

// Query parameters in the order they are sent and signed.
using Query = std::vector<std::pair<std::string, std::string>>;

struct Api {
  std::string base_url = kLiveUrl;
  Credentials credentials;
  std::string key_version = "2";  // KC-API-KEY-VERSION: the key's version, "2" or "3"
};

// base64(HMAC-SHA256(secret, timestamp_ms + METHOD + endpoint + body)); `endpoint` is the path with
// its query as built, before percent-encoding.
std::string sign(const std::string& secret, const std::string& timestamp_ms, const std::string& method,
                 const std::string& endpoint, const std::string& body);
// Key versions 2 and 3 send the passphrase as base64(HMAC-SHA256(secret, passphrase)).
std::string encrypted_passphrase(const std::string& secret, const std::string& passphrase);

HttpRequest public_request(const Api& api, const std::string& path, const Query& query = {});
HttpRequest private_request(const Api& api, const std::string& method, const std::string& path,
                            const Query& query, const std::string& body, std::int64_t now_ms);

HttpRequest build_time(const Api& api);
HttpRequest build_markets(const Api& api);
HttpRequest build_tickers(const Api& api);
// Whether the account trades through the high-frequency system.
HttpRequest build_hf_opened(const Api& api, std::int64_t now_ms);
// The trading account, which also holds a high-frequency account's funds: the account list takes
// only main and trade as types.
HttpRequest build_balance(const Api& api, std::int64_t now_ms);
// A classic account's open orders of every pair without a symbol; HF ones need one.
HttpRequest build_open_orders(const Api& api, bool hf, const std::string& symbol, int page,
                              std::int64_t now_ms);
// The symbols a high-frequency account has open orders in.
HttpRequest build_hf_active_symbols(const Api& api, std::int64_t now_ms);
// Finished orders created in [start_ms, end_ms] (KuCoin takes at most 7 days). Classic pages by
// number; HF by the last id of the previous page (empty: first page).
HttpRequest build_done_orders(const Api& api, bool hf, const std::string& symbol, std::int64_t start_ms,
                              std::int64_t end_ms, int page, const std::string& last_id, std::int64_t now_ms);
// HF lookups need the symbol; classic ones ignore it.
HttpRequest build_order(const Api& api, bool hf, const std::string& id, const std::string& symbol,
                        std::int64_t now_ms);
HttpRequest build_order_by_client_oid(const Api& api, bool hf, const std::string& client_oid,
                                      const std::string& symbol, std::int64_t now_ms);
HttpRequest build_cancel_order(const Api& api, bool hf, const std::string& id, const std::string& symbol,
                               std::int64_t now_ms);

struct NewOrder {
  std::string client_oid;
  std::string side;
  std::string symbol;  // BTC-USDT
  std::string type;    // "limit" or "market"
  std::string price;   // limit orders only
  std::string size;    // base amount; a market order takes `size` or `funds`, never both
  std::string funds;   // quote amount, market orders only
};
HttpRequest build_create_order(const Api& api, bool hf, const NewOrder& order, std::int64_t now_ms);

// `type` one of 15min, 30min, 1hour, 4hour; times in seconds.
HttpRequest build_candles(const Api& api, const std::string& symbol, const std::string& type,
                          std::int64_t start_s, std::int64_t end_s);

}  // namespace zenvor::connectors::kucoin
