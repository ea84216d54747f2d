#include "exchange/connectors/binance/binance_parse.hpp"

#include <algorithm>

#include "exchange/client/client_error.hpp"

namespace zenvor::connectors::binance {
namespace {

[[noreturn]] void bad(const std::string& what) {
  throw malformed_answer("Binance", what);
}

// Zero means "no rule" in Binance's filters.
std::optional<double> positive(const Json& obj, std::string_view key) {
  auto v = number_at(obj, key);
  if (v && *v > 0) return v;
  return std::nullopt;
}

}  // namespace

std::int64_t parse_server_time(const Json& body) {
  auto t = int_at(body, "serverTime");
  if (!t) bad("no serverTime");
  return *t;
}

MarketTable parse_markets(const Json& body) {
  const Json& symbols = member(body, "symbols");
  if (!symbols.is_array()) bad("exchangeInfo without symbols");
  MarketTable table;
  for (const Json& s : symbols) {
    Market m;
    m.exchange_symbol = text_at(s, "symbol");
    m.base = text_at(s, "baseAsset");
    m.quote = text_at(s, "quoteAsset");
    if (m.exchange_symbol.empty() || m.base.empty() || m.quote.empty()) continue;
    m.symbol = m.base + "/" + m.quote;
    const Json& spot_allowed = member(s, "isSpotTradingAllowed");
    m.active = text_at(s, "status") == "TRADING" && !(spot_allowed.is_boolean() && !spot_allowed.get<bool>());
    const Json& filters = member(s, "filters");
    if (filters.is_array()) {
      for (const Json& f : filters) {
        const std::string type = text_at(f, "filterType");
        if (type == "PRICE_FILTER") {
          m.precision.price = positive(f, "tickSize");
          m.limits.price.min = positive(f, "minPrice");
          m.limits.price.max = positive(f, "maxPrice");
        } else if (type == "LOT_SIZE") {
          m.precision.amount = positive(f, "stepSize");
          m.limits.amount.min = number_at(f, "minQty");
          m.limits.amount.max = positive(f, "maxQty");
        } else if (type == "MARKET_LOT_SIZE") {
          m.market_amount_step = positive(f, "stepSize");
          m.market_amount.min = positive(f, "minQty");
          m.market_amount.max = positive(f, "maxQty");
        } else if (type == "NOTIONAL") {
          m.limits.cost.min = number_at(f, "minNotional");
          m.limits.cost.max = positive(f, "maxNotional");
        } else if (type == "MIN_NOTIONAL" && !m.limits.cost.min) {
          m.limits.cost.min = number_at(f, "minNotional");
        }
      }
    }
    // The standard spot rate; the account's own rate (BNB discount, VIP level) may be lower.
    m.taker = 0.001;
    m.maker = 0.001;
    table[m.symbol] = std::move(m);
  }
  return table;
}

std::vector<RateRule> parse_rate_limits(const Json& body) {
  const Json& limits = member(body, "rateLimits");
  std::vector<RateRule> rules;
  if (!limits.is_array()) return rules;
  for (const Json& l : limits) {
    const std::string type = text_at(l, "rateLimitType");
    const std::string interval = text_at(l, "interval");
    const auto count = int_at(l, "intervalNum");
    const auto limit = int_at(l, "limit");
    const std::int64_t unit_ms = interval == "SECOND"   ? 1000
                                 : interval == "MINUTE" ? 60'000
                                 : interval == "HOUR"   ? 3'600'000
                                 : interval == "DAY"    ? 86'400'000
                                                        : 0;
    if (!count || !limit || *count <= 0 || *limit <= 0 || unit_ms == 0) continue;
    const std::int64_t window_ms = *count * unit_ms;
    if (type == "REQUEST_WEIGHT") {
      rules.push_back({"weight", *limit, window_ms, RateScope::ip});
    } else if (type == "ORDERS") {
      rules.push_back({window_ms >= 86'400'000 ? "orders_day" : "orders", *limit, window_ms});
    }
  }
  return rules;
}

TickerMap parse_tickers(const Json& body, const SymbolOf& symbol_of) {
  if (!body.is_array()) bad("tickers are not a list");
  TickerMap tickers;
  for (const Json& row : body) {
    const std::string id = text_at(row, "symbol");
    if (id.empty()) continue;
    Ticker t;
    t.symbol = symbol_of(id);
    t.last = member(row, "lastPrice").is_null() ? number_at(row, "price") : number_at(row, "lastPrice");
    tickers[t.symbol] = t;
  }
  return tickers;
}

Balances parse_balance(const Json& body) {
  const Json& rows = member(body, "balances");
  if (!rows.is_array()) bad("account without balances");
  Balances balances;
  for (const Json& row : rows) {
    const std::string asset = text_at(row, "asset");
    if (asset.empty()) continue;
    const double free = number_or(row, "free", 0.0);
    const double locked = number_or(row, "locked", 0.0);
    balances[asset] = BalanceEntry{free, locked, free + locked};
  }
  return balances;
}

OrderStatus status_of(const std::string& s) {
  if (s == "FILLED") return OrderStatus::closed;
  // Cancelled by us, refused, or expired by the order's own rules (an IOC or market remainder,
  // self-trade prevention): the fill so far stays on the order.
  if (s == "CANCELED" || s == "PENDING_CANCEL" || s == "REJECTED" || s == "EXPIRED" ||
      s == "EXPIRED_IN_MATCH") {
    return OrderStatus::canceled;
  }
  return OrderStatus::open;  // NEW, PARTIALLY_FILLED, PENDING_NEW and anything new: keep watching it
}

std::string type_of(const std::string& type) {
  return (type == "LIMIT" || type == "LIMIT_MAKER") ? "limit" : lower(type);
}

Order parse_order(const Json& body, const SymbolOf& symbol_of) {
  if (!body.is_object()) bad("order is not an object");
  Order o;
  o.id = text_at(body, "orderId");
  if (o.id.empty()) bad("order without orderId");
  // A cancel answer names the cancel request clientOrderId and the order's own origClientOrderId.
  o.client_order_id = text_at(body, "origClientOrderId");
  if (o.client_order_id.empty()) o.client_order_id = text_at(body, "clientOrderId");
  o.symbol = symbol_of(text_at(body, "symbol"));
  o.set_type(type_of(text_at(body, "type")));
  o.set_side(lower(text_at(body, "side")));
  o.status = status_of(text_at(body, "status"));
  o.amount = number_or(body, "origQty", 0.0);
  o.filled = number_or(body, "executedQty", 0.0);
  o.price = number_or(body, "price", 0.0);
  // A negative cummulativeQuoteQty marks old orders whose value Binance no longer knows.
  const double cost = number_or(body, "cummulativeQuoteQty", -1.0);
  o.cost = cost >= 0 ? cost : o.filled * o.price;
  if (o.price == 0.0 && o.filled > 0.0) o.price = o.cost / o.filled;  // market orders report price 0
  for (const char* key : {"time", "transactTime", "workingTime", "updateTime"}) {
    if (auto t = int_at(body, key); t && *t > 0) {
      o.timestamp_ms = *t;
      break;
    }
  }
  // Only a create answer with fills says what was charged; order queries carry no fee.
  const Json& fills = member(body, "fills");
  if (fills.is_array()) o.fee = parse_commission(fills);
  return o;
}

std::optional<Fee> parse_commission(const Json& fills) {
  if (!fills.is_array()) bad("trades are not a list");
  Fee fee;
  for (const Json& f : fills) {
    const std::string asset = text_at(f, "commissionAsset");
    if (fee.currency.empty()) fee.currency = asset;
    if (asset == fee.currency) fee.cost += number_or(f, "commission", 0.0);
  }
  if (fee.currency.empty()) return std::nullopt;
  return fee;
}

std::vector<Order> parse_orders(const Json& body, const SymbolOf& symbol_of) {
  if (!body.is_array()) bad("orders are not a list");
  std::vector<Order> orders;
  orders.reserve(body.size());
  for (const Json& row : body) orders.push_back(parse_order(row, symbol_of));
  return orders;
}

std::vector<Candle> parse_candles(const Json& body) {
  return candles_from_rows(body, "Binance");
}

}  // namespace zenvor::connectors::binance
