#include "core/entry_filters.hpp"

#include <map>
#include <stdexcept>

#include <gtest/gtest.h>

namespace zenvor {
namespace {

std::vector<Candle> candles_of(const std::vector<double>& closes) {
  std::vector<Candle> out;
  std::int64_t t = 0;
  for (double c : closes) out.push_back({t += 900'000, c, c, c, c, 1.0});
  return out;
}

// A candle source that counts requests per timeframe.
struct Source {
  std::map<std::string, std::vector<Candle>> by_timeframe;
  std::map<std::string, int> requests;
  bool fail = false;
  CandleSource fn() {
    return [this](const std::string& tf) -> std::optional<std::vector<Candle>> {
      ++requests[tf];
      if (fail) throw std::runtime_error("network down");
      auto it = by_timeframe.find(tf);
      if (it == by_timeframe.end()) return std::nullopt;
      return it->second;
    };
  }
};

// Falling closes: RSI near 0; rising: RSI 100. SMA(10) of 1..20 is 15.5.
std::vector<double> falling() {
  std::vector<double> v;
  for (int i = 0; i < 30; ++i) v.push_back(100.0 - i);
  return v;
}
std::vector<double> rising() {
  std::vector<double> v;
  for (int i = 1; i <= 20; ++i) v.push_back(i);
  return v;
}

TEST(EntryFilters, EachFilterKind) {
  Source src;
  src.by_timeframe["15m"] = candles_of(falling());
  src.by_timeframe["1h"] = candles_of(rising());
  struct Case {
    const char* text;
    Strategies strategy;
    double price;
    bool passed;
    double value;
  };
  const Case kCases[] = {
      {"rsi|14|15m|<|30.0", Strategies::LONG, 0, true, 0.0},
      {"rsi|14|15m|>|70.0", Strategies::LONG, 0, false, 0.0},
      {"rsi|14|15m|=|30.0", Strategies::LONG, 0, true, 0.0},  // anything but ">" compares as "<"
      {"rsi|14|1h|>|70.0", Strategies::LONG, 0, true, 100.0},
      {"sma|10|1h|<|0.0", Strategies::LONG, 16.0, true, 15.5},
      {"sma|10|1h|<|0.0", Strategies::LONG, 15.0, false, 15.5},
      {"sma|10|1h|<|0.0", Strategies::SHORT, 15.0, true, 15.5},
      {"ema|30|1h|<|0.0", Strategies::LONG, 1e9, false, 0.0},  // too short a history never passes
      {"macd|10|1h|<|0.0", Strategies::LONG, 1.0, true, 0.0},  // unknown names pass
      {"rsi|14|15m|<", Strategies::LONG, 0, true, 0.0},        // four fields pass
      {"", Strategies::LONG, 0, true, 0.0},
  };
  for (const auto& c : kCases) {
    EntryFilters filters;
    const auto r = filters.check_filter(std::string(c.text), c.strategy, c.price, src.fn());
    EXPECT_EQ(r.passed, c.passed) << c.text << " @" << c.price;
    EXPECT_NEAR(r.value, c.value, 1e-9) << c.text;
  }
}

TEST(EntryFilters, OneCandleRequestPerTimeframePerCheck) {
  Source src;
  src.by_timeframe["15m"] = candles_of(falling());
  EntryFilters filters;
  const std::array<std::optional<std::string>, 5> texts{"rsi|14|15m|<|30.0", "sma|10|15m|<|0", std::nullopt,
                                                        "rsi|14|15m|<|4", "rsi|14|15m|<|0|"};
  auto r = filters.check_filters(texts, Strategies::LONG, 1000.0, src.fn());
  EXPECT_TRUE(r.met);
  EXPECT_EQ(src.requests["15m"], 1);
  EXPECT_EQ(r.values[2], 0.0);
  filters.check_filters(texts, Strategies::LONG, 1000.0, src.fn());
  EXPECT_EQ(src.requests["15m"], 2);  // the cache lives for one check
}

TEST(EntryFilters, NoCandlesPassAndAskAgain) {
  Source src;  // no candles at all
  EntryFilters filters;
  const std::array<std::optional<std::string>, 5> texts{"rsi|14|4h|<|30", "rsi|14|4h|<|30", {}, {}, {}};
  EXPECT_TRUE(filters.check_filters(texts, Strategies::LONG, 1.0, src.fn()).met);
  EXPECT_EQ(src.requests["4h"], 2);
}

TEST(EntryFilters, AllSlotsEvaluatedAndRefreshed) {
  Source src;
  src.by_timeframe["1h"] = candles_of(rising());
  EntryFilters filters;
  const std::array<std::optional<std::string>, 5> texts{"rsi|14|1h|<|30", {}, {}, {}, "sma|10|1h|<|0"};
  auto r = filters.check_filters(texts, Strategies::LONG, 16.0, src.fn());
  EXPECT_FALSE(r.met);
  EXPECT_EQ(r.values[0], 100.0);
  EXPECT_EQ(r.values[4], 15.5);
}

TEST(EntryFilters, ErrorsEndTheCheckAsNotMet) {
  Source src;
  src.fail = true;
  EntryFilters filters;
  auto r = filters.check_filters({"rsi|14|15m|<|30", {}, {}, {}, {}}, Strategies::LONG, 1.0, src.fn());
  EXPECT_FALSE(r.met);
  EXPECT_EQ(r.error, "network down");
  src.fail = false;
  for (const char* bad : {"rsi|x|15m|<|30", "rsi|14|15m|<|abc", "rsi|14|2h|<|30", "rsi|-3|15m|<|30"}) {
    auto m = filters.check_filters({std::string(bad), {}, {}, {}, {}}, Strategies::LONG, 1.0, src.fn());
    EXPECT_FALSE(m.met) << bad;
    EXPECT_TRUE(m.error) << bad;
  }
}

// The log line on where the filters stand: each set slot with its value, threshold and verdict.
TEST(EntryFilters, FiltersLineSaysWhereEachFilterStands) {
  const std::array<std::optional<std::string>, 5> texts{std::string("rsi|14|15m|<|30.0"), std::nullopt,
                                                        std::string("sma|10|1h|<|0.0"), std::string("bad"),
                                                        std::nullopt};
  const std::array<double, 5> values{25.5, 0.0, 101.0, 0.0, 0.0};
  EXPECT_EQ(filters_line(texts, values, Strategies::LONG, 100.0),
            "Filters: RSI(14, 15m) 25.5 < 30.0 met; SMA(10, 1h) 101.0 < 100.0 not met");
  EXPECT_EQ(filters_line(texts, values, Strategies::SHORT, 100.0),
            "Filters: RSI(14, 15m) 25.5 < 30.0 met; SMA(10, 1h) 101.0 > 100.0 met");
  EXPECT_EQ(filter_met(texts[3], 1.0, Strategies::LONG, 1.0), std::nullopt);
  EXPECT_EQ(filter_met(std::string("rsi|14|1h|>|70.0"), 70.0, Strategies::LONG, 1.0), false);
}

}  // namespace
}  // namespace zenvor
