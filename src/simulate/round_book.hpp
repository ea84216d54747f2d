// The replay's record of every bot's rounds, as the report lists them.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "common/thread_annotations.hpp"
#include "core/bot.hpp"

namespace zenvor {

struct FillSeen {
  std::string id;
  int step = 0;
  double price = 0.0;
  double amount = 0.0;
};

struct RoundSeen {
  double start_price = 0.0;
  double balance_limit = 0.0;
  std::size_t levels = 0;
  std::vector<FillSeen> fills;
  std::optional<Order> take_profit;
  std::vector<Order> take_profits;  // every take-profit order the round placed, in order
  std::optional<RoundEnd> end;      // none: running
  double last_profit = 0.0;
  bool open = true;
};

// Collects every bot's rounds across program restarts and resumptions after an error: a resumed
// round goes on in the same entry, and a fill is its exchange order, counted once however often it is
// told. Called on the workers (one at a time under the virtual clock) and read by the driver.
class RoundBook {
 public:
  void on_event(const Bot& bot, const RoundEvent& e);
  std::vector<RoundSeen> rounds(std::int64_t bot_id) const;
  // The fills of the bot's round under way: the amount and its cost at the fill prices (zero when
  // no round is open).
  struct Position {
    double amount = 0.0;
    double cost = 0.0;
  };
  Position open_position(std::int64_t bot_id) const;
  // The report's text for a round's end: the name of its RoundEnd, or "running".
  static std::string end_name(const RoundSeen& r);

 private:
  static void close(RoundSeen& r, RoundEnd end, double last_profit, bool booked);

  mutable Mutex mutex_;
  std::map<std::int64_t, std::vector<RoundSeen>> rounds_ GUARDED_BY(mutex_);
};

}  // namespace zenvor
