// KuCoin spot: answers into our records. Pure; a malformed answer throws ClientError(exchange),
// never anything else. Safe from any thread.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "exchange/client/records.hpp"

namespace zenvor::connectors::kucoin {

// "BTC/USDT" <-> "BTC-USDT".
std::string symbol_id_of(const std::string& symbol);
std::string symbol_of(const std::string& symbol_id);

// Precision values are step sizes (tick size mode).
MarketTable parse_markets(std::string_view body);
// `wanted`: KuCoin symbol -> unified symbol.
TickerMap parse_tickers(std::string_view body, const std::map<std::string, std::string>& wanted);
bool parse_hf_opened(std::string_view body);
Balances parse_balance(std::string_view body);
Order parse_order(std::string_view body);

// One page of orders: classic pages carry totalPage, HF pages the id to continue after.
struct OrderPage {
  std::vector<Order> orders;
  int total_pages = 1;
  std::string last_id;
};
OrderPage parse_orders(std::string_view body);
// The new order's id from the create answer.
std::string parse_created_id(std::string_view body);
// Oldest first (KuCoin sends newest first, columns time, open, close, high, low, volume, turnover).
std::vector<Candle> parse_candles(std::string_view body);
std::int64_t parse_time(std::string_view body);

}  // namespace zenvor::connectors::kucoin
