// The round's books: its row in bot_rounds, the ledger rows of its orders, and the position it holds,
// counted from the filled parts of its orders with each fee in the asset it was charged in.
#include <algorithm>
#include <map>

#include <spdlog/fmt/fmt.h>

#include "common/clock.hpp"
#include "core/bot.hpp"
#include "core/bot_text.hpp"
#include "core/round_statistics.hpp"
#include "exceptions/exceptions.hpp"
#include "exchange/exchange.hpp"

namespace zenvor {

namespace {
bool has_fill(const std::optional<Order>& o) {
  return o && filled_part(*o).filled > 0.0;
}

Order order_of(const LedgerOrder& row) {
  Order o;
  o.id = row.exchange_id;
  o.client_order_id = row.client_order_id;
  o.symbol = row.pair;
  o.set_type(row.type);
  o.set_side(row.side);
  // Rows the exchange refused or never answered are no order there: they count as cancelled.
  switch (row.status) {
    case LedgerStatus::pending:
    case LedgerStatus::open:
      o.status = OrderStatus::open;
      break;
    case LedgerStatus::closed:
      o.status = OrderStatus::closed;
      break;
    case LedgerStatus::canceled:
    case LedgerStatus::failed:
      o.status = OrderStatus::canceled;
      break;
  }
  o.price = row.price;
  o.amount = row.amount;
  o.filled = row.filled;
  o.cost = row.cost;
  o.fee = row.fee;
  o.timestamp_ms = row.created_at_ms;
  return o;
}

// What a round's exits sold, as one order: the last one's price, the filled amounts and costs summed.
Order sold_summary(const std::vector<Order>& exits) {
  Order sum = exits.back();
  sum.amount = sum.filled = sum.cost = 0.0;
  for (const Order& o : exits) {
    const FilledPart p = filled_part(o);
    sum.amount += p.filled;
    sum.filled += p.filled;
    sum.cost += p.cost;
  }
  return sum;
}

// A ledger row for an order of the bot's round, before anything about it is known from the exchange.
LedgerOrder new_ledger_row(std::int64_t bot_id, std::int64_t round_id, const std::string& pair,
                           std::int64_t now_ms, OrderRole role, int step, const std::string& side,
                           const std::string& type, double price, double amount, const std::string& tag) {
  LedgerOrder row;
  row.bot_id = bot_id;
  row.round_id = round_id;
  row.role = role;
  row.step = step;
  row.pair = pair;
  row.side = side;
  row.type = type;
  row.price = price;
  row.amount = amount;
  row.client_order_id = tag;
  row.created_at_ms = row.updated_at_ms = now_ms;
  return row;
}

}  // namespace

Booking Bot::round_booking(const std::optional<Order>& closing) const {
  const Direction dir = direction();
  const PairCurrencies cur = currencies();
  // Lots in the order they were bought: the carried position, entries that left their rows (cancelled
  // before the levels below them filled), then the levels from the nearest.
  std::vector<Position> lots{books_.carried};
  for (const Order& o : books_.entry_parts) lots.push_back(entry_position(dir, cur, filled_part(o)));
  if (auto g = grid.get()) {
    for (const RowModel& row : g->rows) {
      if (has_fill(row.order)) lots.push_back(entry_position(dir, cur, filled_part(*row.order)));
    }
  }
  ExitPart out;
  for (const Order& o : books_.exit_parts) out += exit_part(dir, cur, filled_part(o));
  if (closing) out += exit_part(dir, cur, filled_part(*closing));
  return book(lots, out);
}

Position Bot::held_position() const {
  return round_booking(std::nullopt).carried;
}

void Bot::refresh_holding() {
  Position held = books_.booked ? books_.outgoing : held_position();
  // What the live take-profit order has sold already is out of the position, though not yet booked.
  if (!books_.booked) {
    if (auto g = grid.get()) {
      if (auto tp = g->take_profit_order.get();
          tp && !g->take_profit_order_id.get().empty() && has_fill(tp)) {
        held = book(held, exit_part(direction(), currencies(), filled_part(*tp))).carried;
      }
    }
  }
  holding = held;
}

void Bot::track_drawdown(double price) {
  if (books_.row.id == 0 || books_.booked) return;
  const Position held = holding.get();
  const double loss = unrealised_loss(direction(), held, price);
  if (loss > books_.row.max_drawdown) {
    books_.row.max_drawdown = loss;
    books_.row.max_drawdown_cost = held.cost;
    books_.drawdown_unwritten = true;
  }
  // A falling market deepens it on every pass: written at most once a minute, and at the round's end.
  constexpr std::int64_t kWriteEveryMs = 60'000;
  const std::int64_t now = deps_.clock->now_ms();
  if (!books_.drawdown_unwritten || now - books_.drawdown_written_ms < kWriteEveryMs) return;
  books_.drawdown_written_ms = now;
  try {
    RoundModel::update(db(), books_.row);
    books_.drawdown_unwritten = false;
  } catch (const std::exception& e) {
    // Only a figure for the statistics: the round goes on, and the next write tries again.
    log_info(fmt::format("Drawdown not stored: {}", e.what()), false);
  }
}

void Bot::open_round_books(bool recovery) {
  auto g = grid.get();
  RoundBooks fresh;
  fresh.grid_record = g;
  const Direction dir = direction();
  const PairCurrencies cur = currencies();
  std::optional<RoundModel> last = RoundModel::last(db(), id);
  const auto carried_of = [](const RoundModel& r) { return Position{r.carried_amount, r.carried_cost}; };
  if (recovery && last && last->end_at_ms == 0) {
    fresh.row = *last;
    fresh.carried = carried_into(*last, RoundModel::before(db(), id, last->round));
    fresh.ledger = LedgerOrder::of_round(db(), last->id);
  } else {
    if (last && last->end_at_ms == 0) {
      // A round the program never saw end: what its orders hold goes on to this one.
      const Position held =
          running_position(dir, cur, carried_into(*last, RoundModel::before(db(), id, last->round)),
                           LedgerOrder::of_round(db(), last->id));
      last->end_at_ms = deps_.clock->now_ms();
      last->end_reason = std::string(to_name(RoundEnd::error));
      last->carried_amount = held.amount;
      last->carried_cost = held.cost;
      RoundModel::update(db(), *last);
    }
    if (last) {
      fresh.carried = carried_of(*last);
    } else if (g && g->remainder > 0.0) {
      // Carried by an earlier version of the program without its cost: counting it at no cost would
      // book its whole sale as profit, so the books give it up instead.
      log_info(fmt::format("Remainder released: {} {}", num(g->remainder),
                           dir.held(base_currency, stake_currency)));
      released = Position{released.get().amount + g->remainder, released.get().cost};
    }
    fresh.row.bot_id = id;
    fresh.row.start_at_ms = g && g->start_at != 0 ? g->start_at.get() : deps_.clock->now_ms();
    RoundModel::insert(db(), fresh.row);
  }
  if (g) g->remainder = fresh.carried.amount;
  books_ = std::move(fresh);
  refresh_holding();
}

void Bot::retire_entry(const std::optional<Order>& order) {
  if (!has_fill(order) || order->status == OrderStatus::open) return;
  if (std::any_of(books_.entry_parts.begin(), books_.entry_parts.end(),
                  [&](const Order& o) { return o.id == order->id; }))
    return;
  books_.entry_parts.push_back(*order);
}

void Bot::retire_exit(const std::optional<Order>& order) {
  if (!has_fill(order)) return;
  auto it = std::find_if(books_.exit_parts.begin(), books_.exit_parts.end(),
                         [&](const Order& o) { return o.id == order->id; });
  if (it != books_.exit_parts.end()) {
    *it = *order;
  } else {
    books_.exit_parts.push_back(*order);
  }
}

void Bot::retire_rows(GridModel& g) {
  MutexLock lock(mutex_);
  for (RowModel& row : g.rows) {
    if (has_fill(row.order)) {
      if (row.order->status == OrderStatus::open)
        row.order->status = OrderStatus::canceled;  // never ours again: counted as it is
      books_.entry_parts.push_back(*row.order);
    }
  }
  g.rows.clear();
}

void Bot::close_round(GridModel& g) {
  retire_rows(g);
  g.take_profit_price = 0.0;
  g.take_profit_order_id = "";
  g.take_profit_amount = 0.0;
  g.take_profit_order = std::nullopt;
  g.start_at = 0;
  g.updated = true;
}

void Bot::release_carried(const char* why) {
  const Position c = books_.carried;
  if (c.amount <= 0.0) return;
  log_info(why, false);
  log_info(fmt::format("Released {} {} bought for {} {}", num(c.amount),
                       direction().held(base_currency, stake_currency), num(c.cost),
                       direction().budget(base_currency, stake_currency)));
  const Position before = released;
  released = Position{before.amount + c.amount, before.cost + c.cost};
  books_.row.released_amount += c.amount;
  books_.row.released_cost += c.cost;
  books_.carried = {};
  if (auto g = grid.get()) g->remainder = 0.0;
  RoundModel::update(db(), books_.row);
  Record::commit(db());
  refresh_holding();
}

bool Bot::close_round_books(RoundEnd end) {
  if (books_.row.id == 0 || end == RoundEnd::error) return false;  // an error: the restart takes the round up
  auto g = books_.grid_record;  // the bot's grid pointer is gone after a forced exit
  const Direction dir = direction();
  RoundModel& r = books_.row;
  const bool release = !books_.booked && (end == RoundEnd::forced_stop || books_.release_all);

  // The orders still open become the user's; what they had filled at the last look is the bot's and
  // stays in its books, what fills on them later is not.
  std::vector<Order> handed;
  if (release && g) {
    MutexLock lock(mutex_);
    for (RowModel& row : g->rows) {
      if (!row.order || row.order->status != OrderStatus::open) continue;
      handed.push_back(*row.order);
      // Never ours again; what it bought stays among the round's lots, in its place.
      if (has_fill(row.order)) {
        row.order->status = OrderStatus::canceled;
      } else {
        row.order.reset();
      }
    }
    if (auto tp = g->take_profit_order.get(); tp && tp->status == OrderStatus::open) {
      handed.push_back(*tp);
      retire_exit(tp);
    }
  }

  // What replaced, cancelled or handed-over exit orders sold before the round ended without a take
  // profit is booked with it on cost basis; a round that ends by take profit books it with its last exit.
  std::optional<double> gained;
  if (!books_.booked && !books_.exit_parts.empty()) {
    const double result = round_booking(std::nullopt).profit;
    gained = result;
    last_profit = result;
    profit += result;
    log_info(fmt::format("Profit of what was sold before the round ended: {} {}", num(result),
                         dir.budget(base_currency, stake_currency)));
    BotModel::update_profit(db(), id, profit);
    report_profit(sold_summary(books_.exit_parts), result, g ? g->start_price.get() : 0.0);
  }

  Position carried;
  if (books_.booked) {
    carried = books_.outgoing;
  } else if (release) {
    // What the round still holds is given up at its cost.
    const Position held = held_position();
    if (held.amount > 0.0) {
      log_info(fmt::format("Position released: {} {} bought for {} {}", num(held.amount),
                           dir.held(base_currency, stake_currency), num(held.cost),
                           dir.budget(base_currency, stake_currency)));
    }
    const Position before = released;
    released = Position{before.amount + held.amount, before.cost + held.cost};
    r.released_amount += held.amount;
    r.released_cost += held.cost;
    for (const Order& o : handed) {
      for (LedgerOrder& row : books_.ledger) {
        if (row.exchange_id != o.id) continue;
        row.take(o);
        row.handed_over = true;
        row.handed_over_filled = filled_part(o).filled;
        row.updated_at_ms = deps_.clock->now_ms();
        LedgerOrder::update(db(), row);
      }
      handed_over_ids_.push_back(o.id);
      log_info(fmt::format("Order left to the user: {} #{} amount:{} filled:{} price:{}", o.side_name(), o.id,
                           num(o.amount), num(filled_part(o).filled), num(o.price)));
    }
    if (!handed.empty()) {
      std::vector<Order> open = left_open;
      open.insert(open.end(), handed.begin(), handed.end());
      left_open = std::move(open);
    }
  } else {
    carried = held_position();
  }

  // What the round bought and sold, over every order it counted.
  std::vector<Order> entries = books_.entry_parts;
  if (g) {
    for (const RowModel& row : g->rows) {
      if (has_fill(row.order)) entries.push_back(*row.order);
    }
  }
  std::vector<Order> exits = books_.exit_parts;
  if (books_.last_exit) exits.push_back(*books_.last_exit);
  r.bought_amount = r.bought_cost = r.sold_amount = r.sold_proceeds = r.fee_base = r.fee_quote = 0.0;
  auto count = [&](const Order& o, bool entry) {
    const FilledPart p = filled_part(o);
    if (entry == dir.is_long()) {
      r.bought_amount += p.filled;
      r.bought_cost += p.cost;
    } else {
      r.sold_amount += p.filled;
      r.sold_proceeds += p.cost;
    }
    if (p.fee && p.fee->currency == base_currency) r.fee_base += p.fee->cost;
    if (p.fee && p.fee->currency == stake_currency) r.fee_quote += p.fee->cost;
  };
  for (const Order& o : entries) count(o, true);
  for (const Order& o : exits) count(o, false);
  report_partial_fills(entries);

  // The price the round ended at: what its last exit got on average, else the last price seen.
  r.end_price = current_price;
  for (auto it = exits.rbegin(); it != exits.rend(); ++it) {
    if (const FilledPart p = filled_part(*it); p.filled > 0.0) {
      r.end_price = p.cost / p.filled;
      break;
    }
  }

  r.profit = books_.booked ? last_profit.get() : gained.value_or(0.0);
  r.carried_amount = carried.amount;
  r.carried_cost = carried.cost;
  r.end_at_ms = deps_.clock->now_ms();
  r.end_reason = std::string(to_name(end));
  RoundModel::update(db(), r);
  if (auto record = books_.grid_record) record->remainder = carried.amount;
  Record::commit(db());
  books_.carried = carried;  // what the next round of this object starts from
  const bool booked = books_.booked || gained.has_value();
  books_.booked = true;
  books_.outgoing = carried;
  holding = carried;
  return booked;
}

void Bot::report_partial_fills(const std::vector<Order>& entries) {
  if (!deps_.observe) return;
  for (const Order& o : entries) {
    if (std::find(reported_fills_.begin(), reported_fills_.end(), o.id) != reported_fills_.end()) continue;
    reported_fills_.push_back(o.id);
    RoundEvent e;
    e.kind = RoundEvent::Kind::fill;
    e.order = o;
    e.amount = filled_part(o).filled;
    for (const LedgerOrder& row : books_.ledger) {
      if (row.exchange_id == o.id) e.step = row.step;
    }
    notify_round(std::move(e));
  }
}

void Bot::ledger_note(const Order& order, OrderRole role, int step) {
  for (LedgerOrder& row : books_.ledger) {
    const bool same =
        row.exchange_id == order.id || (row.exchange_id.empty() && !order.client_order_id.empty() &&
                                        row.client_order_id == order.client_order_id);
    if (!same) continue;
    if (row.take(order)) {
      row.updated_at_ms = deps_.clock->now_ms();
      LedgerOrder::update(db(), row);
    }
    return;
  }
  if (books_.row.id == 0) return;
  LedgerOrder row = new_ledger_row(
      id, books_.row.id, pair, deps_.clock->now_ms(), role, step, std::string(order.side_name()),
      order.type == OrderType::other && order.other_type.empty() ? std::string("limit")
                                                                 : std::string(order.type_name()),
      order.price, order.amount, order.client_order_id);
  row.take(order);
  LedgerOrder::insert(db(), row);
  books_.ledger.push_back(std::move(row));
}

void Bot::ledger_before_send(OrderRole role, int step, OrderSide side, OrderType type, double price,
                             double amount, const std::string& tag) {
  if (books_.row.id == 0) return;
  LedgerOrder row =
      new_ledger_row(id, books_.row.id, pair, deps_.clock->now_ms(), role, step, std::string(to_name(side)),
                     std::string(to_name(type)), price, amount, tag);
  LedgerOrder::insert(db(), row);
  books_.ledger.push_back(std::move(row));
}

void Bot::ledger_answer(const std::string& tag, const std::optional<Order>& created, bool refused) {
  for (LedgerOrder& row : books_.ledger) {
    if (row.client_order_id != tag || !row.exchange_id.empty()) continue;
    if (created) {
      row.exchange_id = created->id;
      row.status = ledger_status(created->status);
    } else if (refused) {
      row.status = LedgerStatus::failed;
    } else {
      return;  // the answer was lost: the next look finds the order by its client order id
    }
    row.updated_at_ms = deps_.clock->now_ms();
    LedgerOrder::update(db(), row);
    return;
  }
}

int Bot::recover_from_ledger(GridModel& g, const std::vector<Order>& list) {
  auto ex = adapter();
  if (!ex || books_.ledger.empty()) return 0;
  // The latest order of every level; the ones before it were cancelled or filled already.
  std::map<int, LedgerOrder*> latest;
  for (LedgerOrder& row : books_.ledger) {
    if (row.handed_over) continue;
    if (row.exchange_id.empty()) {
      auto it = std::find_if(list.begin(), list.end(), [&](const Order& o) {
        return !row.client_order_id.empty() && o.client_order_id == row.client_order_id;
      });
      if (it != list.end()) {
        row.take(*it);
      } else if (!row.final()) {
        row.status = LedgerStatus::failed;  // never reached the exchange
      }
      row.updated_at_ms = deps_.clock->now_ms();
      LedgerOrder::update(db(), row);
      if (row.exchange_id.empty()) continue;
    }
    if (!row.final()) {
      if (auto fetched = ex->fetch_order(row.exchange_id, pair)) {
        if (row.take(*fetched)) {
          row.updated_at_ms = deps_.clock->now_ms();
          LedgerOrder::update(db(), row);
        }
      }
    }
    if (row.role == OrderRole::entry && row.step > 0) {
      LedgerOrder*& slot = latest[row.step];
      if (slot) retire_entry(order_of(*slot));
      slot = &row;
    } else if (row.role == OrderRole::adopted) {
      retire_entry(order_of(row));
    } else if (row.exchange_id != g.take_profit_order_id.get()) {
      retire_exit(order_of(row));
    }
  }
  int found = 0;
  MutexLock lock(mutex_);
  for (auto& [step, row] : latest) {
    auto it = std::find_if(g.rows.begin(), g.rows.end(),
                           [step = step](const RowModel& r) { return r.step == step; });
    const Order order = order_of(*row);
    if (it == g.rows.end() || order.status == OrderStatus::canceled) {
      retire_entry(order);
      continue;
    }
    it->order = order;
    ++found;
  }
  return found;
}

}  // namespace zenvor
