// OKX v5 requests: pure building and signing, the time passed in. Signed requests carry OK-ACCESS-KEY,
// -PASSPHRASE, -TIMESTAMP (ISO-8601 UTC with milliseconds) and -SIGN = base64(HMAC-SHA256(secret,
// timestamp + METHOD + path with query + body)); demo trading adds x-simulated-trading: 1.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "exchange/client/http_transport.hpp"
#include "exchange/client/records.hpp"
#include "exchange/connectors/common/rest_connector.hpp"

namespace zenvor::connectors::okx {

inline constexpr const char* kLiveUrl = "https://www.okx.com";
inline constexpr int kPageLimit = 100;   // order lists
inline constexpr int kCandlePage = 300;  // candles per request

// "BTC/USDT" -> "BTC-USDT" and back ("BTC-USDT-SWAP" -> "BTC/USDT").
std::string inst_id(const std::string& symbol);
std::string symbol_of(const std::string& inst_id);
// "2020-12-08T09:08:57.715Z".
std::string iso_timestamp(std::int64_t ms);
std::string sign(std::string_view secret, std::string_view timestamp, std::string_view method,
                 std::string_view request_path, std::string_view body);
// "15m", "30m", "1H", "4H": OKX's bar names are case-sensitive.
std::optional<std::string> bar_of(const std::string& timeframe);
// Up to 32 letters and digits: OKX accepts nothing else in clOrdId.
std::string client_order_id(std::string_view id);

HttpRequest server_time(const Endpoint& ep);
HttpRequest instruments(const Endpoint& ep);
HttpRequest tickers(const Endpoint& ep);
HttpRequest balance(const Endpoint& ep, std::int64_t now_ms);
// `after`: ordId to page below (older orders).
HttpRequest orders_pending(const Endpoint& ep, const std::string& inst_id, const std::string& after,
                           std::int64_t now_ms);
// The last 7 days (or 3 months with `archive`) of filled and cancelled orders created at or after `begin_ms`.
HttpRequest orders_history(const Endpoint& ep, const std::string& inst_id,
                           std::optional<std::int64_t> begin_ms, const std::string& after, bool archive,
                           std::int64_t now_ms);
HttpRequest order(const Endpoint& ep, const std::string& inst_id, const std::string& ord_id,
                  std::int64_t now_ms);
HttpRequest order_by_client_id(const Endpoint& ep, const std::string& inst_id, const std::string& cl_ord_id,
                               std::int64_t now_ms);
// `td_mode`: "cash" in spot mode, "cross" in the multi-currency and portfolio margin modes.
HttpRequest place_order(const Endpoint& ep, const OrderRequest& order, std::int64_t now_ms,
                        const std::string& td_mode = "cash");
// The account's settings, its mode (acctLv) among them.
HttpRequest account_config(const Endpoint& ep, std::int64_t now_ms);
HttpRequest cancel_order(const Endpoint& ep, const std::string& inst_id, const std::string& ord_id,
                         std::int64_t now_ms);
// Rows older than `after_ms` (none: the newest); `history` reads the long archive of candles.
HttpRequest candles(const Endpoint& ep, const std::string& inst_id, const std::string& bar,
                    std::optional<std::int64_t> after_ms, int limit, bool history);

}  // namespace zenvor::connectors::okx
