#include "exchange/connectors/kucoin/kucoin_parse.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <optional>

#include <nlohmann/json.hpp>

#include "exchange/client/client_error.hpp"
#include "exchange/connectors/common/json_read.hpp"

namespace zenvor::connectors::kucoin {
namespace {

using nlohmann::json;

[[noreturn]] void malformed(const std::string& what) {
  throw malformed_answer("KuCoin", what);
}

std::int64_t whole(double value) {
  return whole_number(value, "KuCoin");
}

bool flag(const json& o, const char* key) {
  if (!o.is_object()) return false;
  const auto it = o.find(key);
  return it != o.end() && it->is_boolean() && it->get<bool>();
}

const json& data_of(const json& doc) {
  return data_member(doc, "KuCoin");
}

const json& list_of(const json& v, const std::string& what) {
  return list_or_malformed(v, what, "KuCoin");
}

Order order_from(const json& o) {
  if (!o.is_object()) malformed("order is not an object");
  Order order;
  order.id = text_at(o, "id");
  if (order.id.empty()) order.id = text_at(o, "orderId");
  if (order.id.empty()) malformed("order without id");
  order.client_order_id = text_at(o, "clientOid");
  order.symbol = symbol_of(text_at(o, "symbol"));
  order.set_type(text_at(o, "type"));
  order.set_side(text_at(o, "side"));
  order.filled = number_or(o, "dealSize", 0.0);
  order.cost = number_or(o, "dealFunds", 0.0);
  // A market order placed by funds has size 0: its amount is what it bought.
  order.amount = number_or(o, "size", 0.0);
  if (order.amount == 0.0) order.amount = order.filled;
  order.price = number_or(o, "price", 0.0);
  if (order.price == 0.0 && order.filled > 0.0) order.price = order.cost / order.filled;

  // Classic orders say isActive, HF orders active; cancelExist tells a cancel from a fill.
  const bool active = flag(o, "isActive") || flag(o, "active");
  if (active) {
    order.status = OrderStatus::open;
  } else if (flag(o, "cancelExist")) {
    order.status = OrderStatus::canceled;
  } else {
    order.status = OrderStatus::closed;
  }
  if (auto fee = number_at(o, "fee")) order.fee = Fee{text_at(o, "feeCurrency"), *fee};
  order.timestamp_ms = whole(number_or(o, "createdAt", 0.0));
  return order;
}

}  // namespace

std::string symbol_id_of(const std::string& symbol) {
  std::string out = symbol;
  std::replace(out.begin(), out.end(), '/', '-');
  return out;
}

std::string symbol_of(const std::string& symbol_id) {
  std::string out = symbol_id;
  std::replace(out.begin(), out.end(), '-', '/');
  return out;
}

MarketTable parse_markets(const nlohmann::json& doc) {
  MarketTable table;
  for (const auto& row : list_of(data_of(doc), "symbols")) {
    Market m;
    m.exchange_symbol = text_at(row, "symbol");
    m.base = text_at(row, "baseCurrency");
    m.quote = text_at(row, "quoteCurrency");
    if (m.exchange_symbol.empty() || m.base.empty() || m.quote.empty()) continue;
    m.symbol = m.base + "/" + m.quote;
    m.active = flag(row, "enableTrading");
    m.precision.amount = number_at(row, "baseIncrement");
    m.precision.price = number_at(row, "priceIncrement");
    m.limits.amount.min = number_at(row, "baseMinSize");
    m.limits.amount.max = number_at(row, "baseMaxSize");
    // An order must reach both the funds minimum and the quote size minimum.
    const auto quote_min = number_at(row, "quoteMinSize");
    const auto min_funds = number_at(row, "minFunds");
    if (quote_min || min_funds)
      m.limits.cost.min = std::max(quote_min.value_or(0.0), min_funds.value_or(0.0));
    m.limits.cost.max = number_at(row, "quoteMaxSize");
    table[m.symbol] = m;
  }
  return table;
}

TickerMap parse_tickers(const nlohmann::json& doc, const std::map<std::string, std::string>& wanted) {
  const json& data = data_of(doc);
  if (!data.is_object() || !data.contains("ticker")) malformed("tickers without ticker list");
  TickerMap out;
  for (const auto& row : list_of(*data.find("ticker"), "tickers")) {
    const auto it = wanted.find(text_at(row, "symbol"));
    if (it == wanted.end()) continue;
    out[it->second] = Ticker{it->second, number_at(row, "last")};
  }
  return out;
}

bool parse_hf_opened(const nlohmann::json& doc) {
  const json& data = data_of(doc);
  if (!data.is_boolean()) malformed("HF account flag");
  return data.get<bool>();
}

Balances parse_balance(const nlohmann::json& doc) {
  Balances out;
  for (const auto& row : list_of(data_of(doc), "accounts")) {
    const std::string currency = text_at(row, "currency");
    if (currency.empty()) continue;
    auto& entry = out[currency];
    entry.free = entry.free.value_or(0.0) + number_or(row, "available", 0.0);
    entry.used = entry.used.value_or(0.0) + number_or(row, "holds", 0.0);
    entry.total = entry.total.value_or(0.0) + number_or(row, "balance", 0.0);
  }
  return out;
}

Order parse_order(const nlohmann::json& doc) {
  return order_from(data_of(doc));
}

OrderPage parse_orders(const nlohmann::json& doc) {
  const json& data = data_of(doc);
  OrderPage page;
  const json* items = &data;
  if (data.is_object()) {
    const auto it = data.find("items");
    if (it == data.end()) malformed("order page without items");
    items = &*it;
    page.total_pages = static_cast<int>(std::clamp(number_or(data, "totalPage", 1.0), 0.0, 1.0e6));
    page.last_id = text_at(data, "lastId");
  }
  if (items->is_null()) return page;
  for (const auto& row : list_of(*items, "orders")) page.orders.push_back(order_from(row));
  return page;
}

std::vector<std::string> parse_symbols_with_open_orders(const nlohmann::json& doc) {
  const json& data = data_of(doc);
  if (!data.is_object()) malformed("open order symbols are not an object");
  const auto it = data.find("symbols");
  if (it == data.end()) malformed("open order symbols without symbols");
  std::vector<std::string> out;
  for (const auto& row : list_of(*it, "symbols")) {
    if (!row.is_string()) malformed("open order symbol is not text");
    out.push_back(row.get<std::string>());
  }
  return out;
}

std::string parse_created_id(const nlohmann::json& doc) {
  const std::string id = text_at(data_of(doc), "orderId");
  if (id.empty()) malformed("new order without id");
  return id;
}

std::vector<Candle> parse_candles(const nlohmann::json& doc) {
  std::vector<Candle> out;
  for (const auto& row : list_of(data_of(doc), "candles")) {
    if (!row.is_array() || row.size() < 6) malformed("candle row");
    double cells[6];
    for (std::size_t i = 0; i < 6; ++i) {
      const auto v = read_number(row[i]);
      if (!v) malformed("candle value");
      cells[i] = *v;
    }
    // [time_s, open, close, high, low, volume, turnover]
    out.push_back(Candle{whole(cells[0] * 1000.0), cells[1], cells[3], cells[4], cells[2], cells[5]});
  }
  sort_oldest_first(out);
  return out;
}

std::int64_t parse_time(const nlohmann::json& doc) {
  const auto ms = read_number(data_of(doc));
  if (!ms) malformed("server time");
  return whole(*ms);
}

}  // namespace zenvor::connectors::kucoin
