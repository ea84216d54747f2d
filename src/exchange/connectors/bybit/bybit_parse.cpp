#include "exchange/connectors/bybit/bybit_parse.hpp"

#include <algorithm>

#include "exchange/client/client_error.hpp"
#include "exchange/client/url.hpp"

namespace zenvor::connectors::bybit {
namespace {

[[noreturn]] void bad(const std::string& what) {
  throw malformed_answer("Bybit", what);
}

const Json& result_of(const Json& body) {
  const Json& result = member(body, "result");
  if (!result.is_object()) bad("no result");
  return result;
}

const Json& list_of(const Json& body) {
  const Json& list = member(result_of(body), "list");
  if (!list.is_array()) bad("result without list");
  return list;
}

}  // namespace

std::int64_t parse_server_time(const Json& body) {
  const Json& result = result_of(body);
  if (auto nano = int_at(result, "timeNano")) return *nano / 1'000'000;
  // Whole seconds; anything beyond the year 5000 is not a clock reading.
  if (auto s = int_at(result, "timeSecond"); s && *s >= 0 && *s < 100'000'000'000) return *s * 1000;
  bad("time without timeSecond");
}

MarketTable parse_markets(const Json& body) {
  MarketTable table;
  for (const Json& row : list_of(body)) {
    Market m;
    m.exchange_symbol = text_at(row, "symbol");
    m.base = text_at(row, "baseCoin");
    m.quote = text_at(row, "quoteCoin");
    if (m.exchange_symbol.empty() || m.base.empty() || m.quote.empty()) continue;
    m.symbol = m.base + "/" + m.quote;
    m.active = text_at(row, "status") == "Trading";
    const Json& lot = member(row, "lotSizeFilter");
    m.precision.amount = number_at(lot, "basePrecision");
    m.precision.price = number_at(member(row, "priceFilter"), "tickSize");
    // Bybit no longer checks minOrderQty, and maxOrderQty and maxOrderAmt are deprecated: the
    // minimum is the order value, and the largest size depends on the order type.
    m.limits.amount.max = number_at(lot, "maxLimitOrderQty");
    m.market_amount.max = number_at(lot, "maxMarketOrderQty");
    m.limits.cost.min = number_at(lot, "minOrderAmt");
    // The standard spot rates; the account's own level may be lower.
    m.taker = 0.001;
    m.maker = 0.001;
    table[m.symbol] = std::move(m);
  }
  return table;
}

TickerMap parse_tickers(const Json& body, const SymbolOf& symbol_of) {
  TickerMap tickers;
  for (const Json& row : list_of(body)) {
    const std::string id = text_at(row, "symbol");
    if (id.empty()) continue;
    Ticker t{symbol_of(id), number_at(row, "lastPrice")};
    tickers[t.symbol] = t;
  }
  return tickers;
}

Balances parse_balance(const Json& body) {
  const Json& list = list_of(body);
  Balances balances;
  if (list.empty()) return balances;
  const Json& coins = member(list[0], "coin");
  if (!coins.is_array()) bad("wallet without coins");
  for (const Json& row : coins) {
    const std::string coin = text_at(row, "coin");
    if (coin.empty()) continue;
    const double total = number_or(row, "walletBalance", 0.0);
    // `free` is no longer filled in: what orders and positions hold is taken off the wallet.
    const double used = number_or(row, "locked", 0.0) + number_or(row, "totalOrderIM", 0.0) +
                        number_or(row, "totalPositionIM", 0.0);
    balances[coin] = BalanceEntry{total - used, used, total};
  }
  return balances;
}

OrderStatus status_of(const std::string& s) {
  if (s == "Filled") return OrderStatus::closed;
  // PartiallyFilledCanceled: the rest of a partly filled order was cancelled; the fill stays on it.
  if (s == "Cancelled" || s == "PartiallyFilledCanceled" || s == "Rejected" || s == "Deactivated") {
    return OrderStatus::canceled;
  }
  return OrderStatus::open;  // New, PartiallyFilled, Untriggered, Triggered
}

Order parse_order(const Json& row, const SymbolOf& symbol_of) {
  if (!row.is_object()) bad("order is not an object");
  Order o;
  o.id = text_at(row, "orderId");
  if (o.id.empty()) bad("order without orderId");
  o.client_order_id = text_at(row, "orderLinkId");
  const std::string id = text_at(row, "symbol");
  o.symbol = symbol_of(id);
  o.set_type(lower(text_at(row, "orderType")));
  o.set_side(lower(text_at(row, "side")));
  o.status = status_of(text_at(row, "orderStatus"));
  o.filled = number_or(row, "cumExecQty", 0.0);
  o.cost = number_or(row, "cumExecValue", 0.0);
  const double average = number_or(row, "avgPrice", 0.0);
  o.price = number_or(row, "price", 0.0);
  if (o.price == 0.0) o.price = average;  // market orders carry price "0"
  // A spot market order sized in quote (a buy's default) has qty in quote; its base amount is the fill.
  const std::string unit = text_at(row, "marketUnit");
  const bool sized_in_quote =
      o.type == OrderType::market && (unit == "quoteCoin" || (unit.empty() && o.side == OrderSide::buy));
  o.amount = sized_in_quote ? o.filled : number_or(row, "qty", 0.0);
  o.timestamp_ms = int_at(row, "createdTime").value_or(0);
  const Json& detail = member(row, "cumFeeDetail");
  if (detail.is_object() && !detail.empty()) {
    auto it = detail.begin();
    if (auto cost = read_number(it.value())) o.fee = Fee{it.key(), *cost};
  } else if (auto cost = number_at(row, "cumExecFee"); cost && *cost != 0.0) {
    // The older field names no coin: spot buys are charged in the base, sells in the quote.
    const std::string symbol = o.symbol;
    const auto slash = symbol.find('/');
    if (slash != std::string::npos) {
      o.fee = Fee{o.side == OrderSide::buy ? symbol.substr(0, slash) : symbol.substr(slash + 1), *cost};
    }
  }
  return o;
}

OrderPage parse_orders(const Json& body, const SymbolOf& symbol_of) {
  OrderPage page;
  for (const Json& row : list_of(body)) page.orders.push_back(parse_order(row, symbol_of));
  page.next_cursor = url::decode(text_at(result_of(body), "nextPageCursor"));
  return page;
}

Order parse_ack(const Json& body) {
  const Json& result = result_of(body);
  Order o;
  o.id = text_at(result, "orderId");
  if (o.id.empty()) bad("order answer without orderId");
  o.client_order_id = text_at(result, "orderLinkId");
  o.timestamp_ms = int_at(body, "time").value_or(0);
  return o;
}

std::vector<Candle> parse_candles(const Json& body) {
  return candles_from_rows(list_of(body), "Bybit");
}

}  // namespace zenvor::connectors::bybit
