// Converting a double to an integer without undefined behaviour: values past the integer's range
// give its bounds, NaN gives 0. For outside input (a setting, a file, an option) that may hold
// anything a double can.
#pragma once

#include <cmath>
#include <limits>

namespace zenvor {

template <class Int>
Int saturate_cast(double value) {
  static_assert(std::numeric_limits<Int>::is_integer);
  if (std::isnan(value)) return 0;
  // The bounds as doubles: the lowest is exact, the highest rounds up to the next power of two.
  constexpr double kLow = static_cast<double>(std::numeric_limits<Int>::lowest());
  constexpr double kHigh = static_cast<double>(std::numeric_limits<Int>::max());
  if (value <= kLow) return std::numeric_limits<Int>::lowest();
  if (value >= kHigh) return std::numeric_limits<Int>::max();
  return static_cast<Int>(value);
}

}  // namespace zenvor
