// The history as the user takes it away: each round and each order as named fields, written as CSV
// (a header row, ISO-8601 UTC times, numbers in their shortest round-trip form) by the command line
// and the window alike. Pure functions; safe from any thread.
#pragma once

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "repository/columns.hpp"
#include "repository/history.hpp"

namespace zenvor {

// "2023-11-14T00:00:54.000Z"
std::string iso_utc(std::int64_t ms);

// What a round's profit is counted in: the stake for a long bot, the base for a short one.
bool is_short(const HistoryBot& bot);
std::string profit_currency(const HistoryBot& bot);
// The round's profit in quote: a short bot's base profit at the price the round ended at.
double profit_in_quote(const HistoryBot& bot, const RoundModel& round);
// How a round ended, for the window: "Take profit", "Sell all", ...; a name it does not know as it is.
std::string end_reason_text(std::string_view end_reason);

// One row: the column names with their values (null: an empty cell).
using Fields = std::vector<std::pair<const char*, DbValue>>;
// The round with its bot (pair, strategy), times as text and its derived figures.
Fields round_fields(const HistoryBot& bot, const HistoryRound& round);
// The order with the bot and round number it belongs to.
Fields order_fields(const RoundModel& round, const LedgerOrder& order);

// The CSV cell of a value: text quoted when it holds a comma, quote or line break.
std::string csv_cell(const DbValue& value);
// "name,name,...\n" and "value,value,...\n" of a row. The header of an empty list comes from the
// fields of a default bot and round.
std::string csv_header(const Fields& row);
std::string csv_line(const Fields& row);

// The CSV of rounds, header first; `bot_of` gives each round's bot.
void write_rounds_csv(std::ostream& out, const std::vector<HistoryRound>& rounds,
                      const std::function<HistoryBot(std::int64_t bot_id)>& bot_of);
// The CSV of the orders of `rounds`, header first, round after round as given.
void write_orders_csv(std::ostream& out, const History& history, const std::vector<HistoryRound>& rounds);

}  // namespace zenvor
