// Bybit v5 spot answers ({"retCode":0,"result":{...}}) -> our records. Pure; a malformed answer throws
// ClientError(exchange), never anything else. `SymbolOf` turns BTCUSDT into the unified symbol.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "exchange/client/records.hpp"
#include "exchange/connectors/common/json_read.hpp"

namespace zenvor::connectors::bybit {

using SymbolOf = std::function<std::string(const std::string& market_id)>;

std::int64_t parse_server_time(const Json& body);
MarketTable parse_markets(const Json& body);
TickerMap parse_tickers(const Json& body, const SymbolOf& symbol_of);
Balances parse_balance(const Json& body);
Order parse_order(const Json& row, const SymbolOf& symbol_of);
// An order list page and the cursor of the next one ("" at the end).
struct OrderPage {
  std::vector<Order> orders;
  std::string next_cursor;
};
OrderPage parse_orders(const Json& body, const SymbolOf& symbol_of);
// The answer to a create or cancel request: ids only (result.orderId, orderLinkId).
Order parse_ack(const Json& body);
// Rows come newest first; ours are oldest first.
std::vector<Candle> parse_candles(const Json& body);

OrderStatus status_of(const std::string& bybit_status);

}  // namespace zenvor::connectors::bybit
