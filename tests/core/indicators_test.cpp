#include "core/indicators.hpp"

#include <cmath>
#include <vector>

#include <gtest/gtest.h>

namespace zenvor::indicators {
namespace {

// The 14-period RSI worked example that Wilder's method is usually taught with (closes of 33 days,
// RSI from the 15th close on, two decimals).
const std::vector<double> kCloses{
    44.3389, 44.0902, 44.1497, 43.6124, 44.3278, 44.8264, 45.0955, 45.4245, 45.8433, 46.0826, 45.8931,
    46.0328, 45.6140, 46.2820, 46.2820, 46.0028, 46.0328, 46.4116, 46.2222, 45.6439, 46.2122, 46.2521,
    45.7137, 46.4515, 45.7835, 45.3548, 44.0288, 44.1783, 44.2181, 44.5672, 43.4205, 42.6628, 43.1314};
const std::vector<double> kRsi14{70.53, 66.32, 66.55, 69.41, 66.36, 57.97, 62.93, 63.26, 56.06, 62.38,
                                 54.71, 50.42, 39.99, 41.46, 41.87, 45.46, 37.30, 33.08, 37.77};

TEST(Indicators, RsiMatchesThePublishedTable) {
  const auto series = rsi(kCloses, 14);
  ASSERT_EQ(series.size(), kCloses.size());
  for (std::size_t i = 0; i < 14; ++i) EXPECT_FALSE(series[i]) << i;
  for (std::size_t i = 0; i < kRsi14.size(); ++i) {
    ASSERT_TRUE(series[14 + i]);
    EXPECT_NEAR(*series[14 + i], kRsi14[i], 0.006) << "close " << 14 + i;
  }
}

TEST(Indicators, MovingAverages) {
  const std::vector<double> closes{1, 2, 3, 4, 5, 6};
  const auto s = sma(closes, 3);
  EXPECT_FALSE(s[1]);
  EXPECT_DOUBLE_EQ(*s[2], 2.0);
  EXPECT_DOUBLE_EQ(*last(s), 5.0);
  // EMA(3): seed SMA(1,2,3) = 2, k = 0.5: 3, 4, 5.
  const auto e = ema(closes, 3);
  EXPECT_FALSE(e[1]);
  EXPECT_DOUBLE_EQ(*e[2], 2.0);
  EXPECT_DOUBLE_EQ(*e[3], 3.0);
  EXPECT_DOUBLE_EQ(*last(e), 5.0);
}

TEST(Indicators, TooShortASeriesGivesNoValue) {
  const std::vector<double> closes{1, 2, 3};
  EXPECT_FALSE(last(sma(closes, 4)));
  EXPECT_FALSE(last(ema(closes, 4)));
  EXPECT_FALSE(last(rsi(closes, 3)));  // needs period + 1 closes
  EXPECT_TRUE(last(rsi(closes, 2)));
  EXPECT_FALSE(last(rsi({}, 14)));
  EXPECT_FALSE(last(sma(closes, 0)));
}

TEST(Indicators, RsiOfAStraightRiseIsHundred) {
  const std::vector<double> up{1, 2, 3, 4, 5, 6};
  EXPECT_DOUBLE_EQ(*last(rsi(up, 3)), 100.0);
  const std::vector<double> down{6, 5, 4, 3, 2, 1};
  EXPECT_DOUBLE_EQ(*last(rsi(down, 3)), 0.0);
}

}  // namespace
}  // namespace zenvor::indicators
