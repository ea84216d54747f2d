#include "exceptions/exceptions.hpp"
#include "repository/records.hpp"
#include "repository/store.hpp"

namespace zenvor {

namespace detail {
const TableLayout& grids_layout() {
  static const TableLayout layout{"grids",
                                  {{"bot_id", true},
                                   {"start_at", true},
                                   {"take_profit_order_id", true},
                                   {"first_step", true},
                                   {"order_step", true},
                                   {"step_plus", true},
                                   {"martingale", true},
                                   {"profit", true},
                                   {"order_size", true},
                                   {"balance_limit", true},
                                   {"initial_balance_limit", true},
                                   {"remainder", true},
                                   {"start_balance", true},
                                   {"total_cost", true},
                                   {"total_amount", true},
                                   {"start_price", true},
                                   {"reload_price", true},
                                   {"error", true},
                                   {"best_price", true},
                                   {"trailing_profit_price", true},
                                   {"position_at", true},
                                   {"cooldown_until", true},
                                   {"booked_rounds", true}}};
  return layout;
}
}  // namespace detail

const TableLayout& GridModel::layout_() const {
  return detail::grids_layout();
}

std::vector<DbValue> GridModel::values_(bool) const {
  const auto err = error.get();
  return {bot_id.get(),
          start_at.get(),
          take_profit_order_id.get(),
          first_step.get(),
          order_step.get(),
          step_plus.get(),
          martingale.get(),
          profit.get(),
          order_size.get(),
          balance_limit.get(),
          initial_balance_limit.get(),
          remainder.get(),
          start_balance.get(),
          total_cost.get(),
          total_amount.get(),
          start_price.get(),
          reload_price.get(),
          err ? DbValue(*err) : DbValue{},
          best_price.get(),
          trailing_profit_price.get(),
          position_at.get(),
          cooldown_until.get(),
          booked_rounds.get()};
}

void GridModel::load_(RowReader& row) {
  bot_id = row.integer();
  start_at = row.integer();
  take_profit_order_id = row.text();
  first_step = row.real();
  order_step = row.real();
  step_plus = row.real();
  martingale = row.real();
  profit = row.real();
  order_size = row.real();
  balance_limit = row.real();
  initial_balance_limit = row.real();  // null (a grid from before the column): no limit recorded
  remainder = row.real();
  start_balance = row.real();
  total_cost = row.real();
  total_amount = row.real();
  start_price = row.real();
  reload_price = row.real();
  error = row.opt_text();
  // Null in a grid from before the risk controls: no state.
  best_price = row.real();
  trailing_profit_price = row.real();
  position_at = row.integer();
  cooldown_until = row.integer();
  booked_rounds = row.integer();
}

void GridModel::copy_settings(const BotSettingsModel& settings) {
  first_step = settings.first_step.get();
  order_step = settings.order_step.get();
  step_plus = settings.step_plus.get();
  martingale = settings.martingale.get();
  order_size = settings.order_size.get();
  profit = settings.profit.get();
  bot_id = settings.bot_id.get().value_or(0);
}

std::shared_ptr<GridModel> GridModel::get_or_create(Store& store, const BotSettingsModel& settings) {
  const auto bot = settings.bot_id.get();
  if (!bot) throw OperationalException("A grid needs the settings of a stored bot");
  // Held across the look-up and the insert, so two threads never create two grids for one bot.
  RecursiveMutexLock lock(store.mutex());
  auto found = detail::load_records<GridModel>(store, detail::grids_layout(),
                                               "WHERE bot_id = ? ORDER BY id LIMIT 1", {*bot});
  if (!found.empty()) return found.front();
  auto grid = std::make_shared<GridModel>();
  grid->copy_settings(settings);
  store.add(grid);
  try {
    store.write(nullptr, Store::Report::own, grid.get());
  } catch (...) {
    store.forget(grid);  // a retry must not leave a second grid pending
    throw;
  }
  return grid;
}

void GridModel::delete_(Store& store, std::int64_t bot_id) {
  store.run("DELETE FROM grids WHERE bot_id = ?", {bot_id});
}

}  // namespace zenvor
