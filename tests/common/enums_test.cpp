#include "enums/enums.hpp"

#include <gtest/gtest.h>

#include "common/order.hpp"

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

TEST(Enums, OrderNamesRoundTrip) {
  for (OrderStatus s : {OrderStatus::open, OrderStatus::closed, OrderStatus::canceled}) {
    EXPECT_EQ(order_status_from_name(to_name(s)), s);
  }
  for (OrderSide s : {OrderSide::buy, OrderSide::sell}) EXPECT_EQ(order_side_from_name(to_name(s)), s);
  for (OrderType t : {OrderType::limit, OrderType::market}) EXPECT_EQ(order_type_from_name(to_name(t)), t);
  EXPECT_EQ(to_name(OrderStatus::canceled), "canceled");
  EXPECT_FALSE(order_status_from_name("filled"));
}

// A word we do not trade is kept as the exchange gave it, and a known word leaves nothing behind.
TEST(Enums, AnOrderKeepsTheExchangesOwnWordForWhatItDoesNotKnow) {
  struct Case {
    const char* word;
    OrderType type;
    const char* shown;
  };
  constexpr Case kCases[] = {{"market", OrderType::market, "market"},
                             {"stop_loss", OrderType::other, "stop_loss"},
                             {"", OrderType::other, ""}};
  for (const auto& c : kCases) {
    Order o;
    o.set_type(c.word);
    o.set_side(c.word);
    EXPECT_EQ(o.type, c.type) << c.word;
    EXPECT_EQ(o.type_name(), c.shown) << c.word;
    EXPECT_EQ(o.side, OrderSide::other) << c.word;
    EXPECT_EQ(o.side_name(), c.word);
  }
  Order o;
  o.set_side("stop");
  o.set_side("sell");
  EXPECT_EQ(o.side, OrderSide::sell);
  EXPECT_EQ(o.other_side, "");
}

}  // namespace
}  // namespace zenvor
