// A seeded random walk of one pair's price: geometric Brownian motion without drift, sampled on a
// fixed grid of times. The same seed, pair and start give the same path on every platform. Not
// thread-safe: one owner advances it.
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "exchange/sim/sim_exchange.hpp"

namespace zenvor::paper {

class RandomWalk {
 public:
  // Starts at `start_price` at `start_ms`; points follow every `step_ms`.
  RandomWalk(std::uint64_t seed, const std::string& pair, double yearly_volatility, double start_price,
             std::int64_t start_ms, std::int64_t step_ms);

  // The points after the last one handed out, up to and including `now_ms`.
  std::vector<PricePoint> advance_to(std::int64_t now_ms);
  double price() const { return price_; }

  // `count` earlier points ending one step before `end_ms` at prices that lead to `end_price`:
  // a plausible past for candles and indicators. Oldest first.
  static std::vector<PricePoint> history(std::uint64_t seed, const std::string& pair,
                                         double yearly_volatility, double end_price, std::int64_t end_ms,
                                         std::int64_t step_ms, int count);

 private:
  double next_log_return();

  std::mt19937_64 random_;
  double sigma_step_;  // standard deviation of one step's log return
  double price_;
  std::int64_t time_ms_;
  std::int64_t step_ms_;
};

}  // namespace zenvor::paper
