#include "exchange/paper/random_walk.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace zenvor::paper {
namespace {

constexpr double kYearMs = 365.25 * 24 * 3600 * 1000;

std::uint64_t pair_seed(std::uint64_t seed, const std::string& pair) {
  std::uint64_t h = 14695981039346656037ull;  // FNV-1a
  for (unsigned char c : pair) {
    h ^= c;
    h *= 1099511628211ull;
  }
  return seed ^ h;
}

double sigma_of(double yearly_volatility, std::int64_t step_ms) {
  return yearly_volatility * std::sqrt(static_cast<double>(step_ms) / kYearMs);
}

}  // namespace

RandomWalk::RandomWalk(std::uint64_t seed, const std::string& pair, double yearly_volatility,
                       double start_price, std::int64_t start_ms, std::int64_t step_ms)
    : random_(pair_seed(seed, pair)),
      sigma_step_(sigma_of(yearly_volatility, std::max<std::int64_t>(step_ms, 1))),
      price_(start_price),
      time_ms_(start_ms),
      step_ms_(std::max<std::int64_t>(step_ms, 1)) {}

double RandomWalk::next_log_return() {
  // Box-Muller on 53-bit uniforms: std::normal_distribution differs between standard libraries.
  auto uniform = [this] { return (static_cast<double>(random_() >> 11) + 0.5) * 0x1.0p-53; };
  const double z = std::sqrt(-2.0 * std::log(uniform())) * std::cos(2.0 * std::numbers::pi * uniform());
  // The drift term keeps the expected price where it is.
  return sigma_step_ * z - 0.5 * sigma_step_ * sigma_step_;
}

std::vector<PricePoint> RandomWalk::advance_to(std::int64_t now_ms) {
  std::vector<PricePoint> points;
  while (time_ms_ + step_ms_ <= now_ms) {
    time_ms_ += step_ms_;
    price_ *= std::exp(next_log_return());
    points.push_back({time_ms_, price_});
  }
  return points;
}

std::vector<PricePoint> RandomWalk::history(std::uint64_t seed, const std::string& pair,
                                            double yearly_volatility, double end_price, std::int64_t end_ms,
                                            std::int64_t step_ms, int count) {
  RandomWalk back(~seed, pair, yearly_volatility, end_price, end_ms, step_ms);
  std::vector<PricePoint> points(static_cast<std::size_t>(std::max(count, 0)));
  double price = end_price;
  std::int64_t t = end_ms;
  for (auto it = points.rbegin(); it != points.rend(); ++it) {
    price /= std::exp(back.next_log_return());
    t -= back.step_ms_;
    *it = {t, price};
  }
  return points;
}

}  // namespace zenvor::paper
