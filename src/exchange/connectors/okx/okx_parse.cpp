#include "exchange/connectors/okx/okx_parse.hpp"

#include <algorithm>

#include "exchange/client/client_error.hpp"
#include "exchange/connectors/okx/okx_requests.hpp"

namespace zenvor::connectors::okx {
namespace {

[[noreturn]] void bad(const std::string& what) {
  throw malformed_answer("OKX", what);
}

const Json& data_of(const Json& body) {
  const Json& data = member(body, "data");
  if (!data.is_array()) bad("no data list");
  return data;
}

}  // namespace

std::int64_t parse_server_time(const Json& body) {
  const Json& data = data_of(body);
  if (data.empty()) bad("time without data");
  auto t = int_at(data[0], "ts");
  if (!t) bad("time without ts");
  return *t;
}

MarketTable parse_markets(const Json& body) {
  MarketTable table;
  for (const Json& row : data_of(body)) {
    Market m;
    m.exchange_symbol = text_at(row, "instId");
    m.base = text_at(row, "baseCcy");
    m.quote = text_at(row, "quoteCcy");
    if (m.exchange_symbol.empty() || m.base.empty() || m.quote.empty()) continue;
    m.symbol = m.base + "/" + m.quote;
    m.active = text_at(row, "state") == "live";
    m.precision.price = number_at(row, "tickSz");
    m.precision.amount = number_at(row, "lotSz");
    m.limits.amount.min = number_at(row, "minSz");
    m.limits.amount.max = number_at(row, "maxLmtSz");
    // No minimum order value is published for spot; the largest is given for market orders.
    m.limits.cost.max = number_at(row, "maxMktAmt");
    // The standard spot rates; the account's own level may be lower.
    m.taker = 0.0015;
    m.maker = 0.001;
    table[m.symbol] = std::move(m);
  }
  return table;
}

TickerMap parse_tickers(const Json& body) {
  TickerMap tickers;
  for (const Json& row : data_of(body)) {
    const std::string id = text_at(row, "instId");
    if (id.empty()) continue;
    Ticker t{symbol_of(id), number_at(row, "last")};
    tickers[t.symbol] = t;
  }
  return tickers;
}

std::string parse_td_mode(const Json& body) {
  const Json& data = data_of(body);
  if (data.empty()) bad("account config without data");
  // 1 spot, 2 spot and futures: cash; 3 multi-currency margin, 4 portfolio margin: cross.
  const std::string level = text_at(data[0], "acctLv");
  if (level == "1" || level == "2") return "cash";
  if (level == "3" || level == "4") return "cross";
  bad("account config with unknown acctLv '" + level + "'");
}

Balances parse_balance(const Json& body) {
  const Json& data = data_of(body);
  Balances balances;
  if (data.empty()) return balances;
  const Json& details = member(data[0], "details");
  if (!details.is_array()) bad("balance without details");
  for (const Json& row : details) {
    const std::string ccy = text_at(row, "ccy");
    if (ccy.empty()) continue;
    const auto cash = number_at(row, "cashBal");
    const double total = number_at(row, "eq").value_or(cash.value_or(0.0));
    const double free =
        number_at(row, "availBal").value_or(cash.value_or(0.0) - number_at(row, "frozenBal").value_or(0.0));
    balances[ccy] = BalanceEntry{free, total - free, total};
  }
  return balances;
}

OrderStatus status_of(const std::string& s) {
  if (s == "filled") return OrderStatus::closed;
  if (s == "canceled" || s == "mmp_canceled") return OrderStatus::canceled;  // keeps any partial fill
  return OrderStatus::open;                                                  // live, partially_filled
}

Order parse_order(const Json& row) {
  if (!row.is_object()) bad("order is not an object");
  Order o;
  o.id = text_at(row, "ordId");
  if (o.id.empty()) bad("order without ordId");
  o.client_order_id = text_at(row, "clOrdId");
  o.symbol = symbol_of(text_at(row, "instId"));
  const std::string type = text_at(row, "ordType");
  o.set_type((type == "limit" || type == "post_only" || type == "fok" || type == "ioc") ? "limit" : type);
  o.set_side(text_at(row, "side"));
  o.status = status_of(text_at(row, "state"));
  o.filled = number_or(row, "accFillSz", 0.0);  // base, whatever unit sz was given in
  const double average = number_or(row, "avgPx", 0.0);
  o.price = number_at(row, "px").value_or(average);
  o.cost = o.filled * average;
  // A spot market buy reads sz in quote unless tgtCcy says base; its base amount is what was filled.
  const std::string target = text_at(row, "tgtCcy");
  const bool sized_in_quote =
      type == "market" && o.side == OrderSide::buy &&
      (target == "quote_ccy" || (target.empty() && text_at(row, "instType") == "SPOT"));
  o.amount = sized_in_quote ? o.filled : number_or(row, "sz", 0.0);
  o.timestamp_ms = int_at(row, "cTime").value_or(0);
  // OKX reports what it charged as a negative number.
  if (auto fee = number_at(row, "fee"); fee && !text_at(row, "feeCcy").empty()) {
    o.fee = Fee{text_at(row, "feeCcy"), -*fee};
    if (o.fee->cost == 0.0) o.fee->cost = 0.0;  // no "-0"
  }
  return o;
}

std::vector<Order> parse_orders(const Json& body) {
  std::vector<Order> orders;
  for (const Json& row : data_of(body)) orders.push_back(parse_order(row));
  return orders;
}

Order parse_ack(const Json& body) {
  const Json& data = data_of(body);
  if (data.empty()) bad("order answer without data");
  Order o;
  o.id = text_at(data[0], "ordId");
  if (o.id.empty()) bad("order answer without ordId");
  o.client_order_id = text_at(data[0], "clOrdId");
  o.timestamp_ms = int_at(data[0], "ts").value_or(0);
  return o;
}

std::vector<Candle> parse_candles(const Json& body) {
  return candles_from_rows(data_of(body), "OKX");
}

}  // namespace zenvor::connectors::okx
