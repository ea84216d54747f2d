// Market rules: bring an amount or a price onto a market's precision grid, and read its limits.
// Pure functions of a market record and a precision mode; safe from any thread.
#pragma once

#include <optional>

#include "exchange/client/records.hpp"

namespace zenvor {

// The amount cut toward zero onto the market's amount precision. The cut works on the amount's
// shortest decimal text, so an amount already on the grid keeps its exact value (0.29 at two
// decimals stays 0.29). A null precision, a tick size of 0 or below, or a non-finite amount leaves
// the amount unchanged.
double amount_to_precision(const Market& market, PrecisionMode mode, double amount);

// The price raised onto the market's price precision: the smallest value on the grid that is not
// below the price, in exact decimal arithmetic (1.1 with step 0.1 stays 1.1). Tick-size results
// carry at most 10 decimals. Significant-digits mode reads its digit count as decimal places, and 0
// places round up to a whole number (2.5 gives 3). A null precision, a tick size of 0 or below, or a
// non-finite price leaves the price unchanged.
double price_to_precision(const Market& market, PrecisionMode mode, double price);

// Limit conventions shared by every reader: a null limit is no limit, a maximum of 0 or below is no
// maximum, and a minimum is used as it is (0 is a real minimum).
inline std::optional<double> limit_min(const MinMax& limit) {
  return limit.min;
}
inline std::optional<double> limit_max(const MinMax& limit) {
  if (limit.max && *limit.max > 0) return limit.max;
  return std::nullopt;
}

}  // namespace zenvor
