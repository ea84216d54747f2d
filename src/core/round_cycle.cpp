// The round cycle: passes that reconcile the exchange's orders with the grid's rows, keep the one
// take-profit order in step with the fills, follow the budget and place the entry orders.
#include <algorithm>

#include <spdlog/fmt/fmt.h>

#include "core/bot.hpp"
#include "core/bot_text.hpp"
#include "core/listed_orders.hpp"
#include "exchange/exchange.hpp"

namespace zenvor {

namespace {

bool open_or_closed(const Order& o) {
  return o.status == OrderStatus::open || o.status == OrderStatus::closed;
}
}  // namespace

bool Bot::_stop_check() {
  if (stop_requested()) throw WorkerStopped{};
  const State s = state;
  if (s != State::FORCED_STOP && s != State::STOPPED) return false;
  round_end_ = s == State::FORCED_STOP ? RoundEnd::forced_stop : RoundEnd::stopped;
  return true;
}

std::string_view to_name(RoundEnd end) {
  switch (end) {
    case RoundEnd::take_profit:
      return "take_profit";
    case RoundEnd::trailing_take_profit:
      return "trailing_take_profit";
    case RoundEnd::stop_loss:
      return "stop_loss";
    case RoundEnd::timeout:
      return "timeout";
    case RoundEnd::reload:
      return "reload";
    case RoundEnd::stopped:
      return "stopped";
    case RoundEnd::forced_stop:
      return "forced_stop";
    case RoundEnd::extra_stop:
      return "extra_stop";
    case RoundEnd::nothing_recovered:
      return "nothing_recovered";
    case RoundEnd::resumed_take_profit_closed:
      return "resumed_take_profit_closed";
    case RoundEnd::error:
      return "error";
  }
  return "";
}

void Bot::notify_round(RoundEvent event) const {
  if (!deps_.observe) return;
  event.round = round;
  deps_.observe(*this, event);
}

void Bot::report_end(RoundEnd end) {
  if (end_reported_) return;
  end_reported_ = true;
  last_round_booked_ = close_round_books(end);
  RoundEvent e;
  e.kind = RoundEvent::Kind::ended;
  e.end = end;
  e.booked = last_round_booked_;
  e.last_profit = last_profit;
  notify_round(std::move(e));
}

void Bot::report_fills(const GridModel& g) {
  if (!deps_.observe) return;
  for (const RowModel& row : g.rows) {
    if (!row.order || row.order->status != OrderStatus::closed) continue;
    if (std::find(reported_fills_.begin(), reported_fills_.end(), row.order->id) != reported_fills_.end())
      continue;
    reported_fills_.push_back(row.order->id);
    RoundEvent e;
    e.kind = RoundEvent::Kind::fill;
    e.order = row.order;
    e.step = row.step;
    e.amount = filled_part(*row.order).filled;
    notify_round(std::move(e));
  }
}

bool Bot::any_row_closed(const GridModel& g) const {
  return std::any_of(g.rows.begin(), g.rows.end(),
                     [](const RowModel& r) { return r.order && r.order->status == OrderStatus::closed; });
}

bool Bot::round_has_fills(const GridModel& g) const {
  return !books_.entry_parts.empty() || std::any_of(g.rows.begin(), g.rows.end(), [](const RowModel& r) {
    return r.order && filled_part(*r.order).filled > 0.0;
  });
}

OrderList Bot::orders() {
  auto ex = adapter();
  auto g = grid.get();
  if (!ex || !g) return nullptr;
  try {
    return ex->orders_since(pair, g->start_at);
  } catch (const std::exception& e) {
    log_info(fmt::format("Fetch orders error: {}", e.what()));
    return nullptr;
  }
}

bool Bot::_has_order_in_rows(const std::string& order_id) const {
  auto g = grid.get();
  if (!g) return false;
  return std::any_of(g->rows.begin(), g->rows.end(),
                     [&](const RowModel& r) { return r.order && r.order->id == order_id; });
}

RowModel Bot::_row_from_order(const Order& order) const {
  RowModel row;
  row.step = 0;
  row.price = order.price;
  row.amount = order.amount;
  row.cost = order.cost == 0.0 ? order.price * order.amount : order.cost;
  row.order = order;
  return row;
}

int Bot::_check_another_orders(const std::vector<Order>& orders) {
  auto g = grid.get();
  if (!g) return 0;
  int adopted = 0;
  for (const Order& o : orders) {
    if (o.side != _entry_side || !open_or_closed(o) || _has_order_in_rows(o.id) || other_bots_order(o))
      continue;
    log_info(fmt::format("Found another {} order: {} price: {} amount: {}", to_name(_entry_side),
                         o.side_name(), num(o.price), num(o.amount)));
    log_info("Another order: " + order_text(o) + "\n", false);
    RowModel row = _row_from_order(o);
    row.order_from_bot = false;
    ledger_note(o, OrderRole::adopted, 0);
    MutexLock lock(mutex_);
    g->rows.push_back(std::move(row));
    ++adopted;
  }
  if (adopted > 0) {
    const Direction dir = direction();
    MutexLock lock(mutex_);
    std::stable_sort(g->rows.begin(), g->rows.end(),
                     [dir](const RowModel& a, const RowModel& b) { return dir.nearer(a.price, b.price); });
  }
  return adopted;
}

void Bot::match_rows(GridModel& g, const std::vector<Order>& list, PassCounts& counts) {
  auto ex = adapter();
  auto record_fill = [&](std::size_t i, Order filled) {
    log_info(fmt::format("Order {} filled: {}", to_name(_entry_side), order_text(filled)), false);
    ledger_note(filled, g.rows[i].step == 0 ? OrderRole::adopted : OrderRole::entry, g.rows[i].step);
    MutexLock lock(mutex_);
    g.rows[i].order = std::move(filled);
    ++counts.closed;
  };
  for (std::size_t i = 0; i < g.rows.size();) {
    const RowModel& row = g.rows[i];
    if (row.order && row.order->status == OrderStatus::closed) {
      if (row.new_order) {
        ++counts.closed;
        MutexLock lock(mutex_);
        g.rows[i].new_order = false;
      }
      ++i;
      continue;
    }
    if (row.order) {
      const std::string order_id = row.order->id;
      const Order* it = listed_order(list, order_id);
      const bool found = it && open_or_closed(*it);
      if (found) {
        if (it->status == OrderStatus::closed) {
          auto fetched = ex->fetch_order(order_id, pair);
          if (fetched && fetched->status == OrderStatus::closed) record_fill(i, std::move(*fetched));
        } else if (it->filled != row.order->filled) {
          record_fill(i, *it);  // filled in part: the position and its take profit follow
        }
        ++i;
        continue;
      }
      // Missing from the list (or cancelled there): read it back, since a capped order history
      // drops filled orders too.
      const std::optional<Order> recorded = row.order;
      auto fetched = ex->fetch_order(order_id, pair);
      if (fetched) ledger_note(*fetched, row.step == 0 ? OrderRole::adopted : OrderRole::entry, row.step);
      // A cancelled order keeps what it filled: that part stays in the position when the row lets go.
      if (fetched && fetched->status == OrderStatus::canceled) retire_entry(fetched);
      if (fetched && fetched->status == OrderStatus::closed) {
        record_fill(i, std::move(*fetched));
        wait_interval();
        ++i;
        continue;
      }
      if (g.rows[i].step == 0) {
        log_info("Delete another order " + order_text(recorded));
        MutexLock lock(mutex_);
        g.rows.erase(g.rows.begin() + static_cast<std::ptrdiff_t>(i));
        ++counts.deleted;
        continue;
      }
      if (!fetched || fetched->status == OrderStatus::canceled) {
        log_info("Canceled order " + order_text(recorded), false);
        MutexLock lock(mutex_);
        g.rows[i].order.reset();
        g.rows[i].new_order = false;
        ++counts.canceled;
      }
      wait_interval();
      ++i;
      continue;
    }
    // A level without an order: an order placed for it earlier (before a restart, or whose
    // confirmation was lost) is found by its price and amount.
    const double price = row.price;
    const double amount = row.amount;
    const Order* found = recoverable_order(list, price, amount, _entry_side, [this](const Order& o) {
      return other_bots_order(o) || _has_order_in_rows(o.id);
    });
    if (found) {
      const Order& o = *found;
      log_info(fmt::format("Recovered order {} order: {}\n", to_name(_entry_side), order_text(o)), false);
      ledger_note(o, OrderRole::entry, row.step);
      MutexLock lock(mutex_);
      g.rows[i].order = o;
      ++counts.recovered;
    }
    ++i;
  }
}

void Bot::recalculate_figures(GridModel& g) {
  _recalculate_profit(g);
  _recalculate_profit_order();
  refresh_holding();
}

bool Bot::resumed_take_profit(GridModel& g, const std::vector<Order>& list) {
  auto ex = adapter();
  const std::string tp_id = g.take_profit_order_id;
  auto tp = ex->fetch_order(tp_id, pair);
  wait_interval();
  if (!tp) return false;
  if (tp->status != OrderStatus::closed) {
    g.take_profit_order = tp;
    return false;
  }
  // It filled while the program was down: book the round it closed before starting a new one.
  PassCounts counts;
  match_rows(g, list, counts);
  report_fills(g);
  std::vector<std::string> canceled;
  book_take_profit(g, tp, &canceled);
  // Told now: the booking is committed, and a program end in the pauses below must not lose its report.
  report_end(RoundEnd::resumed_take_profit_closed);
  for (const Order& o : list) {
    if (o.status != OrderStatus::open || o.id == tp_id || other_bots_order(o)) continue;
    if (std::find(canceled.begin(), canceled.end(), o.id) != canceled.end()) continue;
    _cancel_order(o);
  }
  return true;
}

void Bot::_execute_entry() {
  auto g = grid.get();
  auto ex = adapter();
  if (!g || !ex) return;
  const int max_open = bot_settings()->open_orders;
  int open = 0;
  for (std::size_t i = 0; i < g->rows.size(); ++i) {
    if (open >= max_open) return;
    const RowModel& row = g->rows[i];
    if (row.order && row.order->status == OrderStatus::open) {
      ++open;
      continue;
    }
    if (row.order && row.order->status != OrderStatus::canceled) continue;  // filled
    const double amount = row.amount;
    const double price = row.price;
    const double cost = row.cost;
    const int step = row.step;
    ex->balance_refresh();
    // News of the bot's orders (a fill) goes first: the next pass acts on it, then places the rest.
    if (pause_unless_news()) return;
    const double free = ex->get_balance(budget_currency());
    if (free <= direction().budget_of(cost, amount)) continue;
    auto placed = execute_entry_order(amount, price, step);
    const bool news = pause_unless_news();
    if (!placed) {
      if (news) return;
      continue;
    }
    if (i < g->rows.size()) retire_entry(g->rows[i].order);  // what the cancelled order filled stays
    MutexLock lock(mutex_);
    if (i < g->rows.size()) {
      g->rows[i].order = std::move(placed);
      g->rows[i].new_order = true;
    }
    g->updated = true;
    return;
  }
}

void Bot::round_run(bool recovery) {
  auto ex = adapter();
  if (!ex) return;
  current_price = ex->get_price(pair);
  round_end_ = RoundEnd::stopped;
  reported_fills_.clear();
  trailing_limit_due_ = false;
  bool ledger_recovered = false;
  const std::string dashes46(46, '-');
  for (;;) {
    round_step += 1;
    PassCounts c;
    if (_stop_check()) return;
    std::uint64_t news = ex->order_news(pair, id);
    auto list = orders();
    if (!list) {
      wait(10.0);
      continue;
    }
    // Orders that moved on since the last pass (pushed while the bot was busy) are acted on at once;
    // otherwise the pause, which the next such update ends early.
    if (news == 0 || news == seen_news_) {
      if (wait_interval()) {
        news = ex->order_news(pair, id);
        if (auto now = orders()) list = std::move(now);
      }
    }
    seen_news_ = news;
    if (_stop_check()) return;
    auto g = grid.get();
    if (!g) return;

    if (!list->empty()) {
      if (recovery && !ledger_recovered) {
        // The ledger knows the round's orders by id: a capped or paged history cannot hide them.
        ledger_recovered = true;
        c.recovered += recover_from_ledger(*g, *list);
      }
      if (recovery && !g->take_profit_order_id.get().empty()) {
        if (resumed_take_profit(*g, *list)) {
          round_end_ = RoundEnd::resumed_take_profit_closed;
          return;
        }
      }
      match_rows(*g, *list, c);
      if (list->size() != _last_orders_count) {
        _last_orders_count = list->size();
        c.another = _check_another_orders(*list);
      }
    }
    if (_stop_check()) return;

    report_fills(*g);
    track_drawdown(ex->cached_price(pair));
    if (_check_reload()) {
      round_end_ = RoundEnd::reload;
      return;
    }

    if (recovery) {
      recovery = false;
      if (c.recovered == 0) {
        log_info("Nothing recovery. Starting new round...");
        g->start_at = 0;
        Record::commit(db());
        round_end_ = RoundEnd::nothing_recovered;
        return;
      }
    }
    if (_stop_check()) return;

    if (_check_take_profit_order(*list)) {
      // The order the trailing take profit placed at the take-profit price once the price fell back.
      round_end_ = g->trailing_profit_price > 0.0 ? RoundEnd::trailing_take_profit : RoundEnd::take_profit;
      report_end(round_end_);  // before the pause: the booking is committed whatever happens in it
      wait_interval();
      return;
    }
    if (_stop_check()) return;

    auto s = bot_settings();
    const int changes = c.recovered + c.deleted + c.closed + c.canceled;
    const double settings_profit = s->profit;
    if (c.another > 0 || changes > 0) {
      log_info("Entry orders changed.");
      log_info(fmt::format(
                   "VALUES: another_orders: {}, recovered_orders: {}, deleted_orders: {}, closed_orders: {}, "
                   "canceled_orders: {}. ",
                   c.another, c.recovered, c.deleted, c.closed, c.canceled),
               false);
      log_info("Need recalculate take profit order...");
      if (g->profit != settings_profit) g->profit = settings_profit;
      recalculate_figures(*g);
      g->updated = true;
    } else if (g->profit != settings_profit) {
      log_info(fmt::format("Profit settings updated. Old {}| New({})\n Need recalculate take profit order...",
                           num(g->profit), num(settings_profit)));
      g->profit = settings_profit;
      recalculate_figures(*g);
      g->updated = true;
      Record::commit(db());
    }
    if (_stop_check()) return;

    if (auto end = _check_risk(*g)) {
      round_end_ = *end;
      report_end(round_end_);
      wait_interval();
      return;
    }
    if (_stop_check()) return;

    bool due = false;
    const auto tp = g->take_profit_order.get();
    if (tp && (tp->amount != g->take_profit_amount || tp->price != g->take_profit_price)) {
      const std::string tp_id = g->take_profit_order_id;
      if (!tp_id.empty()) {
        pace_request();
        auto current = ex->fetch_order(tp_id, pair);
        CancelOutcome outcome;
        if (current && current->status == OrderStatus::open) outcome = cancel_order_detail(current);
        if (outcome.canceled) {
          // What it sold before the cancel is out of the position: the new order covers the rest.
          const std::optional<Order> old = outcome.read_back ? outcome.read_back : current;
          ledger_note(*old, OrderRole::take_profit, 0);
          retire_exit(old);
          if (old->filled > 0.0) _recalculate_profit_order();
          g->take_profit_order_id = "";
          Record::commit(db());
          pace_request();
          due = true;
        }
      } else {
        g->take_profit_order = std::nullopt;
        due = true;
      }
    } else if (!tp && g->take_profit_price > 0.0 && g->take_profit_amount > 0.0) {
      due = true;
    }
    if (due && take_profit_held_back(*g)) due = false;  // the trailing take profit exits instead
    if (_stop_check()) return;

    if (due) {
      log_info("Need set take profit order");
      auto placed = execute_exit_order(g->take_profit_amount, g->take_profit_price);
      log_info(dashes46);
      if (placed) {
        // Recorded before the wait: a crash inside it must not leave our own order unknown.
        refresh_holding();
        g->take_profit_order_id = placed->id;
        g->take_profit_order = placed;
        g->updated = true;
        Record::commit(db());
        RoundEvent e;
        e.kind = RoundEvent::Kind::take_profit_placed;
        e.order = std::move(placed);
        notify_round(std::move(e));
      }
      wait_interval();
    }
    if (_stop_check()) return;

    _check_balances_and_limits();
    if (_stop_check()) return;

    _execute_entry();
    if (_stop_check()) return;

    const State st = state;
    if (st == State::STOPPING && g->take_profit_order_id.get().empty()) {
      // A bought position is never left behind: with a fill the round goes on until it is booked.
      try {
        if (!round_has_fills(*g)) {
          _cancel_open_orders();
          if (round_has_fills(*g)) recalculate_figures(*g);  // filled in part before the cancel
        }
        // What cannot be sold (nothing filled, or dust below the market's minimum) is carried.
        if (!round_has_fills(*g) || (!any_row_closed(*g) && g->take_profit_amount <= 0.0)) {
          round_end_ = RoundEnd::stopped;
          return;
        }
      } catch (const std::exception& e) {
        log_info(fmt::format("STOPPING ERROR: {}", e.what()));
      }
    }
    if (state == State::EXTRA_STOP) {
      try {
        _sell_all_and_exit();
        round_end_ = RoundEnd::extra_stop;
        return;
      } catch (const std::exception& e) {
        log_info(fmt::format("EXTRA_STOP ERROR: {}", e.what()));
      }
    }
    ++passes_since_restart_;
  }
}

}  // namespace zenvor
