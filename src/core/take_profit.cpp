// Take-profit accounting: the figures of the one take-profit order, its reconciliation with the
// exchange's orders, the booking of a filled round, and the reload of a grid the price ran away from.
#include <spdlog/fmt/fmt.h>

#include "common/clock.hpp"
#include "core/bot.hpp"
#include "core/bot_text.hpp"
#include "core/listed_orders.hpp"
#include "exchange/exchange.hpp"
#include "settings/settings.hpp"

namespace zenvor {

TakeProfitContext Bot::take_profit_context() {
  TakeProfitContext c;
  c.dir = direction();
  if (auto g = grid.get()) c.profit_percent = g->profit;
  if (auto m = market.get()) c.limits = m->limits;
  auto ex = adapter();
  c.amount_to_precision = [ex, this](double a) { return ex->amount_to_precision(pair, a); };
  c.price_to_precision = [ex, this](double p) { return ex->price_to_precision(pair, p); };
  return c;
}

void Bot::_recalculate_profit_order() {
  auto g = grid.get();
  auto ex = adapter();
  if (!g || !ex) return;
  g->take_profit_amount = 0.0;
  g->take_profit_price = 0.0;
  const TakeProfitContext context = take_profit_context();
  TakeProfitFigures f = take_profit_figures(context, held_position());
  if (!f.note && books_.carried.amount > 0.0) {
    // The carried position must still be in the wallet. Our own open take-profit order holds part of
    // it, and that part is freed when the order is replaced.
    const Direction dir = direction();
    ex->balance_refresh(false);  // a cache older than the refresher's age (or never filled) is read anew
    double available = ex->get_balance(dir.held(base_currency, stake_currency));
    const auto tp = g->take_profit_order.get();
    if (tp && tp->status == OrderStatus::open && !g->take_profit_order_id.get().empty()) {
      const double rest = tp->amount - tp->filled;
      available += dir.is_long() ? rest : rest * tp->price;
    }
    const double needed = dir.is_long() ? f.amount : f.amount * f.price;
    if (available < needed) {
      release_carried("Recalculate profit order. Remaining funds used. Reset remainder.");
      f = take_profit_figures(context, held_position());
    }
  }
  if (f.note) {
    log_info(*f.note, false);
    return;
  }
  log_info(fmt::format("Recalculate profit order. Price: {} Amount: {}", num(f.price), num(f.amount)));
  g->take_profit_price = f.price;
  g->take_profit_amount = f.amount;
}

bool Bot::_check_take_profit_order(const std::vector<Order>& orders) {
  auto g = grid.get();
  auto ex = adapter();
  if (!g || !ex) return false;
  const std::string tp_id = g->take_profit_order_id;
  bool booked = false;
  if (!tp_id.empty()) {
    bool found = false;
    std::optional<Order> lost;
    for (const Order& o : orders) {
      if (o.side != _exit_side) continue;
      if (same_order_id(o.id, tp_id)) {
        found = true;
        ledger_note(o, OrderRole::take_profit, 0);
        if (o.status == OrderStatus::closed) {
          if (!booked) booked = book_take_profit(*g, std::nullopt, nullptr);
        } else if (o.status == OrderStatus::canceled) {
          lost = o;
        } else if (g->take_profit_order.get() != o) {
          // Also a part filled since the last look: the position it sold is out of what is held.
          g->take_profit_order = o;
          g->updated = true;
          refresh_holding();
        }
      } else if (o.status == OrderStatus::open && !other_bots_order(o)) {
        _cancel_order(o);
      }
    }
    if (!found) {
      auto fetched = ex->fetch_order(tp_id, pair);
      wait_interval();
      g->take_profit_order = fetched;
      if (fetched) ledger_note(*fetched, OrderRole::take_profit, 0);
      if (fetched && fetched->status == OrderStatus::closed) {
        // Filled, but gone from a capped order history: it would never show up in the list again.
        booked = book_take_profit(*g, fetched, nullptr);
      } else if (fetched && fetched->status == OrderStatus::canceled) {
        lost = fetched;
      }
    }
    if (lost && !booked) {
      // Cancelled outside the bot: forget it, so that the round places a new one for what is still held.
      log_info("Canceled take profit order " + tp_id);
      retire_exit(lost);
      g->take_profit_order_id = "";
      g->take_profit_order = std::nullopt;
      g->updated = true;
      Record::commit(db());
      _recalculate_profit_order();
    }
  } else {
    for (const Order& o : orders) {
      if (o.side == _exit_side && o.status == OrderStatus::open && !other_bots_order(o)) _cancel_order(o);
    }
  }
  return booked;
}

bool Bot::book_take_profit(GridModel& g, std::optional<Order> fetched,
                           std::vector<std::string>* canceled_ids) {
  auto ex = adapter();
  log_info("Take profit order filled!!! Calculate profit.");
  std::optional<Order> order = fetched ? std::move(fetched) : ex->fetch_order(g.take_profit_order_id, pair);
  if (!order) return false;
  log_info("Order: " + order_text(order) + "\n", false);
  ledger_note(*order, OrderRole::take_profit, 0);

  // Entries still open are cancelled; what they filled meanwhile stays in the position, which goes on.
  for (std::size_t i = 0; i < g.rows.size(); ++i) {
    const std::optional<Order> row_order = g.rows[i].order;
    if (!row_order || row_order->status != OrderStatus::open) continue;
    CancelOutcome outcome = cancel_order_detail(row_order);
    if (canceled_ids) canceled_ids->push_back(row_order->id);
    take_cancel_outcome(g, i, outcome);
  }

  const double result = book_exit(*order);
  log_info(fmt::format("Remainder: {} {}", num(books_.outgoing.amount),
                       direction().held(base_currency, stake_currency)));
  last_profit = result;
  profit += result;
  log_info(fmt::format("Profit round {}: {:.10f} \n{}", pair, result, std::string(140, '-')));

  report_profit(*order, result, g.start_price);
  close_round(g);
  BotModel::update_profit(db(), id, profit);
  Record::commit(db());
  return true;
}

void Bot::report_profit(const Order& sold, double result, double start_price) {
  if (!global_setting || !global_setting->send_profit() || result <= 0.0 || !deps_.report) return;
  auto ex = adapter();
  ProfitReport r;
  r.amount = sold.amount;
  r.price = sold.price;
  r.cost = sold.cost;
  r.profit_total = profit;
  r.profit = result;
  r.exchange = ex ? ex->id() : exchange_name;
  r.pair = pair;
  r.strategy = std::string(to_name(strategy.value_or(Strategies::LONG)));
  r.start_price = start_price;
  try {
    deps_.report(r);
  } catch (const std::exception& e) {
    // The report is the service's business: it never undoes or repeats a booking.
    log_info(fmt::format("Send profit error: {}", e.what()), false);
  }
}

double Bot::book_exit(const Order& exit) {
  const Booking b = round_booking(exit);
  books_.last_exit = exit;
  books_.outgoing = b.carried;
  books_.booked = true;
  if (auto g = grid.get()) g->remainder = b.carried.amount;
  holding = b.carried;
  return b.profit;
}

bool Bot::_check_reload() {
  auto g = grid.get();
  auto ex = adapter();
  if (!g || !ex) return false;
  if (round_has_fills(*g)) return false;
  if (g->take_profit_order.get()) return false;
  auto s = bot_settings();
  const double reload = s->reload;
  if (g->reload != reload) {
    g->reload = reload;
    const double start = g->start_price;
    const double move = start / 100.0 * reload;
    g->reload_price = ex->price_to_precision(pair, direction().away(start, move));
  }
  ex->tickers_refresh();
  const double price = ex->get_price(pair);
  // The pause after the ticker request; with the orders pushed the prices come from the account's
  // shared refresher, and a fill found in this pass goes on to its take profit at once.
  if (!ex->holds_orders(pair)) wait_interval();
  // 0.0 means no price is known (the ticker fetch failed): never a reason to give up the grid.
  if (price <= 0.0) return false;
  const double reload_price = g->reload_price;
  if (direction().reached(price, reload_price)) {
    log_info("Reload orders...");
    try {
      _cancel_open_orders();
    } catch (const std::exception& e) {
      log_info(fmt::format("Reload orders fail: {}", e.what()));
      return false;
    }
    // An entry that filled (even in part) while it was being cancelled keeps the grid.
    return !round_has_fills(*g);
  }
  return false;
}

}  // namespace zenvor
