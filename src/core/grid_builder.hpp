// Grid builder: lays out a round's ladder of entry levels from a grid record, with each level's
// take-profit figures, under the market's precision and limits.
// Threading: the builder holds only its context and no state of its own, so its operations may run on
// several threads at once as long as nobody changes the context meanwhile. A live grid's row list is
// replaced whole under `rows_mutex`, so a reader holding that mutex never sees it half built.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "common/thread_annotations.hpp"
#include "enums/enums.hpp"
#include "exchange/client/records.hpp"
#include "repository/records.hpp"

namespace zenvor {

// What the builder needs of its bot: the pair's market and its rules, the direction, the pair, a
// price source, the log and the guard of the live rows.
struct GridContext {
  std::shared_ptr<const Market> market;  // null while the bot has no market record
  PrecisionMode mode = PrecisionMode::decimal_places;
  Strategies strategy = Strategies::LONG;
  std::string base_currency;
  std::string stake_currency;
  std::function<double()> current_price;             // last price of the pair, 0.0 while none; null: none
  std::function<bool()> exchange_good;               // whether the bot's adapter works; null: no adapter
  std::function<void(const std::string&)> log;       // the bot's log: screen and, with full logging, file
  std::function<void(const std::string&)> log_file;  // the bot's log file alone
  Mutex* rows_mutex = nullptr;  // guards the rows of the bot's live grid; null: nobody else reads
};

// The preview's outcome: a grid (with no rows when the build failed, its `error` saying why), or no
// grid and the text for the bot's `error`.
struct PlaygroundGrid {
  std::shared_ptr<GridModel> grid;
  std::optional<std::string> error;
};

class GridBuilder {
 public:
  // A ladder never holds more levels than this.
  static constexpr int kMaxLevels = 1000;

  explicit GridBuilder(GridContext context) : context_(std::move(context)) {}

  const GridContext& context() const { return context_; }
  GridContext& context() { return context_; }

  // Builds the grid's rows from its own fields. `live` is true for the bot's own grid (progress is
  // logged and the rows are swapped in under `rows_mutex`). False when there is no market or the
  // build failed; `error` then says why (a missing market leaves it as it was).
  bool _reset_rows(GridModel& grid, bool live) const;

  // A throwaway grid for a typed balance and price with the given settings; never stored.
  PlaygroundGrid get_playground_grid(const BotSettingsModel& settings, double balance, double price) const;

  // The level after `prev`, or none when no further level is allowed (or there is no market). Adds
  // an accepted level to the grid's `total_cost` and `total_amount`.
  std::optional<RowModel> _next_row(GridModel& grid, const RowModel& prev) const;
  double _next_price(const GridModel& grid, double price, int step) const;
  double _next_amount(const GridModel& grid, double amount, int step) const;

  // Recomputes the rows' profit figures and the grid's totals. Takes `rows_mutex`: the caller must
  // not hold it (the overload below serves a caller that does, or that works on its own list).
  void _recalculate_profit(GridModel& grid) const;
  void _recalculate_profit(GridModel& grid, std::vector<RowModel>& rows) const;

 private:
  double first_amount(const GridModel& grid, double price, double min_cost, double max_cost) const;
  double price_rule(double price) const;
  double amount_rule(double amount) const;
  void log(const std::string& line) const;
  void log_file(const std::string& line) const;

  GridContext context_;
};

}  // namespace zenvor
