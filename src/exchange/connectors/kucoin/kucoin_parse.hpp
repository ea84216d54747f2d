// KuCoin spot: answers into our records. Pure; a malformed answer throws ClientError(exchange),
// never anything else. Safe from any thread.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "exchange/client/records.hpp"

namespace zenvor::connectors::kucoin {

// "BTC/USDT" <-> "BTC-USDT".
std::string symbol_id_of(const std::string& symbol);
std::string symbol_of(const std::string& symbol_id);

// Precision values are step sizes (tick size mode).
MarketTable parse_markets(const nlohmann::json& doc);
// `wanted`: KuCoin symbol -> unified symbol.
TickerMap parse_tickers(const nlohmann::json& doc, const std::map<std::string, std::string>& wanted);
bool parse_hf_opened(const nlohmann::json& doc);
Balances parse_balance(const nlohmann::json& doc);
Order parse_order(const nlohmann::json& doc);

// One page of orders: classic pages carry totalPage, HF pages the id to continue after.
struct OrderPage {
  std::vector<Order> orders;
  int total_pages = 1;
  std::string last_id;
};
OrderPage parse_orders(const nlohmann::json& doc);
// The symbols a high-frequency account has open orders in (data.symbols: ["BTC-USDT", ...]).
std::vector<std::string> parse_symbols_with_open_orders(const nlohmann::json& doc);
// The new order's id from the create answer.
std::string parse_created_id(const nlohmann::json& doc);
// Oldest first (KuCoin sends newest first, columns time, open, close, high, low, volume, turnover).
std::vector<Candle> parse_candles(const nlohmann::json& doc);
std::int64_t parse_time(const nlohmann::json& doc);

}  // namespace zenvor::connectors::kucoin
