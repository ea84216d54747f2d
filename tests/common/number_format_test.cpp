#include "common/number_format.hpp"

#include <gtest/gtest.h>

namespace zenvor {
namespace {

TEST(FloatToStr, FormatsAsTheWindowShowsNumbers) {
  struct Case {
    double in;
    const char* out;
  };
  constexpr Case kCases[] = {
      {0.1, "0.1"},
      {100.0, "100.0"},
      {0.00001, "0.00001"},
      {0.30000000000000004, "0.30000000"},
      {0.123456789, "0.12345679"},
      {12.3456789, "12.345679"},
      {123456789.0, "123456790"},
      {1234567891.25, "1234567900"},
      {0.0, "0.0"},
      {-2.5, "-2.5"},
      {0.36997, "0.36997"},
      {99999999.9, "100000000"},
      {0.123456785, "0.12345678"},  // a tie rounds to the even digit
      {0.123456775, "0.12345678"},
      {1e20, "100000000000000000000.0"},
  };
  for (const auto& c : kCases) EXPECT_EQ(float_to_str(c.in), c.out) << c.in;
}

TEST(ShortestDecimal, IsPositionalAndRoundTrips) {
  struct Case {
    double in;
    const char* out;
  };
  constexpr Case kCases[] = {
      {0.00001, "0.00001"}, {100.0, "100"},   {1.5, "1.5"}, {1e-10, "0.0000000001"},
      {0.07, "0.07"},       {-3.25, "-3.25"}, {0.0, "0"},   {1.5e16, "15000000000000000"},
  };
  for (const auto& c : kCases) EXPECT_EQ(shortest_decimal(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace zenvor

namespace zenvor {
namespace {

// The window's money and market figures: fixed decimals, float dust as zero, no "-0".
TEST(WindowNumbers, FixedDecimalsShowDustAsZero) {
  struct Case {
    double in;
    int decimals;
    const char* out;
  };
  constexpr Case kCases[] = {
      {0.0000000000000028421709, 4, "0.0000"}, {-0.000002, 4, "0.0000"}, {9999.098584470039, 4, "9999.0986"},
      {-0.000002, 8, "-0.00000200"},           {12.5, 2, "12.50"},       {99.995, 0, "100"}};
  for (const auto& c : kCases) EXPECT_EQ(fixed_to_str(c.in, c.decimals), c.out) << c.in;
  EXPECT_EQ(money_to_str(9999.098584470039, "USDT"), "9999.0986");
  EXPECT_EQ(money_to_str(0.1, "BTC"), "0.10000000");
  struct Step {
    double precision;
    bool tick;
    int decimals;
  };
  constexpr Step kSteps[] = {
      {0.01, true, 2}, {0.00025, true, 5}, {1.0, true, 0}, {3.0, false, 3}, {0.0, true, 8}};
  for (const auto& c : kSteps) EXPECT_EQ(precision_decimals(c.precision, c.tick), c.decimals) << c.precision;
}

}  // namespace
}  // namespace zenvor
