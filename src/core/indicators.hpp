// Technical indicators over close prices, oldest first. Pure functions, safe from any thread.
// A series shorter than the indicator needs gives no value.
#pragma once

#include <optional>
#include <span>
#include <vector>

namespace zenvor::indicators {

// Each returns one entry per close: empty until the period is filled.
std::vector<std::optional<double>> sma(std::span<const double> closes, int period);
// Seeded by the SMA of the first period, then smoothed with k = 2 / (period + 1).
std::vector<std::optional<double>> ema(std::span<const double> closes, int period);
// Wilder's RSI: average gain and loss seeded by the simple average of the first `period` changes, then
// smoothed as (previous * (period - 1) + current) / period. The first value needs period + 1 closes.
std::vector<std::optional<double>> rsi(std::span<const double> closes, int period);

// The value at the most recent close, or none.
std::optional<double> last(const std::vector<std::optional<double>>& series);

}  // namespace zenvor::indicators
