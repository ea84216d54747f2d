// The bot's grid operations, delegating to the grid builder with the bot's market, direction and log.
#include "core/bot.hpp"
#include "core/grid_builder.hpp"
#include "exchange/exchange.hpp"

namespace zenvor {

GridBuilder Bot::builder() {
  GridContext c;
  c.market = market.get();
  auto ex = adapter();
  if (ex) c.mode = ex->precisionMode();
  c.strategy = strategy.value_or(Strategies::LONG);
  c.base_currency = base_currency;
  c.stake_currency = stake_currency;
  if (ex) {
    c.current_price = [ex, p = pair] { return ex->get_price(p); };
    c.exchange_good = [ex] { return ex->good(); };
  }
  c.log = [this](const std::string& line) { log_info(line); };
  c.log_file = [this](const std::string& line) { log_info(line, false); };
  c.rows_mutex = &mutex_;
  return GridBuilder(std::move(c));
}

std::shared_ptr<GridModel> Bot::_reset_rows(const std::shared_ptr<GridModel>& g, bool live) {
  if (!g) return nullptr;
  if (builder()._reset_rows(*g, live)) return g;
  if (live) {
    MutexLock lock(mutex_);
    if (grid.get() == g) grid = nullptr;
  }
  return nullptr;
}

std::shared_ptr<GridModel> Bot::get_playground_grid(const BotSettingsModel& settings, double balance,
                                                    double price) {
  PlaygroundGrid result = builder().get_playground_grid(settings, balance, price);
  if (result.error) error = result.error;
  return result.grid;
}

std::optional<RowModel> Bot::_next_row(GridModel& g, const RowModel& prev) {
  return builder()._next_row(g, prev);
}

double Bot::_next_price(GridModel& g, double price, int step) {
  return builder()._next_price(g, price, step);
}

double Bot::_next_amount(GridModel& g, double amount, int step) {
  return builder()._next_amount(g, amount, step);
}

void Bot::_recalculate_profit(GridModel& g) {
  builder()._recalculate_profit(g);
}

}  // namespace zenvor
