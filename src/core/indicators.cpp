#include "core/indicators.hpp"

#include <cstddef>

namespace zenvor::indicators {
namespace {

using Series = std::vector<std::optional<double>>;

bool usable(std::span<const double> closes, int period, std::size_t needed) {
  return period > 0 && closes.size() >= needed;
}

}  // namespace

Series sma(std::span<const double> closes, int period) {
  Series out(closes.size());
  const auto n = static_cast<std::size_t>(period);
  if (!usable(closes, period, n)) return out;
  double sum = 0.0;
  for (std::size_t i = 0; i < closes.size(); ++i) {
    sum += closes[i];
    if (i >= n) sum -= closes[i - n];
    if (i + 1 >= n) out[i] = sum / period;
  }
  return out;
}

Series ema(std::span<const double> closes, int period) {
  Series out(closes.size());
  const auto n = static_cast<std::size_t>(period);
  if (!usable(closes, period, n)) return out;
  double seed = 0.0;
  for (std::size_t i = 0; i < n; ++i) seed += closes[i];
  double value = seed / period;
  out[n - 1] = value;
  const double k = 2.0 / (period + 1.0);
  for (std::size_t i = n; i < closes.size(); ++i) {
    value = (closes[i] - value) * k + value;
    out[i] = value;
  }
  return out;
}

Series rsi(std::span<const double> closes, int period) {
  Series out(closes.size());
  const auto n = static_cast<std::size_t>(period);
  if (!usable(closes, period, n + 1)) return out;
  auto value = [](double gain, double loss) {
    if (loss == 0.0) return gain == 0.0 ? 50.0 : 100.0;
    return 100.0 - 100.0 / (1.0 + gain / loss);
  };
  double gain = 0.0;
  double loss = 0.0;
  for (std::size_t i = 1; i <= n; ++i) {
    const double change = closes[i] - closes[i - 1];
    (change > 0 ? gain : loss) += change > 0 ? change : -change;
  }
  gain /= period;
  loss /= period;
  out[n] = value(gain, loss);
  for (std::size_t i = n + 1; i < closes.size(); ++i) {
    const double change = closes[i] - closes[i - 1];
    gain = (gain * (period - 1) + (change > 0 ? change : 0.0)) / period;
    loss = (loss * (period - 1) + (change < 0 ? -change : 0.0)) / period;
    out[i] = value(gain, loss);
  }
  return out;
}

std::optional<double> last(const Series& series) {
  if (series.empty()) return std::nullopt;
  return series.back();
}

}  // namespace zenvor::indicators
