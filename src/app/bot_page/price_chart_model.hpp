// What the bot page's price chart draws over the candles: the grid's levels in three styles, the
// take-profit, reload and stop-loss prices, and the round's fills as markers. Built from one snapshot of the
// bot; plain values, no Qt, safe from any thread.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace zenvor {
struct BotSnapshot;
}

namespace zenvor::app {

enum class LevelStyle {
  filled,   // its order bought (in whole or in part)
  open,     // its order rests on the exchange, nothing filled yet
  planned,  // no order placed yet
};

struct ChartLevel {
  int step = 0;
  double price = 0.0;
  LevelStyle style = LevelStyle::planned;
  bool operator==(const ChartLevel&) const = default;
};

struct ChartFill {
  std::string order_id;
  std::int64_t time_ms = 0;
  double price = 0.0;
  bool entry = true;  // an entry's fill; else the take-profit order's
  bool operator==(const ChartFill&) const = default;
};

struct ChartLines {
  std::vector<ChartLevel> levels;  // in the grid's order, nearest to the market first
  std::optional<double> take_profit;
  std::optional<double> reload;     // only while the grid can still be rebuilt (nothing filled)
  std::optional<double> stop_loss;  // where the round exits at market, when a stop loss is set
  std::vector<ChartFill> fills;
  bool operator==(const ChartLines&) const = default;
};

// When the chart first saw each fill. The exchange's order tells when it was placed, not when it
// filled: a fill seen at the chart's first look happened before it opened and is marked at its order's
// time; a later one at the moment it is seen.
struct FillTimes {
  std::map<std::string, std::int64_t> at_ms;  // order id -> ms
  bool looked = false;
};

ChartLines chart_lines(const BotSnapshot& s, FillTimes& seen, std::int64_t now_ms);

}  // namespace zenvor::app
