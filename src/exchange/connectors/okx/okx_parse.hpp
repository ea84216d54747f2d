// OKX v5 answers ({"code":"0","data":[...]}) -> our records. Pure; a malformed answer throws
// ClientError(exchange), never anything else.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "exchange/client/records.hpp"
#include "exchange/connectors/common/json_read.hpp"

namespace zenvor::connectors::okx {

std::int64_t parse_server_time(const Json& body);
MarketTable parse_markets(const Json& body);
TickerMap parse_tickers(const Json& body);
Balances parse_balance(const Json& body);
// The trade mode a spot order needs in the account mode the config answer names (acctLv).
std::string parse_td_mode(const Json& body);
Order parse_order(const Json& row);
std::vector<Order> parse_orders(const Json& body);
// The answer to a place or cancel request: ids only (data[0].ordId, clOrdId).
Order parse_ack(const Json& body);
// Rows come newest first; ours are oldest first.
std::vector<Candle> parse_candles(const Json& body);

OrderStatus status_of(const std::string& okx_state);

}  // namespace zenvor::connectors::okx
