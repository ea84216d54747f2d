// Binance spot answers -> our records. Pure; a malformed answer throws ClientError(exchange), never
// anything else. `SymbolOf` turns a Binance market id (BTCUSDT) into the unified symbol.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "exchange/client/rate_limiter.hpp"
#include "exchange/client/records.hpp"
#include "exchange/connectors/common/json_read.hpp"

namespace zenvor::connectors::binance {

using SymbolOf = std::function<std::string(const std::string& market_id)>;

std::int64_t parse_server_time(const Json& body);
MarketTable parse_markets(const Json& body);
// The account's and address's limits exchangeInfo publishes, as the client's rules: request weight
// ("weight"), orders per seconds ("orders") and per day ("orders_day"). Unknown kinds are left out.
std::vector<RateRule> parse_rate_limits(const Json& body);
// /ticker/price ({symbol, price}) and /ticker/24hr ({symbol, lastPrice}) rows alike.
TickerMap parse_tickers(const Json& body, const SymbolOf& symbol_of);
Balances parse_balance(const Json& body);
Order parse_order(const Json& body, const SymbolOf& symbol_of);
// What the fills of a FULL create answer, or an order's trades (/myTrades), were charged: the
// commission summed in the first asset they name; none when they name none.
std::optional<Fee> parse_commission(const Json& fills);
std::vector<Order> parse_orders(const Json& body, const SymbolOf& symbol_of);
std::vector<Candle> parse_candles(const Json& body);

// Binance's order status as ours.
OrderStatus status_of(const std::string& binance_status);
// Binance's order type as our word: "limit" (LIMIT_MAKER too), "market", or Binance's own lower-cased.
std::string type_of(const std::string& binance_type);

}  // namespace zenvor::connectors::binance
