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

// The same identity over a replay's report, for every bot of it (see the report's `holding`).
void expect_report_balances(const nlohmann::ordered_json& report);

}  // namespace zenvor::testing
