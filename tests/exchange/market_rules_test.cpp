#include "exchange/market_rules.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "common/number_format.hpp"

namespace zenvor {
namespace {

enum class Rule { amount, price };

Market market_with(Rule rule, std::optional<double> precision) {
  Market m;
  m.symbol = "BTC/USDT";
  (rule == Rule::amount ? m.precision.amount : m.precision.price) = precision;
  return m;
}

double apply(Rule rule, PrecisionMode mode, std::optional<double> precision, double value) {
  const Market m = market_with(rule, precision);
  return rule == Rule::amount ? amount_to_precision(m, mode, value) : price_to_precision(m, mode, value);
}

constexpr auto kPlaces = PrecisionMode::decimal_places;
constexpr auto kDigits = PrecisionMode::significant_digits;
constexpr auto kTick = PrecisionMode::tick_size;

struct Case {
  Rule rule;
  PrecisionMode mode;
  std::optional<double> precision;
  double in;
  double out;
};

// Compared by their shortest texts, so a result one ulp off shows up as a different number.
void expect_cases(const std::vector<Case>& cases) {
  for (const auto& c : cases) {
    const double got = apply(c.rule, c.mode, c.precision, c.in);
    EXPECT_EQ(shortest_decimal(got), shortest_decimal(c.out))
        << (c.rule == Rule::amount ? "amount " : "price ") << to_name(c.mode) << " "
        << (c.precision ? shortest_decimal(*c.precision) : "null") << " of " << shortest_decimal(c.in);
  }
}

TEST(MarketRules, WorkedValues) {
  expect_cases({
      {Rule::amount, kPlaces, 3, 0.123456, 0.123},
      {Rule::amount, kPlaces, 3, 0.0004, 0.0},
      {Rule::amount, kPlaces, 2, 0.29, 0.29},
      {Rule::amount, kTick, 0.001, 1.23456, 1.234},
      {Rule::amount, kTick, 1, 12.7, 12},
      {Rule::amount, kDigits, 3, 0.00123456, 0.00123},
      {Rule::amount, kPlaces, std::nullopt, 0.123456, 0.123456},
      {Rule::price, kTick, 0.01, 1.234, 1.24},
      {Rule::price, kTick, 0.5, 100.2, 100.5},
      {Rule::price, kTick, 0.5, 100.0, 100.0},
      {Rule::price, kPlaces, 2, 1.234, 1.24},
      {Rule::price, kPlaces, std::nullopt, 1.234, 1.234},
  });
}

TEST(MarketRules, ValuesAlreadyOnTheGridStayPut) {
  expect_cases({
      // Plain floating-point arithmetic would move these prices one step up.
      {Rule::price, kTick, 0.1, 1.1, 1.1},
      {Rule::price, kTick, 0.01, 0.07, 0.07},
      {Rule::price, kPlaces, 2, 0.07, 0.07},
      {Rule::price, kTick, 0.01, 1.23, 1.23},
      {Rule::price, kTick, 0.0025, 0.0175, 0.0175},
      {Rule::amount, kTick, 0.001, 1.234, 1.234},
      {Rule::amount, kTick, 0.1, 0.3, 0.3},
      {Rule::amount, kPlaces, 8, 0.00001, 0.00001},
  });
}

TEST(MarketRules, CutsAndRoundingAcrossModes) {
  expect_cases({
      // the same precision cuts an amount down and raises a price
      {Rule::amount, kPlaces, 2, 1.234, 1.23},
      {Rule::price, kPlaces, 2, 1.234, 1.24},
      // decimal places 0 keeps the integer part of an amount
      {Rule::amount, kPlaces, 0, 12.99, 12},
      // significant digits: positions before the point become zeros; 0 digits give 0
      {Rule::amount, kDigits, 2, 123.456, 120},
      {Rule::amount, kDigits, 0, 123.456, 0},
      {Rule::amount, kDigits, 5, 1.5, 1.5},
      // significant-digits prices take their digit count as decimal places
      {Rule::price, kDigits, 3, 1.23456, 1.235},
      // an amount below one step truncates to 0; a price below one step rises to the step
      {Rule::amount, kTick, 0.01, 0.004, 0},
      {Rule::price, kTick, 0.01, 0.004, 0.01},
      // steps other than powers of ten
      {Rule::amount, kTick, 0.3, 123456.7, 123456.6},
      {Rule::price, kTick, 0.25, 10.01, 10.25},
      {Rule::amount, kTick, 3, 100, 99},
      // a price carries at most 10 decimals in tick-size mode, still rounded up
      {Rule::price, kTick, 1e-12, 1.0000000000005, 1.0000000001},
      // a tick size of 0 is no precision at all
      {Rule::amount, kTick, 0, 1.23456, 1.23456},
      {Rule::price, kTick, 0, 1.234, 1.234},
      {Rule::price, kTick, 0, 2.5, 2.5},
      // 0 decimal places (or digits read as places) is a whole-unit price grid, as on pairs Gate and
      // Huobi list with price precision 0: raised to the next whole number, never left fractional
      {Rule::price, kPlaces, 0, 2.5, 3},
      {Rule::price, kPlaces, 0, 2.0001, 3},
      {Rule::price, kPlaces, 0, 7, 7},
      {Rule::price, kPlaces, 0, 0.2, 1},
      {Rule::price, kDigits, 0, 2.5, 3},
      {Rule::price, kDigits, 0, 41999.01, 42000},
      // a step whose last digit lies far below the value's (exact remainder on the long path)
      {Rule::amount, kTick, 0.12345678901234566, 1e6, 999999.9909999998},
      {Rule::price, kTick, 0.12345678901234566, 1e6, 1000000.1144567889},
      // negative numbers: the amount cut goes toward zero, the price still rounds up
      {Rule::amount, kPlaces, 2, -1.239, -1.23},
      {Rule::price, kPlaces, 2, -1.239, -1.23},
  });
}

TEST(MarketRules, NonFiniteNumbersPassThrough) {
  for (Rule rule : {Rule::amount, Rule::price}) {
    for (PrecisionMode mode : {kPlaces, kDigits, kTick}) {
      EXPECT_TRUE(std::isinf(apply(rule, mode, 0.01, HUGE_VAL)));
      EXPECT_TRUE(std::isnan(apply(rule, mode, 0.01, std::nan(""))));
    }
  }
}

// Reference: both numbers' shortest texts as integers over a common power of ten, the remainder taken
// exactly, the result read back from its decimal text.
__extension__ typedef __int128 Exact;

struct Scaled {
  Exact coef = 0;
  int decimals = 0;
};

Scaled scaled(double v) {
  const std::string text = shortest_decimal(v);
  Scaled out;
  bool fraction = false;
  for (char c : text) {
    if (c == '.') {
      fraction = true;
      continue;
    }
    out.coef = out.coef * 10 + (c - '0');
    if (fraction) ++out.decimals;
  }
  return out;
}

double reference(double value, double step, bool up) {
  Scaled v = scaled(value);
  Scaled s = scaled(step);
  const int decimals = std::max(v.decimals, s.decimals);
  for (; v.decimals < decimals; ++v.decimals) v.coef *= 10;
  for (; s.decimals < decimals; ++s.decimals) s.coef *= 10;
  Exact r = v.coef - v.coef % s.coef;
  if (up && r != v.coef) r += s.coef;
  std::string digits;
  for (; r != 0; r /= 10) digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(r % 10)));
  return std::strtod((digits.empty() ? "0" : digits + "e-" + std::to_string(decimals)).c_str(), nullptr);
}

// A sweep of positive values, many of them computed prices and amounts that sit a rounding error
// away from a grid point, against the reference in every mode that snaps to a step.
TEST(MarketRules, MatchExactDecimalArithmetic) {
  std::vector<double> values;
  for (int i = 1; i < 3000; ++i) {
    values.push_back(i * 0.0137 + i * i * 1e-5);
    values.push_back(i / 100.0);
    values.push_back(i * 0.07);
    values.push_back(100.0 * (1 - i * 0.0001));
    values.push_back(1000.0 * 3.4 / 100 / (100 - i * 0.01));
  }
  for (int places = 0; places <= 8; ++places) {
    const double step = std::pow(10.0, -places);
    const Market m = [&] {
      Market out;
      out.precision.amount = places;
      out.precision.price = places;
      return out;
    }();
    for (double v : values) {
      ASSERT_EQ(amount_to_precision(m, kPlaces, v), reference(v, step, false)) << places << " " << v;
      if (places > 0) {
        ASSERT_EQ(price_to_precision(m, kPlaces, v), reference(v, step, true)) << places << " " << v;
      }
    }
  }
  for (double step : {0.01, 0.5, 0.001, 0.0025, 0.00000001, 5.0, 0.1, 0.3, 0.00007}) {
    Market m;
    m.precision.amount = step;
    m.precision.price = step;
    for (double v : values) {
      ASSERT_EQ(amount_to_precision(m, kTick, v), reference(v, step, false)) << step << " " << v;
      ASSERT_EQ(price_to_precision(m, kTick, v), reference(v, step, true)) << step << " " << v;
    }
  }
}

TEST(MarketRules, LimitConventions) {
  struct LimitCase {
    MinMax limit;
    std::optional<double> min;
    std::optional<double> max;
  };
  const LimitCase cases[] = {
      {{std::nullopt, std::nullopt}, std::nullopt, std::nullopt},
      {{0.0, 0.0}, 0.0, std::nullopt},
      {{1.0, -5.0}, 1.0, std::nullopt},
      {{std::nullopt, 100.0}, std::nullopt, 100.0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(limit_min(c.limit), c.min);
    EXPECT_EQ(limit_max(c.limit), c.max);
  }
}

}  // namespace
}  // namespace zenvor
