// Small pieces every connector needs around orders and symbols. Pure functions, safe from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "exchange/client/records.hpp"

namespace zenvor::connectors {

// "BTC/USDT" -> {"BTC", "USDT"}; throws ClientError(bad_request) when there is no single slash.
struct Pair {
  std::string base;
  std::string quote;
};
Pair split_symbol(const std::string& symbol);

// A number as the exchanges want it on the wire: positional, shortest, never an exponent.
std::string wire_number(double value);

// Keeps the characters of `id` that `allowed` accepts, cut to `max_length`: the exchange's own rules
// for client order ids, so a caller's id never makes an order fail.
std::string client_id_for(std::string_view id, std::size_t max_length, bool (*allowed)(char));

// The open orders followed by the closed ones; an order present in both appears once, in its
// closed form, where its open entry was.
std::vector<Order> merge_orders(std::vector<Order> open, const std::vector<Order>& closed);

// Orders created at or after `since_ms` (all when none).
std::vector<Order> created_since(std::vector<Order> orders, std::optional<std::int64_t> since_ms);

// Throws ClientError(bad_request) for an order the connectors cannot send: a type other than limit
// or market, a side other than buy or sell, an amount that is not positive, a limit without price.
void check_order_request(const OrderRequest& request);

// A start time from a caller, checked: ClientError(bad_request) unless it lies between 1970 and the
// year 5000 (so arithmetic on it cannot overflow).
std::optional<std::int64_t> checked_since(std::optional<std::int64_t> since_ms);

// How far back history walks go at most (two years): the exchanges keep no older order lists.
inline constexpr std::int64_t kHistoryReachMs = 2LL * 365 * 24 * 60 * 60 * 1000;

// The candle timeframes the engine uses, in milliseconds; none for anything else.
std::optional<std::int64_t> timeframe_ms(const std::string& timeframe);

}  // namespace zenvor::connectors
