// Table `bot_rounds`: one row per round of a bot, with what it bought and sold, its fees, what it
// booked and what it carried to the next round at which cost. Every operation writes or reads at once;
// safe from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "repository/columns.hpp"

namespace zenvor {

class Store;

struct RoundModel {
  std::int64_t id = 0;  // 0 until inserted
  std::int64_t bot_id = 0;
  int round = 0;  // counts the bot's rounds over its whole life, from 1
  std::int64_t start_at_ms = 0;
  std::int64_t end_at_ms = 0;  // 0 while the round runs
  std::string end_reason;      // the round end's name ("take_profit", ...); empty while it runs
  double bought_amount = 0.0;  // base
  double bought_cost = 0.0;    // quote
  double sold_amount = 0.0;    // base
  double sold_proceeds = 0.0;  // quote
  double fee_base = 0.0;
  double fee_quote = 0.0;
  double profit = 0.0;           // booked (quote for a long bot, base for a short one)
  double carried_amount = 0.0;   // position handed to the next round (base long, quote short)
  double carried_cost = 0.0;     // its cost (quote long, base short)
  double released_amount = 0.0;  // position the bot stopped tracking without selling it
  double released_cost = 0.0;
  double end_price = 0.0;  // the price the round ended at (its last exit's average); 0 while it runs or
                           // when it ended unseen (a restart found it)

  // Inserts the row (numbering the round after the bot's last) and sets its id and round.
  static void insert(Store& store, RoundModel& row);
  static void update(Store& store, const RoundModel& row);
  static std::optional<RoundModel> get(Store& store, std::int64_t id);
  static std::vector<RoundModel> of_bot(Store& store, std::int64_t bot_id);  // in round order
  // The bot's most recent round, if any.
  static std::optional<RoundModel> last(Store& store, std::int64_t bot_id);
  // The bot's round before round number `round`, if any.
  static std::optional<RoundModel> before(Store& store, std::int64_t bot_id, int round);

  // The columns a full row is selected with, in the order `from_row` reads them; `end_price` last,
  // since older files lack it.
  static const char* const kColumns;
  static RoundModel from_row(const std::vector<DbValue>& values);
};

}  // namespace zenvor
