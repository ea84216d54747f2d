// Placing and cancelling the bot's orders: the only code that creates or cancels orders on the exchange.
#include <spdlog/fmt/fmt.h>

#include "common/clock.hpp"
#include "core/bot.hpp"
#include "core/bot_text.hpp"
#include "exceptions/exceptions.hpp"
#include "exchange/exchange.hpp"

namespace zenvor {

std::optional<Order> Bot::execute_entry_order(double amount, double price, int step) {
  log_info(fmt::format("Create entry order: {} {} amount: {} price: {}", pair, to_name(_entry_side),
                       num(amount), num(price)));
  return place(OrderRole::entry, step, OrderType::limit, _entry_side, amount, price);
}

std::optional<Order> Bot::place(OrderRole role, int step, OrderType type, OrderSide side, double amount,
                                double price) {
  const std::string tag = next_order_tag();
  bool sent = false;
  try {
    auto ex = adapter();
    if (!ex) throw OperationalException("no exchange adapter");
    // Written before it is sent: a crash before the answer leaves the order findable by its tag.
    ledger_before_send(role, step, side, type, price, amount, tag);
    sent = true;
    auto created = ex->create_order(pair, std::string(to_name(type)), std::string(to_name(side)), amount,
                                    price, 0.0, tag);
    ledger_answer(tag, created, false);
    if (!created) return std::nullopt;
    if (role == OrderRole::take_profit) last_take_profit_ms_ = deps_.clock->now_ms();
    auto order = ex->fetch_order(created->id, pair);
    if (order) ledger_note(*order, role, step);
    log_info("Created order: " + order_text(order) + "\n", false);
    return order;
  } catch (const std::exception& e) {
    // A refusal is final; a lost answer (the network, throttling) may hide an order that exists.
    if (sent) ledger_answer(tag, std::nullopt, dynamic_cast<const TemporaryError*>(&e) == nullptr);
    log_info(fmt::format("Unable to place order {}.", e.what()));
    return std::nullopt;
  }
}

std::optional<Order> Bot::execute_exit_order(double base_amount, double price, bool market) {
  const OrderType order_type = market ? OrderType::market : OrderType::limit;
  if (base_amount == 0.0) {
    log_info("amount == 0.0");
    return std::nullopt;
  }
  if (!market && price == 0.0) {
    log_info("not market and price == 0.0");
    return std::nullopt;
  }
  try {
    auto ex = adapter();
    if (!ex) throw OperationalException("no exchange adapter");
    const std::string& currency = direction().held(base_currency, stake_currency);
    log_info(fmt::format("Balance {}: {}", currency, num(ex->get_balance(currency))));
  } catch (const std::exception& e) {
    log_info(fmt::format("Unable to place order {}.", e.what()));
    return std::nullopt;
  }
  log_info(fmt::format("Create exit order: {} {} {} amount: {} price: {} cost: {}", pair, to_name(order_type),
                       to_name(_exit_side), num(base_amount), num(price), num(price * base_amount)),
           false);
  return place(market ? OrderRole::exit : OrderRole::take_profit, 0, order_type, _exit_side, base_amount,
               market ? 0.0 : price);
}

bool Bot::_cancel_order(const std::optional<Order>& order) {
  return cancel_order_detail(order).canceled;
}

Bot::CancelOutcome Bot::cancel_order_detail(const std::optional<Order>& order) {
  if (!order || order->status != OrderStatus::open) return {};
  auto ex = adapter();
  if (!ex) return {};
  log_info("", false);
  log_info(fmt::format("Try cancel {} order #{} amount:{} price:{}", order->side_name(), order->id,
                       num(order->amount), num(order->price)));
  log_info("Order: " + order_text(order), false);
  for (int n = 1;; ++n) {
    if (state == State::FORCED_STOP) return {};
    pace_request();
    try {
      auto answer = ex->cancel_order(order->id, pair);
      log_info("Order canceled #" + order->id);
      // The answer tells what filled before the cancel, where the exchange gives the order back.
      if (answer && answer->id == order->id && answer->status == OrderStatus::canceled)
        return {true, std::move(answer)};
      return {true, std::nullopt};
    } catch (const TemporaryError& e) {
      log_info(fmt::format("Could not cancel order. NetworkError({}): {}", n, e.what()));
      wait(interval() * n);
    } catch (const std::exception& e) {
      log_info(fmt::format("Could not cancel order. Error: {}", e.what()));
      wait_interval();
      auto read_back = ex->fetch_order(order->id, pair);
      log_info("Order: " + order_text(read_back));
      return {false, std::move(read_back)};
    }
  }
}

void Bot::take_cancel_outcome(GridModel& g, std::size_t i, CancelOutcome& outcome) {
  if (outcome.read_back) ledger_note(*outcome.read_back, OrderRole::entry, 0);
  MutexLock lock(mutex_);
  if (i >= g.rows.size()) return;
  RowModel& row = g.rows[i];
  if (outcome.read_back && outcome.read_back->status == OrderStatus::closed && !outcome.canceled) {
    // Filled while we tried to cancel it: a fill, counted by the next pass through the flag.
    row.order = std::move(outcome.read_back);
    row.new_order = true;
  } else if (outcome.read_back && outcome.read_back->status == OrderStatus::canceled) {
    row.order = std::move(outcome.read_back);  // with what it filled before the cancel
  } else if (!outcome.canceled && !outcome.read_back) {
    return;  // not even tried (a forced stop came first): the order is still on the exchange
  } else if (row.order) {
    row.order->status = OrderStatus::canceled;
  }
  g.updated = true;
}

void Bot::_cancel_open_orders() {
  auto g = grid.get();
  if (!g) return;
  for (std::size_t i = 0; i < g->rows.size(); ++i) {
    const std::optional<Order> order = g->rows[i].order;
    if (!order || order->status != OrderStatus::open) continue;
    CancelOutcome outcome = cancel_order_detail(order);
    take_cancel_outcome(*g, i, outcome);
  }
  refresh_holding();
}

}  // namespace zenvor
