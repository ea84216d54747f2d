// The identity of a bot's books: what it paid and received over its orders on the exchange equals what
// it booked, holds and released. For tests, on the test thread.
#pragma once

#include <vector>

#include <nlohmann/json.hpp>

#include "core/bot.hpp"

namespace zenvor::testing {

// The books balance against the exchange, over the orders the bot's ledger holds except those a
// forced stop handed to the user, each fee in the asset it was charged in (BTC/USDT). Call it when
// the bot has seen every fill and no take-profit order is filled in part (its realised part is booked
// only when the round ends).
void expect_books_balance(const std::vector<Order>& exchange_orders, const Bot& bot);

// The report balances as it stands, for every bot of it: over the orders the bot placed in
// `exchange.orders` (those whose client order id carries its id), less those a forced stop left to
// the user (still open in `left_open`, or named in the log when they filled afterwards), each fee in
// the asset it was charged in. For a long bot, quote received minus quote paid is the booked profit
// less `holding` and `released`, and the base bought and not sold is what it holds and released; a
// short bot the same with base and quote trading places.
void expect_report_balances(const nlohmann::ordered_json& report);

}  // namespace zenvor::testing
