// Huobi spot (v1): answers into our records. Pure; a malformed answer throws
// ClientError(exchange), never anything else. Safe from any thread.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "exchange/client/records.hpp"

namespace zenvor::connectors::huobi {

// "BTC/USDT" -> "btcusdt" (the market table's spelling wins where the client has one).
std::string symbol_id_of(const std::string& symbol);

// Huobi's order state as ours.
OrderStatus status_of(const std::string& state);
// "buy-limit", "sell-market", "buy-ioc", "buy-limit-maker", ... as our side and type words.
struct SideAndType {
  std::string side;
  std::string type;
};
SideAndType side_and_type_of(const std::string& huobi_type);

// The market list of /v1/settings/common/market-symbols (which replaces /v1/common/symbols):
// precision values are digit counts (decimal places). Huobi lists no fee rates here.
MarketTable parse_markets(const nlohmann::json& doc);
// Unified symbol -> `vp`: the decimals of an order value, which a market buy's quote amount must
// keep to.
std::map<std::string, double> parse_value_decimals(const nlohmann::json& doc);
// `wanted`: Huobi symbol -> unified symbol; the last price is `close`.
TickerMap parse_tickers(const nlohmann::json& doc, const std::map<std::string, std::string>& wanted);
// The id of the working spot account.
std::string parse_spot_account_id(const nlohmann::json& doc);
Balances parse_balance(const nlohmann::json& doc);
// Orders of `symbol` (unified): order detail and history spell the fill fields field-*, open
// orders filled-*; both are read. The fee currency follows the side (buy: base, sell: quote).
Order parse_order(const nlohmann::json& doc, const std::string& symbol);
std::vector<Order> parse_orders(const nlohmann::json& doc, const std::string& symbol);
// Orders of any pair (the account-wide open orders), each of the pair its own `symbol` names,
// turned into the unified symbol by `symbol_of`.
std::vector<Order> parse_any_pair_orders(const nlohmann::json& doc,
                                         const std::function<std::string(const std::string&)>& symbol_of);
// The new order's id from the place answer.
std::string parse_created_id(const nlohmann::json& doc);
// Oldest first (Huobi sends newest first).
std::vector<Candle> parse_candles(const nlohmann::json& doc);
std::int64_t parse_time(const nlohmann::json& doc);

}  // namespace zenvor::connectors::huobi
