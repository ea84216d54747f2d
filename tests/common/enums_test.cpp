#include "enums/enums.hpp"

#include <gtest/gtest.h>

namespace zenvor {
namespace {

TEST(Enums, StateNamesRoundTrip) {
  for (State s : {State::STOPPED, State::RUNNING, State::STOPPING, State::EXTRA_STOP, State::RELOAD_CONFIG,
                  State::FORCED_STOP}) {
    EXPECT_EQ(state_from_name(to_name(s)), s);
  }
  EXPECT_EQ(to_name(State::EXTRA_STOP), "EXTRA_STOP");
  EXPECT_EQ(static_cast<int>(State::FORCED_STOP), 5);
  EXPECT_FALSE(state_from_name("running"));
}

TEST(Enums, StrategyAndModeNames) {
  EXPECT_EQ(strategy_from_name("LONG"), Strategies::LONG);
  EXPECT_EQ(strategy_from_name("SHORT"), Strategies::SHORT);
  EXPECT_FALSE(strategy_from_name("long"));
  EXPECT_EQ(to_value(TradingMode::FUTURES), "futures");
  EXPECT_EQ(trading_mode_from_name("MARGIN"), TradingMode::MARGIN);
}

}  // namespace
}  // namespace zenvor
