// Balance limits and the forced exit: keeps the running grid within the bot's budget and sells the
// round's position at market on "Sell all and stop".
#include <spdlog/fmt/fmt.h>

#include "core/bot.hpp"
#include "core/bot_text.hpp"
#include "exchange/exchange.hpp"

namespace zenvor {

namespace {}  // namespace

double Bot::_primary_balance() {
  auto ex = adapter();
  return ex ? ex->get_balance(budget_currency()) : 0.0;
}

void Bot::_check_balances_and_limits() {
  auto g = grid.get();
  if (!g) return;
  auto s = bot_settings();
  if (s->limit_in_percent == 0) {
    const double limit = s->balance_limit_n;
    if (g->balance_limit != limit) {
      const bool lower = g->balance_limit > limit;
      g->balance_limit = limit;
      if (lower) {
        _del_grid_rows();
      } else {
        _add_grid_rows();
      }
    }
  }
  const double balance = _primary_balance();
  if (balance == _last_balance) return;
  log_info(fmt::format("Check balances and limits. balance: {}  last: {}", num(balance), num(_last_balance)));
  double used = 0.0;
  for (const RowModel& row : g->rows) {
    if (row.order) used += direction().budget_of(row.cost, row.amount);
  }
  g->in_orders = used;
  const double limit = g->balance_limit;
  log_info(fmt::format("used: {} balance_limit: {}", num(used), num(limit)));
  if (balance > _last_balance) {
    if (_last_balance < limit - used) _add_grid_rows();
  } else if (limit - used > balance) {
    _del_grid_rows();
  }
  _last_balance = balance;
}

void Bot::_add_grid_rows() {
  auto g = grid.get();
  if (!g || g->rows.empty()) return;
  log_info("Balance or limit updated");
  const RowModel* last = nullptr;
  for (const RowModel& row : g->rows) {
    if (row.step > 0) last = &row;
  }
  if (!last) return;  // only adopted rows: no level to continue from
  RowModel prev = *last;
  int added = 0;
  while (auto next = _next_row(*g, prev)) {
    prev = *next;
    MutexLock lock(mutex_);
    g->rows.push_back(std::move(*next));
    ++added;
  }
  if (added > 0) {
    log_info("Added new row/rows");
    g->updated = true;
    _recalculate_profit(*g);
  }
}

void Bot::_del_grid_rows() {
  auto g = grid.get();
  auto ex = adapter();
  if (!g || !ex || g->rows.empty()) return;
  log_info("Balance or limit updated. Checking and removing extra rows");
  ex->balance_refresh();
  const double real_limit = g->in_orders + _primary_balance();
  const double limit = g->balance_limit;
  double running = 0.0;
  std::size_t cut = g->rows.size();
  for (std::size_t i = 0; i < g->rows.size(); ++i) {
    running += direction().budget_of(g->rows[i].cost, g->rows[i].amount);
    if (running > limit || running > real_limit) {
      cut = i;
      break;
    }
  }
  if (cut == g->rows.size()) return;
  std::size_t removed = 0;
  {
    MutexLock lock(mutex_);
    auto& rows = g->rows;
    auto keep_end = std::stable_partition(rows.begin() + static_cast<std::ptrdiff_t>(cut), rows.end(),
                                          [](const RowModel& r) { return r.order.has_value(); });
    removed = static_cast<std::size_t>(rows.end() - keep_end);
    rows.erase(keep_end, rows.end());
  }
  if (removed > 0) {
    log_info("Extra rows deleted");
    g->updated = true;
  }
}

void Bot::_sell_all_and_exit() {
  auto g = grid.get();
  auto ex = adapter();
  if (!g || !ex) return;
  log_info("Sell all and exit");
  auto drop_grid = [&] {
    retire_rows(*g);
    MutexLock lock(mutex_);
    grid = nullptr;
  };
  if (!direction().is_long()) {
    // Selling everything is a long bot's exit; a short bot stops with its entries cancelled and its
    // position (and take-profit order) left to the user rather than trade blind.
    _cancel_open_orders();
    books_.release_all = true;
    drop_grid();
    return;
  }
  exit_at_market(*g);
  drop_grid();
}

std::optional<Order> Bot::exit_at_market(GridModel& g) {
  _cancel_open_orders();  // what they filled before the cancel is part of what is sold
  if (held_position().amount > 0.0) {
    if (auto tp = g.take_profit_order.get()) {
      CancelOutcome outcome = cancel_order_detail(tp);
      retire_exit(outcome.read_back ? outcome.read_back : tp);
      g.take_profit_order = std::nullopt;
    }
  }
  // Long: the base held. Short: the base the held quote buys back at the current price.
  double amount = held_position().amount;
  if (amount > 0.0 && !direction().is_long()) {
    try {
      auto ex = adapter();
      ex->tickers_refresh();
      const double price = ex->get_price(pair);
      amount = price > 0.0 ? ex->amount_to_precision(pair, amount / price) : 0.0;
    } catch (const std::exception& e) {
      log_info(fmt::format("SELL AND EXIT ERROR: {}", e.what()));
      amount = 0.0;
    }
    if (amount <= 0.0) {
      books_.release_all = true;
      return std::nullopt;
    }
  }
  if (amount > 0.0) {
    auto m = market.get();
    if (m && m->limits.amount.min && amount < *m->limits.amount.min) {
      log_info(fmt::format("SELL AND EXIT ERROR: Amount({}) < MIN AMOUNT({})", num(amount),
                           num(*m->limits.amount.min)));
      books_.release_all = true;  // it stays in the wallet, outside the bot's books
      return std::nullopt;
    }
    if (m && m->limits.amount.max && *m->limits.amount.max > 0.0 && *m->limits.amount.max < amount) {
      amount = *m->limits.amount.max;
    }
    auto sold = execute_exit_order(amount, 0.0, true);
    if (sold) {
      log_info(fmt::format("Created new take profit order: {} price: {} cost: {} amount: {} fee: {}",
                           sold->side_name(), num(sold->price), num(sold->cost), num(sold->amount),
                           fee_text(sold->fee)));
      // Only what was sold is booked; what the market's precision left (dust) keeps its cost.
      const double result = book_exit(*sold);
      last_profit = result;
      profit += result;
      log_info(fmt::format("Profit: {} {}", num(result), budget_currency()));
      BotModel::update_profit(db(), id, profit);
    } else {
      log_info("Can not create take profit order");
      books_.release_all = true;
    }
    return sold;
  }
  return std::nullopt;
}

}  // namespace zenvor
