// Entry filters: up to five texts "name|size|timeframe|comparison|value" that hold back the start of
// a round until the market meets them. Pure over an injected candle source; one checker per bot,
// used from the bot's worker thread only.
#pragma once

#include <array>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "enums/enums.hpp"
#include "exchange/client/records.hpp"

namespace zenvor {

struct FilterResult {
  bool passed = true;
  double value = 0.0;  // the indicator's last value; 0.0 for a slot that passed without one
};

struct FiltersResult {
  bool met = true;
  std::array<double, 5> values{};
  std::optional<std::string> error;  // a check that failed with an error is not met
};

// The "|"-separated fields of a filter text, empty ones included.
std::vector<std::string> split_filter_fields(const std::string& text);
// A whole field that is a finite number; anything else (empty, trailing text, "nan") is none.
std::optional<double> parse_filter_number(const std::string& field);

// The adapter's candles of the pair for a timeframe (500 of them), or none.
using CandleSource = std::function<std::optional<std::vector<Candle>>(const std::string& timeframe)>;

// Whether one filter text is met by the indicator's `value`: RSI against its own sign and value,
// EMA and SMA against the current price (below it for a long bot, above it for a short one); all
// strict. None for an empty or malformed text.
std::optional<bool> filter_met(const std::optional<std::string>& text, double value, Strategies strategy,
                               double current_price);

// One line on the state of the filters for the bot's log:
// "Filters: RSI(14, 1h) 25.3 < 30 met; SMA(10, 15m) 101.2 < 100.5 not met". Empty slots are left out.
std::string filters_line(const std::array<std::optional<std::string>, 5>& texts,
                         const std::array<double, 5>& values, Strategies strategy, double current_price);

class EntryFilters {
 public:
  // One check of the five slots, in order, every one of them: candles are requested at most once
  // per timeframe (the cache is emptied first). An error (a failed request, a malformed field)
  // ends the check as not met.
  FiltersResult check_filters(const std::array<std::optional<std::string>, 5>& texts, Strategies strategy,
                              double current_price, const CandleSource& candles);

  // One filter against the current check's cache; throws std::invalid_argument for a malformed field.
  FilterResult check_filter(const std::optional<std::string>& text, Strategies strategy, double current_price,
                            const CandleSource& candles);

 private:
  std::map<std::string, std::vector<Candle>> cache_;
};

}  // namespace zenvor
