// Built-in market rules of the Paper exchange: what it trades when no real exchange can be asked,
// with a reference price and a yearly volatility per pair for its random walk. Constant data, safe
// from any thread.
#pragma once

#include <map>
#include <string>

#include "exchange/sim/sim_exchange.hpp"

namespace zenvor::paper {

struct BuiltInMarket {
  SimMarket rules;           // tick-size precision, limits and fee rates as spot exchanges set them
  double reference_price;    // where a first walk starts
  double yearly_volatility;  // standard deviation of the yearly log return: 0.6 = 60 %
};

// How Paper fills a resting order: in parts, at a liquidity that follows the market's movement. An
// order fills completely once the price has travelled 0.5 % at or beyond its price, so a quick move
// through it fills it whole and a price that lingers there fills it bit by bit.
inline constexpr double kPaperFillPerMove = 200.0;

// BTC/USDT, ETH/USDT, BNB/USDT, SOL/USDT, ETH/BTC and a few more, by unified symbol.
const std::map<std::string, BuiltInMarket>& built_in_markets();

// The rules alone, as the simulated exchange takes them.
std::map<std::string, SimMarket> built_in_rules();

}  // namespace zenvor::paper
