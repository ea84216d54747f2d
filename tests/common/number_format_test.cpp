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
