// Binance spot (/api/v3) requests: pure building and signing, the time passed in. Signed requests carry
// the key in X-MBX-APIKEY and an HMAC-SHA256 hex signature over the exact query (and body) sent.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "exchange/client/http_transport.hpp"
#include "exchange/client/records.hpp"
#include "exchange/connectors/common/rest_connector.hpp"

namespace zenvor::connectors::binance {

inline constexpr const char* kLiveUrl = "https://api.binance.com";
inline constexpr const char* kTestnetUrl = "https://testnet.binance.vision";
inline constexpr int kRecvWindowMs = 5000;

// "BTC/USDT" -> "BTCUSDT".
std::string market_id(const std::string& symbol);
// Lower-case hex HMAC-SHA256 of `payload` (query string followed directly by the body).
std::string sign(std::string_view secret, std::string_view payload);
// "15m", "30m", "1h", "4h" as Binance's kline intervals (the same spelling); none for others.
std::optional<std::string> interval_of(const std::string& timeframe);
// A client order id within Binance's rules: up to 36 of A-Z a-z 0-9 . : / _ -.
std::string client_order_id(std::string_view id);

HttpRequest server_time(const Endpoint& ep);
HttpRequest exchange_info(const Endpoint& ep);
HttpRequest ticker_prices(const Endpoint& ep, const std::vector<std::string>& market_ids);
HttpRequest account(const Endpoint& ep, std::int64_t now_ms);
HttpRequest open_orders(const Endpoint& ep, const std::string& market_id, std::int64_t now_ms);
// Without a time range Binance answers the most recent orders; a range may span 24 hours at most.
HttpRequest all_orders(const Endpoint& ep, const std::string& market_id, std::optional<std::int64_t> start_ms,
                       std::optional<std::int64_t> end_ms, int limit, std::int64_t now_ms);
HttpRequest query_order(const Endpoint& ep, const std::string& market_id, const std::string& order_id,
                        std::int64_t now_ms);
HttpRequest query_order_by_client_id(const Endpoint& ep, const std::string& market_id,
                                     const std::string& client_order_id, std::int64_t now_ms);
// The trades of one order: after it rested, the only answer that says what it was charged.
HttpRequest order_trades(const Endpoint& ep, const std::string& market_id, const std::string& order_id,
                         std::int64_t now_ms);
HttpRequest create_order(const Endpoint& ep, const OrderRequest& order, std::int64_t now_ms);
HttpRequest cancel_order(const Endpoint& ep, const std::string& market_id, const std::string& order_id,
                         std::int64_t now_ms);
HttpRequest klines(const Endpoint& ep, const std::string& market_id, const std::string& interval,
                   std::optional<std::int64_t> start_ms, int limit);

}  // namespace zenvor::connectors::binance
