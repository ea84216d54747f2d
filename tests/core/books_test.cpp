#include "core/books.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "exchange/market_rules.hpp"

namespace zenvor {
namespace {

const PairCurrencies kPair{"BTC", "USDT"};
const Direction kLong(Strategies::LONG);
const Direction kShort(Strategies::SHORT);

FilledPart part(double filled, double cost, std::optional<Fee> fee = std::nullopt) {
  return {filled, cost, std::move(fee)};
}

TEST(Direction, SidesCurrenciesAndMovesFollowTheStrategy) {
  EXPECT_EQ(kLong.entry_side(), OrderSide::buy);
  EXPECT_EQ(kShort.entry_side(), OrderSide::sell);
  EXPECT_EQ(kLong.exit_side(), OrderSide::sell);
  EXPECT_EQ(kLong.budget("BTC", "USDT"), "USDT");
  EXPECT_EQ(kShort.budget("BTC", "USDT"), "BTC");
  EXPECT_EQ(kShort.held("BTC", "USDT"), "USDT");
  EXPECT_EQ(kLong.away(100.0, 0.5), 100.5);
  EXPECT_EQ(kShort.away(100.0, 0.5), 99.5);
  EXPECT_TRUE(kLong.reached(100.5, 100.5));
  EXPECT_FALSE(kShort.reached(99.6, 99.5));
  EXPECT_TRUE(kLong.nearer(99.9, 99.31));
  EXPECT_TRUE(kShort.nearer(100.1, 100.71));
  EXPECT_TRUE(Direction::of(std::nullopt).is_long());
}

TEST(Books, EachFeeIsTakenInTheAssetItWasChargedIn) {
  struct Case {
    const char* what;
    Direction dir;
    FilledPart part;
    Position entry;
    double used;
    double proceeds;
  };
  const Case cases[] = {
      {"long, no fee", kLong, part(0.34, 33.966), {0.34, 33.966}, 0.34, 33.966},
      {"long, fee in base",
       kLong,
       part(0.34, 33.966, Fee{"BTC", 0.00034}),
       {0.33966, 33.966},
       0.34034,
       33.966},
      {"long, fee in quote", kLong, part(0.34, 33.966, Fee{"USDT", 0.034}), {0.34, 34.0}, 0.34, 33.932},
      {"long, fee in a third asset",
       kLong,
       part(0.34, 33.966, Fee{"BNB", 0.1}),
       {0.34, 33.966},
       0.34,
       33.966},
      {"short, fee in quote", kShort, part(0.34, 34.034, Fee{"USDT", 0.034}), {34.0, 0.34}, 34.068, 0.34},
      {"short, fee in base",
       kShort,
       part(0.34, 34.034, Fee{"BTC", 0.00034}),
       {34.034, 0.34034},
       34.034,
       0.33966},
  };
  for (const Case& c : cases) {
    const Position in = entry_position(c.dir, kPair, c.part);
    EXPECT_DOUBLE_EQ(in.amount, c.entry.amount) << c.what;
    EXPECT_DOUBLE_EQ(in.cost, c.entry.cost) << c.what;
    const ExitPart out = exit_part(c.dir, kPair, c.part);
    EXPECT_DOUBLE_EQ(out.used, c.used) << c.what;
    EXPECT_DOUBLE_EQ(out.proceeds, c.proceeds) << c.what;
  }
}

TEST(Books, AClosedOrderWithoutAFillFigureFilledWhole) {
  Order o;
  o.status = OrderStatus::closed;
  o.amount = 0.5;
  o.cost = 50.0;
  EXPECT_EQ(filled_part(o).filled, 0.5);
  o.status = OrderStatus::canceled;  // a cancel keeps only what filled
  o.filled = 0.2;
  EXPECT_EQ(filled_part(o).filled, 0.2);
}

TEST(Books, ProfitIsProceedsMinusTheCostOfThePartSold) {
  struct Case {
    const char* what;
    Position held;
    ExitPart out;
    double profit;
    Position carried;
  };
  const Case cases[] = {
      // The worked example: 0.741 bought for 73.78931, sold for 74.15928.
      {"all sold", {0.741, 73.78931}, {0.741, 74.15928}, 0.36997, {0.0, 0.0}},
      // Truncation leaves dust: it keeps its share of the cost instead of being booked as a loss.
      {"dust carried",
       {0.74100963, 73.79},
       {0.741, 74.0},
       74.0 - 73.79 * 0.741 / 0.74100963,
       {0.00000963, 73.79 * 0.00000963 / 0.74100963}},
      // A level that filled in the same look as the take profit goes on at its cost, never at zero.
      {"late fill carried",
       {1.142, 113.6},
       {0.741, 74.15928},
       74.15928 - 113.6 * 0.741 / 1.142,
       {0.401, 113.6 * 0.401 / 1.142}},
      {"sold more than held (rounding)", {0.5, 50.0}, {0.5000001, 51.0}, 1.0, {0.0, 0.0}},
      {"nothing held", {0.0, 0.0}, {0.0, 0.0}, 0.0, {0.0, 0.0}},
  };
  for (const Case& c : cases) {
    const Booking b = book(c.held, c.out);
    EXPECT_NEAR(b.profit, c.profit, 1e-9) << c.what;
    EXPECT_NEAR(b.carried.amount, c.carried.amount, 1e-12) << c.what;
    EXPECT_NEAR(b.carried.cost, c.carried.cost, 1e-9) << c.what;
    // The books balance: what was paid is what was sold at cost plus what is carried.
    EXPECT_NEAR(b.sold.cost + b.carried.cost, c.held.cost, 1e-9) << c.what;
    EXPECT_NEAR(b.sold.amount + b.carried.amount, c.held.amount, 1e-12) << c.what;
  }
}

Market decimal_market(int price_digits, int amount_digits) {
  Market m;
  m.symbol = "BTC/USDT";
  m.precision.price = price_digits;
  m.precision.amount = amount_digits;
  return m;
}

TakeProfitContext context(Direction dir, const Market& m, double profit = 0.5) {
  TakeProfitContext c;
  c.dir = dir;
  c.profit_percent = profit;
  c.limits = m.limits;
  c.amount_to_precision = [m](double a) { return amount_to_precision(m, PrecisionMode::decimal_places, a); };
  c.price_to_precision = [m](double p) { return price_to_precision(m, PrecisionMode::decimal_places, p); };
  return c;
}

TEST(Books, AnExitClosesTheLotsBoughtFirst) {
  // Levels 1 and 2 held, and level 3 filled in the same look as the take profit for them: level 3 goes
  // on at its own cost, never at zero, and the round books only what its order closed.
  const std::vector<Position> lots{{0.34, 33.966}, {0.401, 39.82331}, {0.473, 46.50536}};
  const Booking b = book(lots, {0.741, 74.15928});
  EXPECT_NEAR(b.profit, 0.36997, 1e-9);
  EXPECT_NEAR(b.carried.amount, 0.473, 1e-12);
  EXPECT_NEAR(b.carried.cost, 46.50536, 1e-9);
  // A part of a lot carries its share of the lot's cost.
  const Booking part = book(lots, {0.5, 50.0});
  EXPECT_NEAR(part.sold.cost, 33.966 + 39.82331 * 0.16 / 0.401, 1e-9);
  EXPECT_NEAR(part.carried.cost + part.sold.cost, 33.966 + 39.82331 + 46.50536, 1e-9);
}

TEST(TakeProfitFigures, PriceFromTheHeldCostAmountFromTheHeldPosition) {
  struct Case {
    const char* what;
    Direction dir;
    Position held;
    MarketLimits limits;
    double price;
    double amount;
    const char* note;
  };
  MarketLimits min_amount;
  min_amount.amount.min = 0.01;
  MarketLimits min_cost;
  min_cost.cost.min = 5.0;
  MarketLimits max_cost;
  max_cost.cost.max = 50.0;
  const Case cases[] = {
      // Levels 1 and 2 of the worked example.
      {"long, two levels", kLong, {0.741, 73.78931}, {}, 100.08, 0.741, nullptr},
      {"long, level 1", kLong, {0.34, 33.966}, {}, 100.4, 0.34, nullptr},
      // A base fee lowers the amount; the price covers the whole cost.
      {"long, fee in base", kLong, {0.74026, 73.78931}, {}, 100.18, 0.74, nullptr},
      // Short: buys back with all the quote it holds, at the profit over the base it gave.
      {"short, level 1", kShort, {34.034, 0.34}, {}, 99.61, 0.341, nullptr},
      {"nothing held", kLong, {}, {}, 0.0, 0.0, "take_profit_price == 0  take_profit_amount == 0"},
      {"dust below the minimum amount", kLong, {0.005, 0.5}, min_amount, 0.0, 0.0, "limits 0.005 < 0.01"},
      {"dust below the minimum cost", kLong, {0.04, 4.0}, min_cost, 0.0, 0.0, "limits cost"},
      {"cut to the maximum cost", kLong, {0.741, 73.78931}, max_cost, 100.08, 0.499, nullptr},
  };
  for (const Case& c : cases) {
    Market m = decimal_market(2, 3);
    m.limits = c.limits;
    const TakeProfitFigures f = take_profit_figures(context(c.dir, m), c.held);
    EXPECT_DOUBLE_EQ(f.price, c.price) << c.what;
    EXPECT_DOUBLE_EQ(f.amount, c.amount) << c.what;
    if (c.note) {
      EXPECT_EQ(f.note, c.note) << c.what;
    } else {
      EXPECT_FALSE(f.note) << c.what;
    }
  }
}

}  // namespace
}  // namespace zenvor
