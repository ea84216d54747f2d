// Small pieces every connector needs around orders and symbols. Pure functions, safe from any thread.
#pragma once

#include <cstdint>
#include <functional>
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

// ASCII letters, digits, '-' and '_': the client order id alphabet several exchanges share.
bool letter_digit_dash_underscore(char c);

// An order an exchange has just accepted, filled in from what was asked for (pair, type, side,
// amount, the price of a limit), open: placement answers carry ids only, and the order is what was
// asked for until it is read. Ids and the time stay as given.
Order as_asked(Order placed, const OrderRequest& request);

// The open orders followed by the closed ones; an order present in both appears once, in its
// closed form, where its open entry was.
std::vector<Order> merge_orders(std::vector<Order> open, const std::vector<Order>& closed);

// Orders created at or after `since_ms` (all when none).
std::vector<Order> created_since(std::vector<Order> orders, std::optional<std::int64_t> since_ms);

// Throws ClientError(bad_request) for an order the connectors cannot send: a type other than limit
// or market, a side other than buy or sell, an amount that is not positive, a limit without price.
void check_order_request(const OrderRequest& request);

// Logs that a history read stopped at its page bound with more pages left, so the list lacks the
// oldest orders of `symbol` ("" for every pair).
void warn_history_cut(const std::string& exchange_name, const std::string& symbol, int pages,
                      std::size_t orders);

// The page bound of one read of the account's open orders of every pair: 2,500 orders at Bybit's 50
// a page, 5,000 at OKX's 100.
inline constexpr int kOpenOrderPages = 50;

// Calls `read_page(0)`, `read_page(1)`, ... until one returns true (that page was the last). A read
// still going at the bound throws ClientError(exchange) naming the exchange: a list cut short would
// make the open orders it leaves out look filled.
void read_open_order_pages(const std::string& exchange_name, const std::function<bool(int page)>& read_page);

// A market order held to the market-order rules the exchange lists apart (Market::market_amount and
// its step): the amount cut to that step; ClientError(invalid_order) naming the range when it lies
// outside. Other orders, and markets without such rules (or not loaded), pass unchanged.
OrderRequest within_market_order_rules(OrderRequest request, const std::optional<Market>& market,
                                       const std::string& exchange_name);

// A start time from a caller, checked: ClientError(bad_request) unless it lies between 1970 and the
// year 5000 (so arithmetic on it cannot overflow).
std::optional<std::int64_t> checked_since(std::optional<std::int64_t> since_ms);

// How far back history walks go at most (two years): the exchanges keep no older order lists.
inline constexpr std::int64_t kHistoryReachMs = 2LL * 365 * 24 * 60 * 60 * 1000;

// At most `wanted` candles (oldest first): the first ones when reading from a start time, else the
// newest.
std::vector<Candle> keep_candles(std::vector<Candle> rows, std::size_t wanted, bool from_start);

// Market buys on exchanges that take the quote amount to spend (Gate, Huobi): our base amount is
// converted with the price the adapter sends. amount x price as decimal text, cut down (never up, so
// the order never spends more than asked) to `decimals` places when given. Float noise below 12
// significant digits is dropped first, so 0.21 x 50 gives "10.5" and never "10.49". Throws
// ClientError(invalid_order) when the price is missing or not positive.
std::string quote_to_spend(double amount, std::optional<double> price, std::optional<double> decimals);

// `text` (positional decimal) cut toward zero to `decimals` places, trailing zeros dropped.
std::string cut_decimals(const std::string& text, int decimals);

// The candle timeframes the engine uses, in milliseconds; none for anything else.
std::optional<std::int64_t> timeframe_ms(const std::string& timeframe);

}  // namespace zenvor::connectors
