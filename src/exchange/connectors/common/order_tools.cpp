#include "exchange/connectors/common/order_tools.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "common/logging.hpp"
#include "common/number_format.hpp"
#include "exchange/client/client_error.hpp"
#include "exchange/market_rules.hpp"

namespace zenvor::connectors {

Pair split_symbol(const std::string& symbol) {
  const auto slash = symbol.find('/');
  if (slash == std::string::npos || slash == 0 || slash + 1 >= symbol.size() ||
      symbol.find('/', slash + 1) != std::string::npos) {
    throw ClientError(ClientErrorKind::bad_request, "symbol '" + symbol + "' is not of the form BASE/QUOTE");
  }
  return {symbol.substr(0, slash), symbol.substr(slash + 1)};
}

std::string wire_number(double value) {
  return shortest_decimal(value);
}

std::string client_id_for(std::string_view id, std::size_t max_length, bool (*allowed)(char)) {
  std::string out;
  for (char c : id) {
    if (out.size() >= max_length) break;
    if (allowed(c)) out.push_back(c);
  }
  return out;
}

bool letter_digit_dash_underscore(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

Order as_asked(Order placed, const OrderRequest& request) {
  placed.symbol = request.symbol;
  placed.set_type(request.type);
  placed.set_side(request.side);
  placed.status = OrderStatus::open;
  placed.amount = request.amount;
  placed.price = request.type == "limit" ? request.price.value_or(0.0) : 0.0;
  return placed;
}

std::vector<Order> merge_orders(std::vector<Order> open, const std::vector<Order>& closed) {
  for (const auto& c : closed) {
    auto it = std::find_if(open.begin(), open.end(), [&](const Order& o) { return o.id == c.id; });
    if (it != open.end()) {
      *it = c;
    } else {
      open.push_back(c);
    }
  }
  return open;
}

std::vector<Order> created_since(std::vector<Order> orders, std::optional<std::int64_t> since_ms) {
  if (!since_ms) return orders;
  std::erase_if(orders, [&](const Order& o) { return o.timestamp_ms < *since_ms; });
  return orders;
}

void check_order_request(const OrderRequest& r) {
  auto fail = [](const std::string& why) { throw ClientError(ClientErrorKind::bad_request, why); };
  split_symbol(r.symbol);
  if (r.type != "limit" && r.type != "market")
    fail("order type must be limit or market, not '" + r.type + "'");
  if (r.side != "buy" && r.side != "sell") fail("order side must be buy or sell, not '" + r.side + "'");
  if (!std::isfinite(r.amount) || r.amount <= 0) fail("order amount must be positive");
  if (r.type == "limit" && (!r.price || !std::isfinite(*r.price) || *r.price <= 0)) {
    fail("a limit order needs a positive price");
  }
}

void warn_history_cut(const std::string& exchange_name, const std::string& symbol, int pages,
                      std::size_t orders) {
  logging::diagnostics()->warn(
      "{}: the order list of {} stops after {} pages ({} orders); older orders were not read", exchange_name,
      symbol.empty() ? "every pair" : symbol, pages, orders);
}

void read_open_order_pages(const std::string& exchange_name, const std::function<bool(int page)>& read_page) {
  for (int page = 0; page < kOpenOrderPages; ++page) {
    if (read_page(page)) return;
  }
  throw ClientError(ClientErrorKind::exchange, exchange_name + ": the account's open orders go on past " +
                                                   std::to_string(kOpenOrderPages) +
                                                   " pages; none are reported rather than some");
}

OrderRequest within_market_order_rules(OrderRequest request, const std::optional<Market>& market,
                                       const std::string& exchange_name) {
  if (request.type != "market" || !market) return request;
  if (market->market_amount_step) {
    Market step;
    step.precision.amount = market->market_amount_step;
    request.amount = amount_to_precision(step, PrecisionMode::tick_size, request.amount);
  }
  const MinMax& range = market->market_amount;
  if ((range.min && request.amount < *range.min) || (range.max && request.amount > *range.max)) {
    throw ClientError(ClientErrorKind::invalid_order,
                      exchange_name + ": a market order of " + shortest_decimal(request.amount) + " " +
                          market->base + " is outside the market-order range " +
                          shortest_decimal(range.min.value_or(0)) + " to " +
                          (range.max ? shortest_decimal(*range.max) : std::string("any")));
  }
  return request;
}

std::optional<std::int64_t> checked_since(std::optional<std::int64_t> since_ms) {
  if (since_ms && (*since_ms < 0 || *since_ms >= 95'617'584'000'000)) {
    throw ClientError(ClientErrorKind::bad_request,
                      "start time " + std::to_string(*since_ms) + " ms is out of range");
  }
  return since_ms;
}

std::vector<Candle> keep_candles(std::vector<Candle> rows, std::size_t wanted, bool from_start) {
  if (rows.size() > wanted) {
    if (from_start) {
      rows.resize(wanted);
    } else {
      rows.erase(rows.begin(), rows.end() - static_cast<std::ptrdiff_t>(wanted));
    }
  }
  return rows;
}

std::string cut_decimals(const std::string& text, int decimals) {
  const auto dot = text.find('.');
  if (dot == std::string::npos) return text.empty() ? std::string("0") : text;
  std::size_t end = decimals <= 0 ? dot : std::min(text.size(), dot + 1 + static_cast<std::size_t>(decimals));
  while (end > dot + 1 && text[end - 1] == '0') --end;
  if (end == dot + 1) end = dot;
  const std::string out = text.substr(0, end);
  return out.empty() || out == "-" ? std::string("0") : out;
}

std::string quote_to_spend(double amount, std::optional<double> price, std::optional<double> decimals) {
  if (!price || !(*price > 0.0) || !std::isfinite(*price)) {
    throw ClientError(ClientErrorKind::invalid_order,
                      "a market buy needs a price to work out the quote amount");
  }
  const double product = amount * *price;
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.12g", product);
  const std::string text = shortest_decimal(std::strtod(buf, nullptr));
  if (!decimals) return text;
  return cut_decimals(text, static_cast<int>(std::lround(*decimals)));
}

std::optional<std::int64_t> timeframe_ms(const std::string& timeframe) {
  if (timeframe == "15m") return 15 * 60'000;
  if (timeframe == "30m") return 30 * 60'000;
  if (timeframe == "1h") return 60 * 60'000;
  if (timeframe == "4h") return 4 * 60 * 60'000;
  return std::nullopt;
}

}  // namespace zenvor::connectors
