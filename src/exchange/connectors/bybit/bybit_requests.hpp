// Bybit v5 spot requests: pure building and signing, the time passed in. Signed requests carry
// X-BAPI-API-KEY, -TIMESTAMP, -RECV-WINDOW and -SIGN = hex(HMAC-SHA256(secret, timestamp + key +
// recvWindow + query or JSON body)). Every request names category=spot: BTCUSDT is also a perpetual.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "exchange/client/http_transport.hpp"
#include "exchange/client/records.hpp"
#include "exchange/client/url.hpp"
#include "exchange/connectors/common/rest_connector.hpp"

namespace zenvor::connectors::bybit {

inline constexpr const char* kLiveUrl = "https://api.bybit.com";
inline constexpr const char* kTestnetUrl = "https://api-testnet.bybit.com";
inline constexpr int kRecvWindowMs = 5000;
inline constexpr int kPageLimit = 50;  // the most an order list returns per page

std::string market_id(const std::string& symbol);  // "BTC/USDT" -> "BTCUSDT"
std::string sign(std::string_view secret, std::string_view timestamp, std::string_view api_key,
                 std::string_view recv_window, std::string_view payload);
// "15m" -> "15", "30m" -> "30", "1h" -> "60", "4h" -> "240".
std::optional<std::string> interval_of(const std::string& timeframe);
// Up to 36 of letters, digits, - and _ (orderLinkId).
std::string client_order_id(std::string_view id);

HttpRequest server_time(const Endpoint& ep);
HttpRequest instruments(const Endpoint& ep);
// One symbol is asked for by name; otherwise every spot ticker comes back.
HttpRequest tickers(const Endpoint& ep, const std::string& market_id);
HttpRequest wallet_balance(const Endpoint& ep, std::int64_t now_ms);
// Signed GET of /v5/order/realtime or /v5/order/history with category=spot followed by `params`.
HttpRequest order_list(const Endpoint& ep, bool history, const url::Params& params, std::int64_t now_ms);
HttpRequest create_order(const Endpoint& ep, const OrderRequest& order, std::int64_t now_ms);
HttpRequest cancel_order(const Endpoint& ep, const std::string& market_id, const std::string& order_id,
                         std::int64_t now_ms);
HttpRequest kline(const Endpoint& ep, const std::string& market_id, const std::string& interval,
                  std::optional<std::int64_t> start_ms, int limit);

}  // namespace zenvor::connectors::bybit
