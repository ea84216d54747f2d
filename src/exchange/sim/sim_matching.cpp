// The simulated exchange's wallet and matching: reserving on placement, filling resting orders the
// path reaches, cancelling, and writing each change to the state file.
#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <stdexcept>
#include <utility>

#include "common/number_format.hpp"
#include "exchange/sim/sim_state.hpp"

namespace zenvor {

void SimExchange::State::release(SimOrder& o) {
  WalletEntry& w = wallet[o.reserve_currency];
  w.used = std::max(0.0, w.used - o.reserve);
  w.free += o.reserve;
  persist_wallet(o.reserve_currency);
  o.reserve = 0.0;
}

void SimExchange::State::fill(SimOrder& o, double amount, double price, bool maker) {
  const SimMarket& m = market(o.order.symbol);
  const double rate = (maker ? m.market.maker : m.market.taker).value_or(0.0);
  const bool buy = o.order.side == OrderSide::buy;
  const double left = o.order.amount - o.order.filled;
  const bool complete = amount >= left - kEpsilon * std::max(1.0, o.order.amount);
  const double part = complete ? left : amount;
  const double cost = part * price;
  std::string fee_in = m.fee_currency;
  if (fee_in.empty()) fee_in = buy ? "base" : "quote";
  const std::string& fee_currency = fee_in == "base" ? m.market.base : m.market.quote;
  const double fee = fee_in == "base" ? part * rate : cost * rate;

  // The share of the reserve this part settles; the last part takes what is left of it.
  const double settled = complete ? o.reserve : o.reserve * part / left;
  WalletEntry& reserved = wallet[o.reserve_currency];
  reserved.used = std::max(0.0, reserved.used - settled);
  if (buy) {
    reserved.free += settled - cost;  // a buy filled below its limit gets the rest back
    wallet[m.market.base].free += part;
  } else {
    reserved.free += settled - part;
    wallet[m.market.quote].free += cost;
  }
  o.reserve -= settled;
  // A fee charged in the asset being sold takes what is free of it, never more: the order's fee
  // says what was charged.
  WalletEntry& payer = wallet[fee_currency];
  const double charged = std::min(fee, std::max(0.0, payer.free));
  payer.free -= charged;

  o.order.filled = complete ? o.order.amount : o.order.filled + part;
  last_fill_ms[o.order.id] = now_ms;
  // Every part fills at the same price: a resting order at its own, an immediate one all at once.
  o.order.cost = o.order.filled * price;
  if (o.order.type == OrderType::market) o.order.price = price;
  if (o.order.fee) {
    o.order.fee->cost += charged;
  } else {
    o.order.fee = Fee{fee_currency, charged};
  }
  if (complete) {
    o.reserve = 0.0;
    o.order.status = OrderStatus::closed;
    remove_open(o);
  }
  persist_wallet(m.market.base);
  persist_wallet(m.market.quote);
  order_changed(o);
}

void SimExchange::State::fill_in_parts(SimOrder& o, const SimMarket& m, const std::vector<PricePoint>& path,
                                       std::int64_t now) {
  const std::int64_t from = std::max(o.order.timestamp_ms, o.matched_ms);
  // Time liquidity fills on the flat stretch after the path's last point too; move liquidity has
  // nothing to fill there, and waits for a fed path to go on instead.
  const std::int64_t to = m.liquidity ? now : std::min(now, path.back().time_ms);
  if (to <= from) return;
  o.matched_ms = to;
  const bool buy = o.order.side == OrderSide::buy;
  const BeyondPrice b = beyond(path, from, to, o.order.price, buy);
  const double amount = m.liquidity.value_or(0.0) * b.time_ms / 1000.0 +
                        m.fill_per_move.value_or(0.0) * o.order.amount * b.travel / o.order.price;
  if (amount > 0.0) fill(o, amount, o.order.price, true);
}

void SimExchange::State::remove_open(const SimOrder& o) {
  auto& open = open_by_pair[o.order.symbol];
  const std::size_t index = &o - orders.data();
  open.erase(std::remove(open.begin(), open.end(), index), open.end());
}

void SimExchange::State::settle_pair(const std::string& pair, std::int64_t now) {
  now_ms = now;
  auto& last = settled_ms[pair];
  auto path_it = paths.find(pair);
  if (path_it == paths.end() || path_it->second.empty()) {
    last = now;
    return;
  }
  if (now <= last) return;
  auto open_it = open_by_pair.find(pair);
  const bool any_open = open_it != open_by_pair.end() && !open_it->second.empty();
  if (any_open) {
    const std::vector<std::size_t> open = open_it->second;
    const SimMarket& m = market(pair);
    const bool in_parts = m.liquidity || m.fill_per_move;
    // The stretch since the last settle is the same for every order placed before it.
    std::optional<std::pair<double, double>> since_last;
    for (std::size_t index : open) {
      SimOrder& o = orders[index];
      if (in_parts) {
        fill_in_parts(o, m, path_it->second, now);
        continue;
      }
      if (o.order.timestamp_ms <= last && !since_last) since_last = extremes(path_it->second, last, now);
      const auto [lo, hi] =
          o.order.timestamp_ms <= last ? *since_last : extremes(path_it->second, o.order.timestamp_ms, now);
      const bool buy = o.order.side == OrderSide::buy;
      if ((buy && lo <= o.order.price + kEpsilon) || (!buy && hi + kEpsilon >= o.order.price)) {
        fill(o, o.order.amount, o.order.price, true);
      }
    }
  }
  last = now;
  // A stored position older than the truth is harmless (see above), so only the pairs with
  // orders to fill after a restart are written.
  if (any_open) persist_settled(pair);
}

void SimExchange::State::settle_all(std::int64_t now) {
  now_ms = now;
  if (now == all_settled_ms) return;
  for (const auto& [pair, _] : config.markets) settle_pair(pair, now);
  all_settled_ms = now;
}

Order SimExchange::State::place(const std::string& symbol, const std::string& type, const std::string& side,
                                double amount, std::optional<double> price,
                                const std::string& client_order_id, std::int64_t now) {
  const SimMarket& m = market(symbol);
  if (type != "limit" && type != "market") {
    throw ClientError(ClientErrorKind::invalid_order, "Unsupported order type " + type);
  }
  if (side != "buy" && side != "sell")
    throw ClientError(ClientErrorKind::invalid_order, "Invalid side " + side);
  if (!(amount > 0.0)) throw ClientError(ClientErrorKind::invalid_order, "Order amount must be positive");
  if (type == "limit" && !(price && *price > 0.0)) {
    throw ClientError(ClientErrorKind::invalid_order, "A limit order needs a positive price");
  }
  settle_pair(symbol, now);
  now_ms = now;
  const auto current = now_price(symbol, now);
  if (!current) throw ClientError(ClientErrorKind::exchange, "No price for " + symbol);
  const bool buy = side == "buy";
  const bool immediate = type == "market" || (buy ? *price >= *current : *price <= *current);
  const double order_price = type == "market" ? *current : *price;
  // 1e200 at 1e200 overflows to infinity, which every funds check would let through.
  if (!std::isfinite(amount) || !std::isfinite(order_price) || !std::isfinite(amount * order_price)) {
    throw ClientError(ClientErrorKind::invalid_order, "Order value of " + symbol + " is not a finite number");
  }

  const auto& limits = m.market.limits;
  if (limits.amount.min && amount < *limits.amount.min - kEpsilon) {
    throw ClientError(ClientErrorKind::invalid_order, "Order amount " + shortest_decimal(amount) +
                                                          " is below the minimum " +
                                                          shortest_decimal(*limits.amount.min));
  }
  if (limits.amount.max && *limits.amount.max > 0 && amount > *limits.amount.max + kEpsilon) {
    throw ClientError(ClientErrorKind::invalid_order, "Order amount " + shortest_decimal(amount) +
                                                          " is above the maximum " +
                                                          shortest_decimal(*limits.amount.max));
  }
  if (limits.cost.min && amount * order_price < *limits.cost.min - kEpsilon) {
    throw ClientError(ClientErrorKind::invalid_order,
                      "Order value " + shortest_decimal(amount * order_price) + " is below the minimum " +
                          shortest_decimal(*limits.cost.min));
  }

  SimOrder o;
  o.reserve_currency = buy ? m.market.quote : m.market.base;
  o.reserve = buy ? amount * order_price : amount;
  WalletEntry& w = wallet[o.reserve_currency];
  if (w.free + kEpsilon * std::max(1.0, o.reserve) < o.reserve) {
    throw ClientError(ClientErrorKind::insufficient_funds,
                      "Account has insufficient balance for requested action: " + o.reserve_currency +
                          " free " + shortest_decimal(w.free) + ", needed " + shortest_decimal(o.reserve));
  }
  w.free -= o.reserve;
  w.used += o.reserve;

  o.order.id = std::to_string(orders.size() + 1);
  o.order.client_order_id = client_order_id;
  o.order.symbol = symbol;
  o.order.set_type(type);
  o.order.set_side(side);
  o.order.status = OrderStatus::open;
  o.order.price = order_price;
  o.order.amount = amount;
  o.order.timestamp_ms = now;
  o.matched_ms = now;
  orders.push_back(std::move(o));
  ++created;
  const std::size_t index = orders.size() - 1;
  add_to_pair(symbol, index);
  open_by_pair[symbol].push_back(index);
  if (store) store->save_counter("created", created);
  if (immediate) {
    fill(orders[index], amount, *current, false);
  } else {
    persist_wallet(orders[index].reserve_currency);
    order_changed(orders[index]);
  }
  return orders[index].order;
}

SimOrder& SimExchange::State::find(const std::string& id) {
  std::size_t n = 0;
  try {
    std::size_t used = 0;
    n = std::stoul(id, &used);
    if (used != id.size()) n = 0;
  } catch (const std::exception&) {
    n = 0;
  }
  if (n == 0 || n > orders.size())
    throw ClientError(ClientErrorKind::invalid_order, "Order does not exist: " + id);
  return orders[n - 1];
}

Order SimExchange::State::cancel(SimOrder& o) {
  if (o.order.status != OrderStatus::open) {
    throw ClientError(
        ClientErrorKind::invalid_order,
        "Order " + o.order.id + " is " + std::string(to_name(o.order.status)) + " and cannot be canceled");
  }
  release(o);
  o.order.status = OrderStatus::canceled;
  remove_open(o);
  ++canceled;
  if (store) store->save_counter("canceled", canceled);
  order_changed(o);
  return o.order;
}
std::int64_t SimExchange::State::next_fill_ms(std::int64_t now) const {
  // A market filling in parts is looked at this often while the price is at or beyond an order.
  constexpr std::int64_t kPartsStepMs = 1000;
  std::int64_t next = std::numeric_limits<std::int64_t>::max();
  for (const auto& [pair, open] : open_by_pair) {
    if (open.empty()) continue;
    const auto path = paths.find(pair);
    if (path == paths.end() || path->second.empty()) continue;
    double buy = -std::numeric_limits<double>::infinity();
    double sell = std::numeric_limits<double>::infinity();
    for (const std::size_t index : open) {
      const Order& o = orders[index].order;
      if (o.side == OrderSide::buy) {
        buy = std::max(buy, o.price);
      } else {
        sell = std::min(sell, o.price);
      }
    }
    const SimMarket& m = market(pair);
    if (m.liquidity || m.fill_per_move) {
      const double p = *price_at(path->second, now);
      if (p <= buy + kEpsilon || p + kEpsilon >= sell) {
        next = std::min(next, now + kPartsStepMs);
        continue;
      }
    }
    next = std::min(next, first_reach(path->second, now, buy, sell));
  }
  return next;
}

}  // namespace zenvor
