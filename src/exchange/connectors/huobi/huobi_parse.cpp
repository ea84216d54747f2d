#include "exchange/connectors/huobi/huobi_parse.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <optional>
#include <utility>

#include <nlohmann/json.hpp>

#include "exchange/client/client_error.hpp"
#include "exchange/connectors/common/json_read.hpp"

namespace zenvor::connectors::huobi {
namespace {

using nlohmann::json;

[[noreturn]] void malformed(const std::string& what) {
  throw malformed_answer("Huobi", what);
}

std::int64_t whole(double value) {
  return whole_number(value, "Huobi");
}

std::string upper(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::toupper(c); });
  return s;
}

const json& data_of(const json& doc) {
  return data_member(doc, "Huobi");
}

const json& list_of(const json& v, const std::string& what) {
  return list_or_malformed(v, what, "Huobi");
}

// The first of two spellings present: order detail says field-*, open orders say filled-*.
double either(const json& o, const char* a, const char* b) {
  return number_at(o, a).value_or(number_or(o, b, 0.0));
}

Order order_from(const json& o, const std::string& symbol) {
  if (!o.is_object()) malformed("order is not an object");
  Order order;
  order.id = text_at(o, "id");
  if (order.id.empty()) malformed("order without id");
  order.client_order_id = text_at(o, "client-order-id");
  order.symbol = symbol;
  const SideAndType words = side_and_type_of(text_at(o, "type"));
  order.set_side(words.side);
  order.set_type(words.type);
  const bool market_buy = order.type == OrderType::market && order.side == OrderSide::buy;

  order.filled = either(o, "field-amount", "filled-amount");
  order.cost = either(o, "field-cash-amount", "filled-cash-amount");
  // A buy-market's `amount` is the quote amount to spend; ours is in base.
  order.amount = market_buy ? order.filled : number_or(o, "amount", 0.0);
  order.price = number_or(o, "price", 0.0);
  if (order.price == 0.0 && order.filled > 0.0) order.price = order.cost / order.filled;

  order.status = status_of(text_at(o, "state"));

  const auto fees = number_at(o, "field-fees") ? number_at(o, "field-fees") : number_at(o, "filled-fees");
  if (fees) {
    const auto slash = symbol.find('/');
    const std::string base = symbol.substr(0, slash);
    const std::string quote = slash == std::string::npos ? std::string() : symbol.substr(slash + 1);
    order.fee = Fee{order.side == OrderSide::buy ? base : quote, *fees};
  }
  order.timestamp_ms = whole(number_or(o, "created-at", 0.0));
  return order;
}

}  // namespace

OrderStatus status_of(const std::string& state) {
  if (state == "filled") return OrderStatus::closed;
  if (state == "canceled" || state == "partial-canceled") return OrderStatus::canceled;
  // created, pre-submitted, submitted, partial-filled, and canceling until it settles.
  return OrderStatus::open;
}

SideAndType side_and_type_of(const std::string& type) {
  const auto dash = type.find('-');
  const bool market = dash != std::string::npos && type.compare(dash + 1, 6, "market") == 0;
  return {type.substr(0, dash), market ? "market" : "limit"};
}

std::string symbol_id_of(const std::string& symbol) {
  std::string out;
  for (unsigned char c : symbol) {
    if (c != '/') out.push_back(static_cast<char>(std::tolower(c)));
  }
  return out;
}

MarketTable parse_markets(const nlohmann::json& doc) {
  MarketTable table;
  for (const auto& row : list_of(data_of(doc), "symbols")) {
    Market m;
    m.exchange_symbol = text_at(row, "symbol");
    m.base = upper(text_at(row, "bc"));
    m.quote = upper(text_at(row, "qc"));
    if (m.exchange_symbol.empty() || m.base.empty() || m.quote.empty()) continue;
    m.symbol = m.base + "/" + m.quote;
    m.active = text_at(row, "state") == "online" && text_at(row, "at") != "disabled";
    m.precision.amount = number_at(row, "ap");
    m.precision.price = number_at(row, "pp");
    m.limits.amount.min = number_at(row, "minoa") ? number_at(row, "minoa") : number_at(row, "lominoa");
    m.limits.amount.max = number_at(row, "maxoa") ? number_at(row, "maxoa") : number_at(row, "lomaxoa");
    m.limits.cost.min = number_at(row, "minov");
    table[m.symbol] = m;
  }
  return table;
}

std::map<std::string, double> parse_value_decimals(const nlohmann::json& doc) {
  std::map<std::string, double> out;
  for (const auto& row : list_of(data_of(doc), "symbols")) {
    const std::string base = upper(text_at(row, "bc"));
    const std::string quote = upper(text_at(row, "qc"));
    if (base.empty() || quote.empty()) continue;
    if (auto decimals = number_at(row, "vp")) out[base + "/" + quote] = *decimals;
  }
  return out;
}

TickerMap parse_tickers(const nlohmann::json& doc, const std::map<std::string, std::string>& wanted) {
  TickerMap out;
  for (const auto& row : list_of(data_of(doc), "tickers")) {
    const auto it = wanted.find(text_at(row, "symbol"));
    if (it == wanted.end()) continue;
    out[it->second] = Ticker{it->second, number_at(row, "close")};
  }
  return out;
}

std::string parse_spot_account_id(const nlohmann::json& doc) {
  std::string fallback;
  for (const auto& row : list_of(data_of(doc), "accounts")) {
    if (text_at(row, "type") != "spot") continue;
    if (text_at(row, "state") == "working" || text_at(row, "state").empty()) return text_at(row, "id");
    if (fallback.empty()) fallback = text_at(row, "id");
  }
  if (fallback.empty()) {
    throw ClientError(ClientErrorKind::authentication, "Huobi lists no spot account for these keys");
  }
  return fallback;
}

Balances parse_balance(const nlohmann::json& doc) {
  const json& data = data_of(doc);
  if (!data.is_object()) malformed("balance is not an object");
  const auto list = data.find("list");
  if (list == data.end()) malformed("balance without list");
  Balances out;
  for (const auto& row : list_of(*list, "balance")) {
    const std::string currency = upper(text_at(row, "currency"));
    if (currency.empty()) continue;
    auto& entry = out[currency];
    const double amount = number_or(row, "balance", 0.0);
    const std::string type = text_at(row, "type");
    if (type == "trade") entry.free = entry.free.value_or(0.0) + amount;
    if (type == "frozen") entry.used = entry.used.value_or(0.0) + amount;
  }
  for (auto& [currency, entry] : out) {
    if (!entry.free) entry.free = 0.0;
    if (!entry.used) entry.used = 0.0;
    entry.total = *entry.free + *entry.used;
  }
  return out;
}

Order parse_order(const nlohmann::json& doc, const std::string& symbol) {
  return order_from(data_of(doc), symbol);
}

std::vector<Order> parse_orders(const nlohmann::json& doc, const std::string& symbol) {
  std::vector<Order> out;
  for (const auto& row : list_of(data_of(doc), "orders")) out.push_back(order_from(row, symbol));
  return out;
}

std::vector<Order> parse_any_pair_orders(const nlohmann::json& doc,
                                         const std::function<std::string(const std::string&)>& symbol_of) {
  std::vector<Order> out;
  for (const auto& row : list_of(data_of(doc), "orders")) {
    if (!row.is_object()) malformed("order is not an object");
    out.push_back(order_from(row, symbol_of(text_at(row, "symbol"))));
  }
  return out;
}

std::string parse_created_id(const nlohmann::json& doc) {
  const json& data = data_of(doc);
  std::string id = text_at(json{{"id", data}}, "id");
  if (id.empty()) malformed("new order without id");
  return id;
}

std::vector<Candle> parse_candles(const nlohmann::json& doc) {
  std::vector<Candle> out;
  for (const auto& row : list_of(data_of(doc), "candles")) {
    const auto id = number_at(row, "id");
    const auto open = number_at(row, "open");
    const auto high = number_at(row, "high");
    const auto low = number_at(row, "low");
    const auto close = number_at(row, "close");
    if (!id || !open || !high || !low || !close) malformed("candle row");
    // `amount` is the base volume, `vol` the quote volume.
    out.push_back(Candle{whole(*id * 1000.0), *open, *high, *low, *close, number_or(row, "amount", 0.0)});
  }
  sort_oldest_first(out);
  return out;
}

std::int64_t parse_time(const nlohmann::json& doc) {
  const auto ms = read_number(data_of(doc));
  if (!ms) malformed("server time");
  return whole(*ms);
}

}  // namespace zenvor::connectors::huobi
