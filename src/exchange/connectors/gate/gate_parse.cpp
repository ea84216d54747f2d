#include "exchange/connectors/gate/gate_parse.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <optional>

#include <nlohmann/json.hpp>

#include "exchange/client/client_error.hpp"
#include "exchange/connectors/common/json_read.hpp"

namespace zenvor::connectors::gate {
namespace {

using nlohmann::json;

[[noreturn]] void malformed(const std::string& what) {
  throw malformed_answer("Gate", what);
}

// Times and counts out of any sane range are malformed rather than undefined behaviour.
std::int64_t whole(double value) {
  return whole_number(value, "Gate");
}

const json& array_of(const json& doc, const std::string& what) {
  return list_or_malformed(doc, what, "Gate");
}

// Statuses Gate ends an order with that mean it was cancelled, by us or by the book.
bool cancelled_finish(const std::string& finish_as) {
  static const char* const kCancelled[] = {
      "cancelled",          "stp", "poc", "fok", "small", "depth_not_enough", "trader_not_enough",
      "liquidate_cancelled"};
  return std::any_of(std::begin(kCancelled), std::end(kCancelled),
                     [&](const char* c) { return finish_as == c; });
}

Order order_from(const json& o) {
  if (!o.is_object()) malformed("order is not an object");
  Order order;
  order.id = text_at(o, "id");
  if (order.id.empty()) malformed("order without id");
  const std::string text = text_at(o, "text");
  order.client_order_id = text.rfind("t-", 0) == 0 ? text.substr(2) : text;
  order.symbol = symbol_of(text_at(o, "currency_pair"));
  order.set_type(text_at(o, "type"));
  order.set_side(text_at(o, "side"));
  const bool market_buy = order.type == OrderType::market && order.side == OrderSide::buy;

  const double amount = number_or(o, "amount", 0.0);
  const double left = number_or(o, "left", 0.0);
  order.cost = number_at(o, "filled_total").value_or(number_or(o, "fill_price", 0.0));
  const double average = number_or(o, "avg_deal_price", 0.0);
  if (auto filled = number_at(o, "filled_amount")) {
    order.filled = *filled;
  } else if (market_buy) {
    order.filled = average > 0.0 ? order.cost / average : 0.0;
  } else {
    order.filled = std::max(0.0, amount - left);
  }
  // A market buy's `amount` is the quote amount to spend; ours is in base.
  order.amount = market_buy ? order.filled : amount;
  order.price = number_or(o, "price", 0.0);
  if (order.price == 0.0 && order.filled > 0.0)
    order.price = average > 0.0 ? average : order.cost / order.filled;

  const std::string status = text_at(o, "status");
  const std::string finish_as = text_at(o, "finish_as");
  if (finish_as == "open" || (finish_as.empty() && status == "open")) {
    order.status = OrderStatus::open;
  } else if (finish_as == "filled") {
    order.status = OrderStatus::closed;
  } else if (finish_as == "ioc") {
    // An immediate-or-cancel order ends as "ioc" whether the book filled all of it or not.
    order.status = left > 0.0 ? OrderStatus::canceled : OrderStatus::closed;
  } else if (cancelled_finish(finish_as) || status == "cancelled") {
    order.status = OrderStatus::canceled;
  } else if (status == "closed") {
    order.status = OrderStatus::closed;
  } else {
    order.status = OrderStatus::open;
  }

  // The fee is paid in the pair's currencies unless GT or points cover it.
  const auto fee = number_at(o, "fee");
  const auto gt_fee = number_at(o, "gt_fee");
  const auto point_fee = number_at(o, "point_fee");
  if (fee && *fee != 0.0) {
    order.fee = Fee{text_at(o, "fee_currency"), *fee};
  } else if (gt_fee && *gt_fee != 0.0) {
    order.fee = Fee{"GT", *gt_fee};
  } else if (point_fee && *point_fee != 0.0) {
    order.fee = Fee{"POINT", *point_fee};
  } else if (fee && !text_at(o, "fee_currency").empty()) {
    order.fee = Fee{text_at(o, "fee_currency"), 0.0};
  }

  if (auto ms = number_at(o, "create_time_ms")) {
    order.timestamp_ms = whole(*ms);
  } else {
    order.timestamp_ms = whole(number_or(o, "create_time", 0.0) * 1000.0);
  }
  return order;
}

}  // namespace

std::string pair_of(const std::string& symbol) {
  std::string out = symbol;
  std::replace(out.begin(), out.end(), '/', '_');
  return out;
}

std::string symbol_of(const std::string& pair) {
  std::string out = pair;
  std::replace(out.begin(), out.end(), '_', '/');
  return out;
}

MarketTable parse_markets(const nlohmann::json& doc) {
  MarketTable table;
  for (const auto& row : array_of(doc, "currency pairs")) {
    Market m;
    m.exchange_symbol = text_at(row, "id");
    m.base = text_at(row, "base");
    m.quote = text_at(row, "quote");
    if (m.exchange_symbol.empty() || m.base.empty() || m.quote.empty()) continue;
    m.symbol = m.base + "/" + m.quote;
    m.active = text_at(row, "trade_status") == "tradable";
    m.precision.amount = number_at(row, "amount_precision");
    m.precision.price = number_at(row, "precision");
    m.limits.amount.min = number_at(row, "min_base_amount");
    m.limits.amount.max = number_at(row, "max_base_amount");
    m.limits.cost.min = number_at(row, "min_quote_amount");
    m.limits.cost.max = number_at(row, "max_quote_amount");
    // The pair's fee is a percent ("0.2" = 0.2 %), unlike the fraction of /wallet/fee.
    if (auto fee = number_at(row, "fee")) {
      m.taker = *fee / 100.0;
      m.maker = *fee / 100.0;
    }
    table[m.symbol] = m;
  }
  return table;
}

TickerMap parse_tickers(const nlohmann::json& doc, const std::map<std::string, std::string>& wanted) {
  TickerMap out;
  for (const auto& row : array_of(doc, "tickers")) {
    const auto it = wanted.find(text_at(row, "currency_pair"));
    if (it == wanted.end()) continue;
    out[it->second] = Ticker{it->second, number_at(row, "last")};
  }
  return out;
}

Balances parse_balance(const nlohmann::json& doc) {
  Balances out;
  for (const auto& row : array_of(doc, "accounts")) {
    const std::string currency = text_at(row, "currency");
    if (currency.empty()) continue;
    const double free = number_or(row, "available", 0.0);
    const double used = number_or(row, "locked", 0.0);
    out[currency] = BalanceEntry{free, used, free + used};
  }
  return out;
}

Order parse_order(const nlohmann::json& doc) {
  return order_from(doc);
}

std::vector<Order> parse_orders(const nlohmann::json& doc) {
  std::vector<Order> out;
  for (const auto& row : array_of(doc, "orders")) out.push_back(order_from(row));
  return out;
}

OpenOrderGroups parse_open_order_groups(const nlohmann::json& doc) {
  OpenOrderGroups out;
  for (const auto& group : array_of(doc, "open order groups")) {
    if (!group.is_object()) malformed("open order group is not an object");
    const std::string pair = text_at(group, "currency_pair");
    const auto it = group.find("orders");
    if (it == group.end()) malformed("open order group without orders");
    const json& rows = array_of(*it, "orders");
    out.fullest = std::max(out.fullest, rows.size());
    for (const auto& row : rows) {
      Order order = order_from(row);
      if (order.symbol.empty()) order.symbol = symbol_of(pair);  // the group names the pair
      out.orders.push_back(std::move(order));
    }
  }
  return out;
}

std::vector<Candle> parse_candles(const nlohmann::json& doc) {
  std::vector<Candle> out;
  for (const auto& row : array_of(doc, "candles")) {
    // [time_s, quote volume, close, high, low, open, base volume, window closed]
    if (!row.is_array() || row.size() < 7) malformed("candle row");
    auto cell = [&](std::size_t i) {
      auto v = read_number(row[i]);
      if (!v) malformed("candle value");
      return *v;
    };
    Candle c;
    c.time_ms = whole(cell(0) * 1000.0);
    c.close = cell(2);
    c.high = cell(3);
    c.low = cell(4);
    c.open = cell(5);
    c.volume = cell(6);
    out.push_back(c);
  }
  sort_oldest_first(out);
  return out;
}

std::int64_t parse_time(const nlohmann::json& doc) {
  auto ms = number_at(doc, "server_time");
  if (!ms) malformed("server time");
  return whole(*ms);
}

bool parse_is_unified(const nlohmann::json& doc) {
  return read_int(member(member(doc, "key"), "mode")) == 2;
}

}  // namespace zenvor::connectors::gate
