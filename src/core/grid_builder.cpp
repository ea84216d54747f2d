#include "core/grid_builder.hpp"

#include <cmath>
#include <utility>

#include "common/number_format.hpp"
#include "core/books.hpp"
#include "exchange/market_rules.hpp"

namespace zenvor {
namespace {

// The first level is enlarged in tenths of a percentage point; past the whole limit no larger level
// could pass the budget test, so the enlarging stops there.
constexpr double kRaisesPerPoint = 10.0;
constexpr double kMaxSizePercent = 100.0;

}  // namespace

// Without a market record there is no precision to apply.
double GridBuilder::price_rule(double price) const {
  return context_.market ? price_to_precision(*context_.market, context_.mode, price) : price;
}

double GridBuilder::amount_rule(double amount) const {
  return context_.market ? amount_to_precision(*context_.market, context_.mode, amount) : amount;
}

void GridBuilder::log(const std::string& line) const {
  if (context_.log) context_.log(line);
}

void GridBuilder::log_file(const std::string& line) const {
  if (context_.log_file) context_.log_file(line);
}

double GridBuilder::_next_price(const GridModel& grid, double price, int step) const {
  if (price == 0.0 && context_.current_price) price = context_.current_price();
  const bool is_long = context_.strategy == Strategies::LONG;
  double next = 0.0;
  if (step <= 1) {
    const double first_step = grid.first_step;
    next = is_long ? price * (1 - first_step / 100) : price * (1 + first_step / 100);
  } else {
    const double distance = price * (grid.order_step + grid.step_plus * (step - 1)) / 100;
    next = is_long ? price - distance : price + distance;
  }
  return price_rule(next);
}

double GridBuilder::_next_amount(const GridModel& grid, double amount, int step) const {
  if (step <= 1) return amount;
  return amount_rule(amount + amount * grid.martingale / 100);
}

double GridBuilder::first_amount(const GridModel& grid, double price, double min_cost,
                                 double max_cost) const {
  const bool is_long = context_.strategy == Strategies::LONG;
  const double limit = grid.balance_limit;
  const double order_size = grid.order_size;
  // Long limits are in stake, so the size is a cost; short limits are in base, so it is an amount.
  auto cost_at = [&](double size) { return is_long ? limit * size / 100 : limit * size / 100 * price; };

  double cost = cost_at(order_size);
  if ((max_cost > 0 && max_cost > cost) || max_cost == 0) {
    if (cost < min_cost) {
      double amount = 0.0;
      for (int k = 1; cost < min_cost; ++k) {
        const double size = order_size + k / kRaisesPerPoint;
        if (size > kMaxSizePercent) break;
        amount = amount_rule(cost_at(size) / price);
        cost = price * amount;
      }
      // Keep the amount found: cost / price need not give it back exactly, and truncating that
      // could lose one unit and drop the level below the minimum cost again.
      return amount;
    }
  } else if (max_cost > 0) {
    cost = max_cost;
  }
  return amount_rule(cost / price);
}

std::optional<RowModel> GridBuilder::_next_row(GridModel& grid, const RowModel& prev) const {
  if (!context_.market) return std::nullopt;
  const MarketLimits& limits = context_.market->limits;
  const double min_cost = limits.cost.min.value_or(0.0);
  const double max_cost = limit_max(limits.cost).value_or(0.0);

  RowModel row;
  row.step = prev.step + 1;
  row.price = _next_price(grid, prev.price, row.step);
  if (row.price == 0.0 || !std::isfinite(row.price)) return std::nullopt;

  if (const auto min_price = limit_min(limits.price); min_price && row.price < *min_price) {
    if (prev.price == *min_price) return std::nullopt;
    row.price = *min_price;
  }
  if (const auto max_price = limit_max(limits.price); max_price && row.price > *max_price) {
    if (prev.price == *max_price) return std::nullopt;
    row.price = *max_price;
  }

  row.amount = row.step == 1 ? first_amount(grid, row.price, min_cost, max_cost)
                             : _next_amount(grid, prev.amount, row.step);
  if (row.amount == 0.0 || !std::isfinite(row.amount)) return std::nullopt;
  if (const auto min_amount = limit_min(limits.amount); min_amount && row.amount < *min_amount) {
    row.amount = *min_amount;
  }
  if (const auto max_amount = limit_max(limits.amount); max_amount && row.amount > *max_amount) {
    row.amount = *max_amount;
  }

  row.cost = row.price * row.amount;
  row.sum_cost = prev.sum_cost + row.cost;
  if (!std::isfinite(row.cost) || !std::isfinite(row.sum_cost)) return std::nullopt;
  if (row.cost < min_cost) return std::nullopt;
  if (max_cost > 0 && row.cost > max_cost) return std::nullopt;

  // Strict: a level that would use the budget exactly is refused.
  const double limit = grid.balance_limit;
  const bool fits = context_.strategy == Strategies::LONG ? limit - (grid.total_cost + row.cost) > 0
                                                          : limit - (grid.total_amount + row.amount) > 0;
  if (!fits) return std::nullopt;
  grid.total_cost += row.cost;
  grid.total_amount += row.amount;
  return row;
}

bool GridBuilder::_reset_rows(GridModel& grid, bool live) const {
  if (live) log("Reset grid rows");
  if (!context_.market) return false;
  Mutex* guard = live ? context_.rows_mutex : nullptr;
  auto replace_rows = [&](std::vector<RowModel>& rows) {
    if (guard) {
      std::lock_guard lock(*guard);
      grid.rows.swap(rows);
    } else {
      grid.rows.swap(rows);
    }
  };

  // The old list comes back empty but keeps its storage for the new ladder.
  std::vector<RowModel> rows;
  replace_rows(rows);
  rows.clear();
  grid.total_amount = 0.0;
  grid.total_cost = 0.0;
  grid.in_orders = 0.0;

  const MarketLimits& limits = context_.market->limits;
  const Direction dir(context_.strategy);
  const std::optional<double> min_budget = dir.is_long() ? limits.cost.min : limits.amount.min;
  if (min_budget && grid.balance_limit < *min_budget) {
    const std::string& currency = dir.budget(context_.base_currency, context_.stake_currency);
    const std::string text = currency + " limit < " + shortest_decimal(*min_budget);
    grid.error = text;
    if (live) log(text);
    return false;
  }

  // Built aside and swapped in whole, so a reader never walks a half-built list.
  RowModel last;
  last.price = grid.start_price;
  while (static_cast<int>(rows.size()) < kMaxLevels) {
    std::optional<RowModel> row = _next_row(grid, last);
    if (!row) break;
    if (live) {
      log_file("Row[step:" + std::to_string(row->step) + " amount:" + shortest_decimal(row->amount) +
               " price:" + shortest_decimal(row->price) + " cost:" + shortest_decimal(row->cost) + "]");
    }
    last = *row;
    rows.push_back(std::move(*row));
  }

  if (rows.size() < 2) {
    // The rows stay empty, so the totals of the refused ladder go too.
    grid.total_amount = 0.0;
    grid.total_cost = 0.0;
    grid.error = std::string("Calculated rows < 2");
    if (live) log("Calculated rows < 2");
    return false;
  }
  log_file("End rows\n");
  _recalculate_profit(grid, rows);
  replace_rows(rows);
  return true;
}

void GridBuilder::_recalculate_profit(GridModel& grid) const {
  if (context_.rows_mutex) {
    std::lock_guard lock(*context_.rows_mutex);
    _recalculate_profit(grid, grid.rows);
  } else {
    _recalculate_profit(grid, grid.rows);
  }
}

void GridBuilder::_recalculate_profit(GridModel& grid, std::vector<RowModel>& rows) const {
  const bool is_long = context_.strategy == Strategies::LONG;
  const std::string& fee_currency =
      Direction(context_.strategy).held(context_.base_currency, context_.stake_currency);
  const double profit_percent = grid.profit;
  double total_cost = 0.0;
  double total_amount = 0.0;
  double current_total_cost = 0.0;
  double current_total_amount = 0.0;
  for (RowModel& row : rows) {
    total_cost += row.cost;
    total_amount += row.amount;
    double fee = 0.0;
    if (row.order && row.order->fee && row.order->fee->currency == fee_currency) fee = row.order->fee->cost;
    if (is_long) {
      total_amount -= fee;
      row.profit = total_cost * profit_percent / 100;
      row.profit_price = price_rule((total_cost + row.profit) / total_amount);
    } else {
      total_cost -= fee;
      row.profit = total_amount * profit_percent / 100;
      row.profit_price = price_rule(total_cost / (total_amount + row.profit));
    }
    if (row.order && row.order->status == OrderStatus::closed) {
      current_total_cost += row.order->cost;
      if (!is_long && fee > 0) current_total_cost -= fee;
      current_total_amount = total_amount;
    }
  }
  grid.total_cost = total_cost;
  grid.total_amount = total_amount;
  grid.current_total_cost = current_total_cost;
  grid.current_total_amount = current_total_amount;
}

PlaygroundGrid GridBuilder::get_playground_grid(const BotSettingsModel& settings, double balance,
                                                double price) const {
  if (context_.exchange_good && !context_.exchange_good()) return {nullptr, "Exchange API not working"};
  auto grid = std::make_shared<GridModel>();
  grid->start_balance = balance;
  grid->start_price = price;
  grid->copy_settings(settings);
  grid->balance_limit = settings.limit_in_percent == 1 ? balance * settings.balance_limit_p / 100
                                                       : static_cast<double>(settings.balance_limit_n);
  _reset_rows(*grid, false);
  return {grid, std::nullopt};
}

}  // namespace zenvor
