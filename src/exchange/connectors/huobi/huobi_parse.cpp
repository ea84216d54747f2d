#include "exchange/connectors/huobi/huobi_parse.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <optional>

#include <nlohmann/json.hpp>

#include "exchange/client/client_error.hpp"

namespace zenvor::connectors::huobi {
namespace {

using nlohmann::json;

[[noreturn]] void malformed(const std::string& what) {
  throw ClientError(ClientErrorKind::exchange, "malformed answer from Huobi: " + what);
}

std::optional<double> num_value(const json& v) {
  if (v.is_number()) {
    const double d = v.get<double>();
    return std::isfinite(d) ? std::optional<double>(d) : std::nullopt;
  }
  if (!v.is_string()) return std::nullopt;
  const auto& s = v.get_ref<const std::string&>();
  double value = 0.0;
  const auto res = std::from_chars(s.data(), s.data() + s.size(), value);
  if (res.ec != std::errc() || res.ptr != s.data() + s.size() || !std::isfinite(value)) return std::nullopt;
  return value;
}

std::optional<double> num(const json& o, const char* key) {
  if (!o.is_object()) return std::nullopt;
  const auto it = o.find(key);
  return it == o.end() ? std::nullopt : num_value(*it);
}

double num_or(const json& o, const char* key, double fallback = 0.0) {
  return num(o, key).value_or(fallback);
}

std::int64_t whole(double value) {
  if (!(value > -9.0e15 && value < 9.0e15)) malformed("number out of range");
  return static_cast<std::int64_t>(value);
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

std::string upper(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::toupper(c); });
  return s;
}

const json& data_of(const json& doc) {
  if (!doc.is_object()) malformed("answer is not an object");
  const auto it = doc.find("data");
  if (it == doc.end()) malformed("answer without data");
  return *it;
}

const json& list_of(const json& v, const std::string& what) {
  if (!v.is_array()) malformed(what + " is not a list");
  return v;
}

// The first of two spellings present: order detail says field-*, open orders say filled-*.
double either(const json& o, const char* a, const char* b) {
  return num(o, a).value_or(num_or(o, b));
}

Order order_from(const json& o, const std::string& symbol) {
  if (!o.is_object()) malformed("order is not an object");
  Order order;
  order.id = str(o, "id");
  if (order.id.empty()) malformed("order without id");
  order.client_order_id = str(o, "client-order-id");
  order.symbol = symbol;
  // "buy-limit", "sell-market", "buy-ioc", "buy-limit-maker", ...
  const std::string type = str(o, "type");
  const auto dash = type.find('-');
  order.side = type.substr(0, dash);
  order.type = dash != std::string::npos && type.compare(dash + 1, 6, "market") == 0 ? "market" : "limit";
  const bool market_buy = order.type == "market" && order.side == "buy";

  order.filled = either(o, "field-amount", "filled-amount");
  order.cost = either(o, "field-cash-amount", "filled-cash-amount");
  // A buy-market's `amount` is the quote amount to spend; ours is in base.
  order.amount = market_buy ? order.filled : num_or(o, "amount");
  order.price = num_or(o, "price");
  if (order.price == 0.0 && order.filled > 0.0) order.price = order.cost / order.filled;

  const std::string state = str(o, "state");
  if (state == "filled") {
    order.status = "closed";
  } else if (state == "canceled" || state == "partial-canceled") {
    order.status = "canceled";
  } else {
    // created, pre-submitted, submitted, partial-filled, and canceling until it settles.
    order.status = "open";
  }

  const auto fees = num(o, "field-fees") ? num(o, "field-fees") : num(o, "filled-fees");
  if (fees) {
    const auto slash = symbol.find('/');
    const std::string base = symbol.substr(0, slash);
    const std::string quote = slash == std::string::npos ? std::string() : symbol.substr(slash + 1);
    order.fee = Fee{order.side == "buy" ? base : quote, *fees};
  }
  order.timestamp_ms = whole(num_or(o, "created-at"));
  return order;
}

}  // namespace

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
    m.exchange_symbol = str(row, "symbol");
    m.base = upper(str(row, "base-currency"));
    m.quote = upper(str(row, "quote-currency"));
    if (m.exchange_symbol.empty() || m.base.empty() || m.quote.empty()) continue;
    m.symbol = m.base + "/" + m.quote;
    m.active = str(row, "state") == "online" && str(row, "api-trading") != "disabled";
    m.precision.amount = num(row, "amount-precision");
    m.precision.price = num(row, "price-precision");
    m.limits.amount.min =
        num(row, "min-order-amt") ? num(row, "min-order-amt") : num(row, "limit-order-min-order-amt");
    m.limits.amount.max =
        num(row, "max-order-amt") ? num(row, "max-order-amt") : num(row, "limit-order-max-order-amt");
    m.limits.cost.min = num(row, "min-order-value");
    table[m.symbol] = m;
  }
  return table;
}

TickerMap parse_tickers(const nlohmann::json& doc, const std::map<std::string, std::string>& wanted) {
  TickerMap out;
  for (const auto& row : list_of(data_of(doc), "tickers")) {
    const auto it = wanted.find(str(row, "symbol"));
    if (it == wanted.end()) continue;
    out[it->second] = Ticker{it->second, num(row, "close")};
  }
  return out;
}

std::string parse_spot_account_id(const nlohmann::json& doc) {
  std::string fallback;
  for (const auto& row : list_of(data_of(doc), "accounts")) {
    if (str(row, "type") != "spot") continue;
    if (str(row, "state") == "working" || str(row, "state").empty()) return str(row, "id");
    if (fallback.empty()) fallback = str(row, "id");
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
    const std::string currency = upper(str(row, "currency"));
    if (currency.empty()) continue;
    auto& entry = out[currency];
    const double amount = num_or(row, "balance");
    const std::string type = str(row, "type");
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

std::string parse_created_id(const nlohmann::json& doc) {
  const json& data = data_of(doc);
  std::string id = str(json{{"id", data}}, "id");
  if (id.empty()) malformed("new order without id");
  return id;
}

std::vector<Candle> parse_candles(const nlohmann::json& doc) {
  std::vector<Candle> out;
  for (const auto& row : list_of(data_of(doc), "candles")) {
    const auto id = num(row, "id");
    const auto open = num(row, "open");
    const auto high = num(row, "high");
    const auto low = num(row, "low");
    const auto close = num(row, "close");
    if (!id || !open || !high || !low || !close) malformed("candle row");
    // `amount` is the base volume, `vol` the quote volume.
    out.push_back(Candle{whole(*id * 1000.0), *open, *high, *low, *close, num_or(row, "amount")});
  }
  std::stable_sort(out.begin(), out.end(),
                   [](const Candle& a, const Candle& b) { return a.time_ms < b.time_ms; });
  return out;
}

std::int64_t parse_time(const nlohmann::json& doc) {
  const auto ms = num_value(data_of(doc));
  if (!ms) malformed("server time");
  return whole(*ms);
}

}  // namespace zenvor::connectors::huobi
