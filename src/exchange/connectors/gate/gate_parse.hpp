// Gate API v4 spot: answers into our records. Pure; a malformed answer throws
// ClientError(exchange), never anything else. Safe from any thread.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "exchange/client/records.hpp"

namespace zenvor::connectors::gate {

// "BTC/USDT" <-> "BTC_USDT".
std::string pair_of(const std::string& symbol);
std::string symbol_of(const std::string& pair);

// Precision values are digit counts (decimal places); the pair's `fee` is a percent.
MarketTable parse_markets(std::string_view body);
// `wanted`: Gate pair -> unified symbol; rows of other pairs are skipped.
TickerMap parse_tickers(std::string_view body, const std::map<std::string, std::string>& wanted);
Balances parse_balance(std::string_view body);
// One order object (fetch, create and cancel answer with one).
Order parse_order(std::string_view body);
// A flat list of order objects.
std::vector<Order> parse_orders(std::string_view body);
// Oldest first, whatever order Gate sends.
std::vector<Candle> parse_candles(std::string_view body);
std::int64_t parse_time(std::string_view body);

}  // namespace zenvor::connectors::gate
