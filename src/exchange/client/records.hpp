// Records the exchange client delivers: markets, tickers, balances, orders and candles, in the
// unified form every connector and the simulated exchange produce. Plain values.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/exchange_info.hpp"
#include "common/order.hpp"

namespace zenvor {

struct MinMax {
  std::optional<double> min;
  std::optional<double> max;
};

struct MarketLimits {
  MinMax amount;  // base currency
  MinMax price;   // stake per base
  MinMax cost;    // stake currency
};

struct MarketPrecision {
  std::optional<double> amount;
  std::optional<double> price;
};

// One pair's trading rules. `symbol` is unified: BASE/QUOTE.
struct Market {
  std::string symbol;
  std::string base;
  std::string quote;
  std::string exchange_symbol;  // the exchange's own spelling: BTCUSDT, BTC-USDT, BTC_USDT, btcusdt
  bool active = true;
  MarketLimits limits;
  MarketPrecision precision;
  // Where the exchange sets market orders their own amount rules (Binance MARKET_LOT_SIZE): the
  // range and step a market order's amount must keep. None: the limit-order rules above hold.
  MinMax market_amount;
  std::optional<double> market_amount_step;
  std::optional<double> taker;  // fee rate as a fraction: 0.001 = 0.1 %
  std::optional<double> maker;
};

using MarketTable = std::map<std::string, Market>;

struct Ticker {
  std::string symbol;
  std::optional<double> last;
};

using TickerMap = std::map<std::string, Ticker>;

// An order history as a fetch delivered it: never changed once made, so one list may be handed to
// several readers (a client that keeps its orders in memory answers a repeated ask with the same
// list). Null where a fetch had no result.
using OrderList = std::shared_ptr<const std::vector<Order>>;

struct BalanceEntry {
  std::optional<double> free;
  std::optional<double> used;
  std::optional<double> total;
};

// Currency code -> entry.
using Balances = std::map<std::string, BalanceEntry>;

struct Candle {
  std::int64_t time_ms = 0;  // start of the candle
  double open = 0.0;
  double high = 0.0;
  double low = 0.0;
  double close = 0.0;
  double volume = 0.0;
  bool operator==(const Candle&) const = default;
};

struct OrderRequest {
  std::string symbol;
  std::string type;             // "limit" or "market"
  std::string side;             // "buy" or "sell"
  double amount = 0.0;          // base currency, already on the market's precision
  std::optional<double> price;  // limit price; for market buys where the exchange wants it
  std::string client_order_id;  // empty: none sent
};

// Raw exchange parameters passed through unchanged (Bybit's history form uses them).
using RawParams = std::map<std::string, std::string>;

}  // namespace zenvor
