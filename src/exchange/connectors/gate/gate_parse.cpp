#include "exchange/connectors/gate/gate_parse.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <optional>

#include <nlohmann/json.hpp>

#include "exchange/client/client_error.hpp"

namespace zenvor::connectors::gate {
namespace {

using nlohmann::json;

[[noreturn]] void malformed(const std::string& what) {
  throw ClientError(ClientErrorKind::exchange, "malformed answer from Gate: " + what);
}

// Gate sends numbers as strings; absent, empty or unreadable values are nullopt.
std::optional<double> num(const json& o, const char* key) {
  if (!o.is_object()) return std::nullopt;
  const auto it = o.find(key);
  if (it == o.end()) return std::nullopt;
  if (it->is_number()) return it->get<double>();
  if (!it->is_string()) return std::nullopt;
  const auto& s = it->get_ref<const std::string&>();
  double value = 0.0;
  const auto res = std::from_chars(s.data(), s.data() + s.size(), value);
  if (res.ec != std::errc() || res.ptr != s.data() + s.size() || !std::isfinite(value)) return std::nullopt;
  return value;
}

// Times and counts out of any sane range are malformed rather than undefined behaviour.
std::int64_t whole(double value) {
  if (!(value > -9.0e15 && value < 9.0e15)) malformed("number out of range");
  return static_cast<std::int64_t>(value);
}

double num_or(const json& o, const char* key, double fallback = 0.0) {
  return num(o, key).value_or(fallback);
}

std::string str(const json& o, const char* key) {
  if (!o.is_object()) return {};
  const auto it = o.find(key);
  if (it == o.end()) return {};
  if (it->is_string()) return it->get<std::string>();
  if (it->is_number_integer()) return std::to_string(it->get<std::int64_t>());
  if (it->is_number_unsigned()) return std::to_string(it->get<std::uint64_t>());
  return {};
}

const json& array_of(const json& doc, const std::string& what) {
  if (!doc.is_array()) malformed(what + " is not a list");
  return doc;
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
  order.id = str(o, "id");
  if (order.id.empty()) malformed("order without id");
  const std::string text = str(o, "text");
  order.client_order_id = text.rfind("t-", 0) == 0 ? text.substr(2) : text;
  order.symbol = symbol_of(str(o, "currency_pair"));
  order.type = str(o, "type");
  order.side = str(o, "side");
  const bool market_buy = order.type == "market" && order.side == "buy";

  const double amount = num_or(o, "amount");
  const double left = num_or(o, "left");
  order.cost = num(o, "filled_total").value_or(num_or(o, "fill_price"));
  const double average = num_or(o, "avg_deal_price");
  if (auto filled = num(o, "filled_amount")) {
    order.filled = *filled;
  } else if (market_buy) {
    order.filled = average > 0.0 ? order.cost / average : 0.0;
  } else {
    order.filled = std::max(0.0, amount - left);
  }
  // A market buy's `amount` is the quote amount to spend; ours is in base.
  order.amount = market_buy ? order.filled : amount;
  order.price = num_or(o, "price");
  if (order.price == 0.0 && order.filled > 0.0)
    order.price = average > 0.0 ? average : order.cost / order.filled;

  const std::string status = str(o, "status");
  const std::string finish_as = str(o, "finish_as");
  if (finish_as == "open" || (finish_as.empty() && status == "open")) {
    order.status = "open";
  } else if (finish_as == "filled") {
    order.status = "closed";
  } else if (finish_as == "ioc") {
    // An immediate-or-cancel order ends as "ioc" whether the book filled all of it or not.
    order.status = left > 0.0 ? "canceled" : "closed";
  } else if (cancelled_finish(finish_as) || status == "cancelled") {
    order.status = "canceled";
  } else if (status == "closed") {
    order.status = "closed";
  } else {
    order.status = "open";
  }

  // The fee is paid in the pair's currencies unless GT or points cover it.
  const auto fee = num(o, "fee");
  const auto gt_fee = num(o, "gt_fee");
  const auto point_fee = num(o, "point_fee");
  if (fee && *fee != 0.0) {
    order.fee = Fee{str(o, "fee_currency"), *fee};
  } else if (gt_fee && *gt_fee != 0.0) {
    order.fee = Fee{"GT", *gt_fee};
  } else if (point_fee && *point_fee != 0.0) {
    order.fee = Fee{"POINT", *point_fee};
  } else if (fee && !str(o, "fee_currency").empty()) {
    order.fee = Fee{str(o, "fee_currency"), 0.0};
  }

  if (auto ms = num(o, "create_time_ms")) {
    order.timestamp_ms = whole(*ms);
  } else {
    order.timestamp_ms = whole(num_or(o, "create_time") * 1000.0);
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
    m.exchange_symbol = str(row, "id");
    m.base = str(row, "base");
    m.quote = str(row, "quote");
    if (m.exchange_symbol.empty() || m.base.empty() || m.quote.empty()) continue;
    m.symbol = m.base + "/" + m.quote;
    m.active = str(row, "trade_status") == "tradable";
    m.precision.amount = num(row, "amount_precision");
    m.precision.price = num(row, "precision");
    m.limits.amount.min = num(row, "min_base_amount");
    m.limits.amount.max = num(row, "max_base_amount");
    m.limits.cost.min = num(row, "min_quote_amount");
    m.limits.cost.max = num(row, "max_quote_amount");
    // The pair's fee is a percent ("0.2" = 0.2 %), unlike the fraction of /wallet/fee.
    if (auto fee = num(row, "fee")) {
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
    const auto it = wanted.find(str(row, "currency_pair"));
    if (it == wanted.end()) continue;
    out[it->second] = Ticker{it->second, num(row, "last")};
  }
  return out;
}

Balances parse_balance(const nlohmann::json& doc) {
  Balances out;
  for (const auto& row : array_of(doc, "accounts")) {
    const std::string currency = str(row, "currency");
    if (currency.empty()) continue;
    const double free = num_or(row, "available");
    const double used = num_or(row, "locked");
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

std::vector<Candle> parse_candles(const nlohmann::json& doc) {
  std::vector<Candle> out;
  for (const auto& row : array_of(doc, "candles")) {
    // [time_s, quote volume, close, high, low, open, base volume, window closed]
    if (!row.is_array() || row.size() < 7) malformed("candle row");
    auto cell = [&](std::size_t i) {
      json holder{{"v", row[i]}};
      auto v = num(holder, "v");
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
  std::stable_sort(out.begin(), out.end(),
                   [](const Candle& a, const Candle& b) { return a.time_ms < b.time_ms; });
  return out;
}

std::int64_t parse_time(const nlohmann::json& doc) {
  auto ms = num(doc, "server_time");
  if (!ms) malformed("server time");
  return whole(*ms);
}

}  // namespace zenvor::connectors::gate
