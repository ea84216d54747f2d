// Huobi spot (v1): answers into our records. Pure; a malformed answer throws
// ClientError(exchange), never anything else. Safe from any thread.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "exchange/client/records.hpp"

namespace zenvor::connectors::huobi {

// "BTC/USDT" -> "btcusdt" (the market table's spelling wins where the client has one).
std::string symbol_id_of(const std::string& symbol);

// Precision values are digit counts (decimal places). Huobi lists no fee rates here.
MarketTable parse_markets(std::string_view body);
// `wanted`: Huobi symbol -> unified symbol; the last price is `close`.
TickerMap parse_tickers(std::string_view body, const std::map<std::string, std::string>& wanted);
// The id of the working spot account.
std::string parse_spot_account_id(std::string_view body);
Balances parse_balance(std::string_view body);
// Orders of `symbol` (unified): order detail and history spell the fill fields field-*, open
// orders filled-*; both are read. The fee currency follows the side (buy: base, sell: quote).
Order parse_order(std::string_view body, const std::string& symbol);
std::vector<Order> parse_orders(std::string_view body, const std::string& symbol);
// The new order's id from the place answer.
std::string parse_created_id(std::string_view body);
// Oldest first (Huobi sends newest first).
std::vector<Candle> parse_candles(std::string_view body);
std::int64_t parse_time(std::string_view body);

}  // namespace zenvor::connectors::huobi
