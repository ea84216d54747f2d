// Gate API v4 spot: answers into our records. Pure; a malformed answer throws
// ClientError(exchange), never anything else. Safe from any thread.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "exchange/client/records.hpp"

namespace zenvor::connectors::gate {

// "BTC/USDT" <-> "BTC_USDT".
std::string pair_of(const std::string& symbol);
std::string symbol_of(const std::string& pair);

// Precision values are digit counts (decimal places); the pair's `fee` is a percent.
MarketTable parse_markets(const nlohmann::json& doc);
// `wanted`: Gate pair -> unified symbol; rows of other pairs are skipped.
TickerMap parse_tickers(const nlohmann::json& doc, const std::map<std::string, std::string>& wanted);
Balances parse_balance(const nlohmann::json& doc);
// One order object (fetch, create and cancel answer with one).
Order parse_order(const nlohmann::json& doc);
// A flat list of order objects.
std::vector<Order> parse_orders(const nlohmann::json& doc);
// /spot/open_orders: every pair's open orders, grouped per pair ([{currency_pair, total, orders}]),
// one page of each pair. `fullest` is the most orders one pair has on this page.
struct OpenOrderGroups {
  std::vector<Order> orders;
  std::size_t fullest = 0;
};
OpenOrderGroups parse_open_order_groups(const nlohmann::json& doc);
// Oldest first, whatever order Gate sends.
std::vector<Candle> parse_candles(const nlohmann::json& doc);
std::int64_t parse_time(const nlohmann::json& doc);
// Whether the account detail names a unified account (key mode 2).
bool parse_is_unified(const nlohmann::json& doc);

}  // namespace zenvor::connectors::gate
