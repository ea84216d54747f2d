// What the bots' stored rounds add up to: profit per day, bot, pair, exchange and currency over a
// period (sums are kept per currency, never across currencies), rounds won and lost, their average
// length, the capital in open positions and each bot's deepest drawdown. compute_statistics is pure
// and safe from any thread; the loaders read the store, which is safe from any thread too.
#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "core/books.hpp"
#include "enums/enums.hpp"
#include "repository/history.hpp"
#include "repository/ledger_order.hpp"
#include "repository/round_model.hpp"

namespace zenvor {

// A bot as the figures name it. Its profit's currency is its budget currency (quote long, base short).
struct StatsBot {
  std::int64_t id = 0;
  std::string name;  // "BTC_USDT_LONG_BINANCE"
  std::string exchange;
  std::string base;
  std::string quote;
  Strategies strategy = Strategies::LONG;

  std::string pair() const { return base + "/" + quote; }
  const std::string& currency() const { return Direction(strategy).budget(base, quote); }
};

// What a bot's round under way holds now, at its cost.
struct OpenPosition {
  std::int64_t bot_id = 0;
  Position held;
};

struct StatsInput {
  std::vector<StatsBot> bots;
  std::vector<RoundModel> rounds;  // any order; rounds of bots not listed are left out
  std::vector<OpenPosition> open;
};

// Rounds that ended in [since_ms, until_ms) count; rounds still running count for the drawdown.
struct StatsPeriod {
  std::int64_t since_ms = std::numeric_limits<std::int64_t>::min();
  std::int64_t until_ms = std::numeric_limits<std::int64_t>::max();
};

// Rounds counted and what they booked, in one currency.
struct ProfitSum {
  std::string key;  // the day ("2026-12-25"), bot id, pair, exchange or currency
  std::string currency;
  double profit = 0.0;
  int rounds = 0;  // rounds that traded (bought or sold anything)
  int won = 0;     // booked more than nothing
  int lost = 0;    // booked less than nothing
};

struct BotFigures {
  StatsBot bot;
  ProfitSum sum;                      // key: the bot's id
  double average_duration_s = 0.0;    // over the rounds that traded
  Position open;                      // the round under way holds, at its cost
  double max_drawdown = 0.0;          // the deepest unrealised loss of one of its rounds
  double max_drawdown_percent = 0.0;  // that loss against the position's cost then
};

struct Statistics {
  // Each sorted by key, then currency. per_day has only the days with rounds.
  std::vector<ProfitSum> per_day;
  std::vector<ProfitSum> per_pair;
  std::vector<ProfitSum> per_exchange;
  std::vector<ProfitSum> per_currency;
  std::vector<BotFigures> per_bot;  // every bot listed, by id
  int rounds = 0;
  int won = 0;
  int lost = 0;
  double average_duration_s = 0.0;
  std::vector<ProfitSum> open_capital;  // key and currency: the currency; profit: the open cost
};

Statistics compute_statistics(const StatsInput& input, const StatsPeriod& period = {});

// Whether a round traded at all (a grid that was rebuilt before any fill did not).
bool traded(const RoundModel& round);

// What a running round took over from `before`, the round before it: nothing once it released that.
Position carried_into(const RoundModel& running, const std::optional<RoundModel>& before);
// What a running round holds: what it took over plus its ledger rows' entry fills, less their exit
// fills, leaving out what was handed to the user.
Position running_position(const Direction& dir, const PairCurrencies& pair, const Position& carried,
                          const std::vector<LedgerOrder>& rows);

// The bots, their rounds that ended since `since_ms` (or run still) and their open positions, as
// `history` reads them; nothing when the store keeps no rounds (a file of an older version).
StatsInput load_statistics_input(const History& history,
                                 std::int64_t since_ms = std::numeric_limits<std::int64_t>::min());

}  // namespace zenvor
