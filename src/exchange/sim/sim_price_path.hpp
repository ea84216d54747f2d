// The simulated market's price path: prices between the given points are interpolated, candles are
// walked as four points each. These run on every settle of every call, so they stay inline.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "exchange/sim/sim_exchange.hpp"

namespace zenvor {

inline std::optional<double> price_at(const std::vector<PricePoint>& path, std::int64_t t) {
  if (path.empty()) return std::nullopt;
  if (t < path.front().time_ms) return path.front().price;
  // The last point at or before t; at equal times the later point wins (a candle's open after the
  // previous close).
  auto after = std::upper_bound(path.begin(), path.end(), t,
                                [](std::int64_t v, const PricePoint& p) { return v < p.time_ms; });
  if (after == path.end()) return path.back().price;
  const PricePoint& b = *after;
  const PricePoint& a = *std::prev(after);
  if (b.time_ms == a.time_ms) return b.price;
  const double f = static_cast<double>(t - a.time_ms) / static_cast<double>(b.time_ms - a.time_ms);
  return a.price + (b.price - a.price) * f;
}

// Lowest and highest path price over [from, to].
inline std::pair<double, double> extremes(const std::vector<PricePoint>& path, std::int64_t from,
                                          std::int64_t to) {
  const double p0 = *price_at(path, from);
  const double p1 = *price_at(path, to);
  double lo = std::min(p0, p1);
  double hi = std::max(p0, p1);
  auto first = std::upper_bound(path.begin(), path.end(), from,
                                [](std::int64_t v, const PricePoint& p) { return v < p.time_ms; });
  for (auto it = first; it != path.end() && it->time_ms <= to; ++it) {
    lo = std::min(lo, it->price);
    hi = std::max(hi, it->price);
  }
  return {lo, hi};
}

// How long and how far the linear path runs at or beyond `price` over [from, to]: at or below it
// for a resting buy (`below`), at or above it for a sell. `travel` is the price distance covered
// there; a jump between two points at the same time counts as travel taking no time.
struct BeyondPrice {
  double time_ms = 0.0;
  double travel = 0.0;
};

inline BeyondPrice beyond(const std::vector<PricePoint>& path, std::int64_t from, std::int64_t to,
                          double price, bool below) {
  BeyondPrice out;
  if (path.empty() || to <= from) return out;
  // Distance beyond the price: positive on the filling side.
  auto depth = [&](double p) { return below ? price - p : p - price; };
  auto leg = [&](double t0, double p0, double t1, double p1) {
    const double d0 = depth(p0);
    const double d1 = depth(p1);
    if (d0 < 0.0 && d1 < 0.0) return;
    if (d0 >= 0.0 && d1 >= 0.0) {
      out.time_ms += t1 - t0;
      out.travel += std::abs(p1 - p0);
      return;
    }
    // The leg crosses the price: only the part on the filling side counts.
    const double share = d0 >= 0.0 ? d0 / (d0 - d1) : d1 / (d1 - d0);
    out.time_ms += (t1 - t0) * share;
    out.travel += std::abs(d0 >= 0.0 ? d0 : d1);
  };
  double t = static_cast<double>(from);
  double p = *price_at(path, from);
  auto it = std::upper_bound(path.begin(), path.end(), from,
                             [](std::int64_t v, const PricePoint& q) { return v < q.time_ms; });
  for (; it != path.end() && it->time_ms <= to; ++it) {
    // At equal times the later point wins: the earlier one is where the jump starts.
    leg(t, p, static_cast<double>(it->time_ms), it->price);
    t = static_cast<double>(it->time_ms);
    p = it->price;
  }
  leg(t, p, static_cast<double>(to), *price_at(path, to));
  return out;
}

// The first moment from `from` on when the path is at or below `buy` or at or above `sell`, rounded
// up to the millisecond; the largest time when it never is.
inline std::int64_t first_reach(const std::vector<PricePoint>& path, std::int64_t from, double buy,
                                double sell) {
  constexpr std::int64_t kNever = std::numeric_limits<std::int64_t>::max();
  const auto start = price_at(path, from);
  if (!start) return kNever;
  std::int64_t t0 = from;
  double p0 = *start;
  if (p0 <= buy || p0 >= sell) return from;
  auto it = std::upper_bound(path.begin(), path.end(), from,
                             [](std::int64_t t, const PricePoint& p) { return t < p.time_ms; });
  for (; it != path.end(); ++it) {
    const double level = it->price <= buy ? buy : sell;
    if (it->price <= buy || it->price >= sell) {
      // The path is straight between the two points, so it passes the level once.
      const double t =
          static_cast<double>(t0) + (p0 - level) / (p0 - it->price) * static_cast<double>(it->time_ms - t0);
      return std::min(it->time_ms, static_cast<std::int64_t>(std::ceil(t)));
    }
    t0 = it->time_ms;
    p0 = it->price;
  }
  return kNever;
}

inline std::int64_t candle_length_ms(const std::vector<Candle>& candles) {
  std::int64_t best = 0;
  for (std::size_t i = 1; i < candles.size(); ++i) {
    const std::int64_t d = candles[i].time_ms - candles[i - 1].time_ms;
    if (d > 0 && (best == 0 || d < best)) best = d;
  }
  return best > 0 ? best : 60'000;
}

// Within a candle the path runs open, low, high, close on a rising candle and open, high, low,
// close on a falling one, each leg a third of the candle.
inline std::vector<PricePoint> path_of_candles(std::vector<Candle> candles) {
  std::sort(candles.begin(), candles.end(),
            [](const Candle& a, const Candle& b) { return a.time_ms < b.time_ms; });
  const std::int64_t length = candle_length_ms(candles);
  std::vector<PricePoint> path;
  path.reserve(candles.size() * 4);
  for (const Candle& c : candles) {
    const bool rising = c.close >= c.open;
    path.push_back({c.time_ms, c.open});
    path.push_back({c.time_ms + length / 3, rising ? c.low : c.high});
    path.push_back({c.time_ms + 2 * length / 3, rising ? c.high : c.low});
    path.push_back({c.time_ms + length, c.close});
  }
  return path;
}

inline std::optional<std::int64_t> timeframe_ms(const std::string& tf) {
  static const std::map<std::string, std::int64_t> kFrames{
      {"1m", 60'000},     {"3m", 180'000},     {"5m", 300'000},    {"15m", 900'000},
      {"30m", 1'800'000}, {"1h", 3'600'000},   {"2h", 7'200'000},  {"4h", 14'400'000},
      {"6h", 21'600'000}, {"12h", 43'200'000}, {"1d", 86'400'000},
  };
  auto it = kFrames.find(tf);
  if (it == kFrames.end()) return std::nullopt;
  return it->second;
}

inline std::int64_t floor_to(std::int64_t t, std::int64_t step) {
  std::int64_t q = t / step;
  if (t % step != 0 && t < 0) --q;
  return q * step;
}

}  // namespace zenvor
