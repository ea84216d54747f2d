// Take-profit accounting: the figures of the one take-profit order, its reconciliation with the
// exchange's orders, the booking of a filled round, and the reload of a grid the price ran away from.
#include <spdlog/fmt/fmt.h>

#include "common/clock.hpp"
#include "core/bot.hpp"
#include "core/bot_text.hpp"
#include "exchange/exchange.hpp"
#include "settings/settings.hpp"

namespace zenvor {

namespace {
constexpr const char* kOpen = "open";
constexpr const char* kClosed = "closed";
constexpr const char* kCanceled = "canceled";

double fee_in(const Order& order, const std::string& currency) {
  return order.fee && order.fee->currency == currency ? order.fee->cost : 0.0;
}
}  // namespace

void Bot::_recalculate_profit_order() {
  auto g = grid.get();
  auto ex = adapter();
  if (!g || !ex) return;
  g->take_profit_amount = 0.0;
  g->take_profit_price = 0.0;
  double amount = 0.0;
  double price = 0.0;
  double stake = 0.0;
  const bool long_bot = is_long();
  for (const RowModel& row : g->rows) {
    if (!row.order || row.order->status != kClosed) continue;
    const Order& o = *row.order;
    if (long_bot) {
      amount = ex->amount_to_precision(pair, amount + o.amount - fee_in(o, base_currency));
      price = row.profit_price;
    } else {
      price = row.profit_price;
      stake += o.cost - fee_in(o, stake_currency);
      amount = price > 0.0 ? ex->amount_to_precision(pair, stake / price) : 0.0;
    }
  }
  if (amount == 0.0 && price == 0.0) {
    log_info(fmt::format("take_profit_price == {}  take_profit_amount == {}", num(price), num(amount)),
             false);
    return;
  }

  if (auto m = market.get()) {
    const MarketLimits& lim = m->limits;
    if (lim.amount.min && amount < *lim.amount.min) {
      log_info(fmt::format("limits {} < {}", num(amount), num(*lim.amount.min)), false);
      return;
    }
    if (lim.amount.max && *lim.amount.max > 0.0 && amount > *lim.amount.max) amount = *lim.amount.max;
    if (lim.price.min && price < *lim.price.min) {
      log_info(fmt::format("limits {} < {}", num(price), num(*lim.price.min)), false);
      return;
    }
    if (lim.price.max && *lim.price.max > 0.0 && price > *lim.price.max) price = *lim.price.max;
    const double cost = amount * price;
    if (lim.cost.min && cost < *lim.cost.min) {
      log_info("limits cost", false);
      return;
    }
    if (lim.cost.max && *lim.cost.max > 0.0 && cost > *lim.cost.max) {
      amount = ex->amount_to_precision(pair, *lim.cost.max / price);
    }
  }

  if (price > 0.0) {
    const double remainder = g->remainder;
    // The position our own open take-profit order holds is freed when that order is replaced, so it
    // counts as available for the remainder check.
    const auto tp = g->take_profit_order.get();
    const bool tp_open = tp && tp->status == kOpen && !g->take_profit_order_id.get().empty();
    auto use_remainder = [&](double new_amount, double needed, double available) {
      if (new_amount <= amount) return;
      if (available >= needed) {
        log_info(fmt::format("Recalculate profit order. New amount:{} old: {}", num(new_amount), num(amount)),
                 false);
        amount = new_amount;
      } else {
        log_info("Recalculate profit order. Remaining funds used. Reset remainder.", false);
        g->remainder = 0.0;
        Record::commit();
      }
    };
    if (long_bot) {
      const double total = g->current_total_amount;
      if (total > amount && remainder > 0.0) {
        log_info(fmt::format("Recalculate profit order. Remainder: {} - {} = {} {}", num(total), num(amount),
                             num(total - amount), base_currency),
                 false);
        const double n = ex->amount_to_precision(pair, amount + remainder);
        ex->balance_refresh(false);  // a cache older than the refresher's age (or never filled) is read anew
        double available = ex->get_balance(base_currency);
        if (tp_open) available += tp->amount - tp->filled;
        use_remainder(n, n, available);
      }
    } else {
      const double total_cost = g->current_total_cost;
      const double order_cost = amount * price;
      const double rest = total_cost - order_cost;
      log_info(fmt::format("Recalculate profit order. Remainder: {} - {} = {} {}", num(total_cost),
                           num(order_cost), num(rest), stake_currency),
               false);
      if (rest > 0.0 && remainder > 0.0) {
        const double k = total_cost + remainder;
        const double n = ex->amount_to_precision(pair, k / price);
        ex->balance_refresh(false);
        double available = ex->get_balance(stake_currency);
        if (tp_open) available += (tp->amount - tp->filled) * tp->price;
        use_remainder(n, k, available);
      }
    }
    log_info(fmt::format("Recalculate profit order. Price: {} Amount: {}", num(price), num(amount)));
  }
  g->take_profit_price = price;
  g->take_profit_amount = amount;
}

bool Bot::_check_take_profit_order(const std::vector<Order>& orders) {
  auto g = grid.get();
  auto ex = adapter();
  if (!g || !ex) return false;
  const std::string tp_id = g->take_profit_order_id;
  bool booked = false;
  if (!tp_id.empty()) {
    bool found = false;
    bool lost = false;
    for (const Order& o : orders) {
      if (o.side != _exit_side) continue;
      if (o.id == tp_id) {
        found = true;
        if (o.status == kClosed) {
          if (!booked) booked = book_take_profit(*g, std::nullopt, nullptr);
        } else if (o.status == kCanceled) {
          lost = true;
        } else if (!g->take_profit_order.get()) {
          g->take_profit_order = o;
          g->updated = true;
        }
      } else if (o.status == kOpen && !other_bots_order(o)) {
        _cancel_order(o);
      }
    }
    if (!found) {
      auto fetched = ex->fetch_order(tp_id, pair);
      wait_interval();
      g->take_profit_order = fetched;
      if (fetched && fetched->status == kClosed) {
        // Filled, but gone from a capped order history: it would never show up in the list again.
        booked = book_take_profit(*g, fetched, nullptr);
      } else if (fetched && fetched->status == kCanceled) {
        lost = true;
      }
    }
    if (lost && !booked) {
      // Cancelled outside the bot: forget it, so that the round places a new one for its position.
      log_info("Canceled take profit order " + tp_id);
      g->take_profit_order_id = "";
      g->take_profit_order = std::nullopt;
      g->updated = true;
      Record::commit();
    }
  } else {
    for (const Order& o : orders) {
      if (o.side == _exit_side && o.status == kOpen && !other_bots_order(o)) _cancel_order(o);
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

  // Levels that filled after the order was placed (seen in the same look, or while it was being
  // replaced, or while the program was down) are not what it closed: their position goes on.
  const double carried = drop_fills_after(g, *order);
  // Figures that moved on to newer fills (or were never computed, after a restart) are brought back
  // to the order's levels. That happens before the carried position joins the remainder: the figures'
  // remainder check would otherwise look for it in a balance the filled order has already changed,
  // and drop it.
  if (g.take_profit_price != order->price) _recalculate_profit_order();

  const bool long_bot = is_long();
  double filled_amount = 0.0;
  double late_fills = carried;  // entries that filled after the order: carried to the next round
  for (std::size_t i = 0; i < g.rows.size(); ++i) {
    const std::optional<Order> row_order = g.rows[i].order;
    if (!row_order) continue;
    if (row_order->status == kClosed) {
      filled_amount += g.rows[i].amount;
    } else if (row_order->status == kOpen) {
      CancelOutcome outcome = cancel_order_detail(row_order);
      if (canceled_ids) canceled_ids->push_back(row_order->id);
      if (!outcome.canceled && outcome.read_back && outcome.read_back->status == kClosed) {
        const Order& f = *outcome.read_back;
        late_fills += long_bot ? f.amount - fee_in(f, base_currency) : f.cost - fee_in(f, stake_currency);
      }
    }
  }

  const double fee = fee_in(*order, long_bot ? stake_currency : base_currency);
  double result;
  if (long_bot) {
    result = order->cost - g.current_total_cost - fee;
    g.remainder = g.remainder + g.current_total_amount - g.take_profit_amount + late_fills;
    log_info(fmt::format("Remainder: {} {}", num(g.remainder), base_currency));
  } else {
    result = order->amount - filled_amount - fee;
    g.remainder = g.remainder + g.current_total_cost - order->cost + late_fills;
    log_info(fmt::format("Remainder: {} {}", num(g.remainder), stake_currency));
  }
  last_profit = result;
  profit += result;
  {
    std::lock_guard lock(mutex_);
    g.rows.clear();
  }
  log_info(fmt::format("Profit round {}: {:.10f} \n{}", pair, result, std::string(140, '-')));

  if (global_setting && global_setting->send_profit() && result > 0.0 && deps_.report) {
    ProfitReport r;
    r.amount = order->amount;
    r.price = order->price;
    r.cost = order->cost;
    r.profit_total = profit;
    r.profit = result;
    r.exchange = ex->id();
    r.pair = pair;
    r.strategy = std::string(to_name(strategy.value_or(Strategies::LONG)));
    r.start_price = g.start_price;
    try {
      deps_.report(r);
    } catch (const std::exception& e) {
      // The report is the service's business: it never undoes or repeats a booking.
      log_info(fmt::format("Send profit error: {}", e.what()), false);
    }
  }

  g.take_profit_price = 0.0;
  g.take_profit_order_id = "";
  g.take_profit_amount = 0.0;
  g.take_profit_order = std::nullopt;
  g.start_at = 0;
  g.updated = true;
  BotModel::update_profit(id, profit);
  Record::commit();
  return true;
}

bool Bot::_check_reload() {
  auto g = grid.get();
  auto ex = adapter();
  if (!g || !ex) return false;
  if (any_row_closed(*g)) return false;
  if (g->take_profit_order.get()) return false;
  auto s = bot_settings();
  const double reload = s->reload;
  if (g->reload != reload) {
    g->reload = reload;
    const double start = g->start_price;
    const double move = start / 100.0 * reload;
    g->reload_price = ex->price_to_precision(pair, is_long() ? start + move : start - move);
  }
  ex->tickers_refresh();
  const double price = ex->get_price(pair);
  wait_interval();
  // 0.0 means no price is known (the ticker fetch failed): never a reason to give up the grid.
  if (price <= 0.0) return false;
  const double reload_price = g->reload_price;
  if ((is_long() && price >= reload_price) || (!is_long() && price <= reload_price)) {
    log_info("Reload orders...");
    try {
      _cancel_open_orders();
    } catch (const std::exception& e) {
      log_info(fmt::format("Reload orders fail: {}", e.what()));
      return false;
    }
    // An entry that filled while it was being cancelled keeps the grid.
    return !any_row_closed(*g);
  }
  return false;
}

}  // namespace zenvor
