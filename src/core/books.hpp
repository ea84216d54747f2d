// The bot's books as pure arithmetic: the direction of a bot, what its fills add to and take from its
// position (each fee in the asset it was charged in), the take-profit order's figures from the held
// position, and the booking of what an exit sold at the cost of the lots it closed.
// Plain functions over values: no state, no exchange, no store; safe from any thread.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "enums/enums.hpp"
#include "exchange/client/records.hpp"

namespace zenvor {

// Which way a bot trades. A long bot buys below the market and sells higher: its position is base
// bought with quote. A short bot sells above the market and buys back lower: its position is the quote
// it received, bought with base.
class Direction {
 public:
  explicit Direction(Strategies strategy) : long_(strategy != Strategies::SHORT) {}
  static Direction of(const std::optional<Strategies>& strategy) {
    return Direction(strategy.value_or(Strategies::LONG));
  }

  bool is_long() const { return long_; }
  OrderSide entry_side() const { return long_ ? OrderSide::buy : OrderSide::sell; }
  OrderSide exit_side() const { return long_ ? OrderSide::sell : OrderSide::buy; }
  // The budget's currency, which is also what the position costs: quote for long, base for short.
  const std::string& budget(const std::string& base, const std::string& quote) const {
    return long_ ? quote : base;
  }
  // What a level uses of the budget: its cost for long, its amount for short.
  double budget_of(double cost, double amount) const { return long_ ? cost : amount; }
  // The position's currency: base for long, quote for short.
  const std::string& held(const std::string& base, const std::string& quote) const {
    return long_ ? base : quote;
  }
  // `price` moved by `move` away from the grid: up for long, down for short.
  double away(double price, double move) const { return long_ ? price + move : price - move; }
  // Whether `price` has reached `target` from the grid's side.
  bool reached(double price, double target) const { return long_ ? price >= target : price <= target; }
  // Level order: the level nearest to the market first (highest price first for long).
  bool nearer(double a, double b) const { return long_ ? a > b : a < b; }

 private:
  bool long_;
};

// A position and what it cost: base and quote paid for long, quote and base paid for short.
struct Position {
  double amount = 0.0;
  double cost = 0.0;
  Position& operator+=(const Position& other) {
    amount += other.amount;
    cost += other.cost;
    return *this;
  }
  bool operator==(const Position&) const = default;
};

struct PairCurrencies {
  std::string base;
  std::string quote;
};

// The filled part of an order as the books read it.
struct FilledPart {
  double filled = 0.0;  // base
  double cost = 0.0;    // quote
  std::optional<Fee> fee;
};
FilledPart filled_part(const Order& order);

// What a filled entry adds to the position: long, the base received net of a base fee at the quote
// paid plus a quote fee; short, the quote received net of a quote fee at the base given plus a base fee.
Position entry_position(const Direction& dir, const PairCurrencies& pair, const FilledPart& part);

// What a filled exit takes out of the position (`used`, in the position's currency) and brings in
// (`proceeds`, in the cost's currency), fees taken in the asset they were charged in.
struct ExitPart {
  double used = 0.0;
  double proceeds = 0.0;
  ExitPart& operator+=(const ExitPart& other) {
    used += other.used;
    proceeds += other.proceeds;
    return *this;
  }
};
ExitPart exit_part(const Direction& dir, const PairCurrencies& pair, const FilledPart& part);

// The outcome of selling part of a position.
struct Booking {
  double profit = 0.0;  // proceeds minus the cost of the part used
  Position sold;        // the part used and its cost
  Position carried;     // what is left, at its cost
};
// Sells from the lots first in, first out: what an exit closes is what was bought first, so a level
// that filled after the take profit was placed goes on at its own cost. An exit that used more than
// the lots hold (rounding) uses them all; nothing below zero is carried.
Booking book(const std::vector<Position>& lots, const ExitPart& out);
inline Booking book(const Position& held, const ExitPart& out) {
  return book(std::vector<Position>{held}, out);
}

// What the take-profit figures need: the held position, the profit percentage, the market's limits
// and precision rules.
struct TakeProfitContext {
  Direction dir{Strategies::LONG};
  double profit_percent = 0.0;
  MarketLimits limits;
  std::function<double(double)> amount_to_precision;  // truncates
  std::function<double(double)> price_to_precision;   // rounds up
};

struct TakeProfitFigures {
  double price = 0.0;  // both 0.0: no take-profit order is due
  double amount = 0.0;
  std::optional<std::string> note;  // why none is due, for the log file
};

// The take-profit order that closes `held` at the profit percentage over its cost: a long bot sells
// the held base; a short bot buys back base with all the held quote. The market's limits apply last.
TakeProfitFigures take_profit_figures(const TakeProfitContext& context, const Position& held);

}  // namespace zenvor
