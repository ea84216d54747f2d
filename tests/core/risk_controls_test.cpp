// The risk controls' arithmetic: the stop-loss trigger, the trailing take profit, the timeout and the
// start band, long and short, as tables of cases.
#include <gtest/gtest.h>

#include "core/risk_controls.hpp"

namespace zenvor {
namespace {

const Direction kLong{Strategies::LONG};
const Direction kShort{Strategies::SHORT};

TEST(RiskControls, StopLossTriggerFromTheAverageOrTheBestPrice) {
  struct Case {
    const Direction* dir;
    double percent, average, best;
    bool trailing;
    double trigger;
  };
  const Case cases[] = {
      {&kLong, 10, 100, 0, false, 90},    // 10 % below the average entry
      {&kLong, 10, 100, 120, false, 90},  // without trailing the best price plays no part
      {&kLong, 10, 100, 120, true, 108},  // trailing: 10 % below the best price since the first fill
      {&kLong, 10, 100, 95, true, 90},    // a best below the average never lowers the trigger
      {&kShort, 10, 100, 0, false, 110},  // short: above the average
      {&kShort, 10, 100, 80, true, 88},  {&kShort, 10, 100, 105, true, 110},
      {&kLong, 0, 100, 0, false, 0},  // off
      {&kLong, 10, 0, 0, false, 0},   // no position
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.dir->is_long() << " " << c.percent << " " << c.average << " "
                                    << c.best);
    EXPECT_NEAR(stop_loss_price(*c.dir, c.percent, c.average, c.best, c.trailing), c.trigger, 1e-9);
  }
  // At the trigger counts as past it; an unknown price (0) never triggers.
  EXPECT_TRUE(stop_loss_hit(kLong, 90, 90));
  EXPECT_FALSE(stop_loss_hit(kLong, 90, 90.01));
  EXPECT_TRUE(stop_loss_hit(kShort, 110, 111));
  EXPECT_FALSE(stop_loss_hit(kShort, 110, 109));
  EXPECT_FALSE(stop_loss_hit(kLong, 90, 0));
  EXPECT_FALSE(stop_loss_hit(kLong, 0, 50));
}

TEST(RiskControls, AverageEntryAndTheLossAtTheStopLoss) {
  // Long: 2 BTC for 200 USDT; short: 200 USDT received for 2 BTC. Both average 100.
  EXPECT_EQ(average_entry_price(kLong, {2, 200}), 100.0);
  EXPECT_EQ(average_entry_price(kShort, {200, 2}), 100.0);
  EXPECT_EQ(average_entry_price(kLong, {}), 0.0);
  const StopLossOutlook l = stop_loss_outlook(kLong, 10, {2, 200});
  EXPECT_NEAR(l.trigger_price, 90, 1e-9);
  EXPECT_NEAR(l.loss, 20, 1e-9);  // 2 BTC sold at 90 bring 180 USDT
  const StopLossOutlook s = stop_loss_outlook(kShort, 10, {200, 2});
  EXPECT_NEAR(s.trigger_price, 110, 1e-9);
  EXPECT_NEAR(s.loss, 2 - 200.0 / 110, 1e-9);  // 200 USDT buy back 1.818 BTC
  EXPECT_EQ(stop_loss_outlook(kLong, 0, {2, 200}).loss, 0.0);
}

TEST(RiskControls, TrailingTakeProfitFollowsTheBestAndNeverExitsBelowTheTakeProfit) {
  struct Case {
    const Direction* dir;
    double best, price;  // the stored best (0: not reached) and the price at this look
    double new_best, exit_price;
    TrailingAction action;
  };
  // 5 % trailing over a take-profit price of 100 (long) or 100 (short).
  const Case cases[] = {
      {&kLong, 0, 99, 0, 0, TrailingAction::wait},       // not reached
      {&kLong, 0, 101, 101, 100, TrailingAction::wait},  // reached: the floor is the take profit
      {&kLong, 101, 100, 101, 100, TrailingAction::limit_at_take_profit},  // back at it: a limit there
      {&kLong, 101, 98, 101, 100, TrailingAction::limit_at_take_profit},   // below it: still at it
      {&kLong, 110, 105, 110, 104.5, TrailingAction::wait},                // 5 % below 110 is 104.5
      {&kLong, 110, 104.5, 110, 104.5, TrailingAction::market_exit},
      {&kLong, 110, 112, 112, 106.4, TrailingAction::wait},  // a new best lifts the exit
      {&kShort, 0, 101, 0, 0, TrailingAction::wait},
      {&kShort, 0, 99, 99, 100, TrailingAction::wait},
      {&kShort, 99, 100.5, 99, 100, TrailingAction::limit_at_take_profit},
      {&kShort, 90, 94.5, 90, 94.5, TrailingAction::market_exit},
      {&kShort, 90, 94, 90, 94.5, TrailingAction::wait},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.dir->is_long() << " best " << c.best << " price " << c.price);
    const TrailingStep step = trail_take_profit(*c.dir, 5, 100, c.best, c.price);
    EXPECT_NEAR(step.best, c.new_best, 1e-9);
    EXPECT_NEAR(step.exit_price, c.exit_price, 1e-9);
    EXPECT_EQ(step.action, c.action);
  }
  EXPECT_EQ(trail_take_profit(kLong, 0, 100, 0, 120).action, TrailingAction::wait);  // off
}

TEST(RiskControls, TimeoutAndStartBand) {
  EXPECT_FALSE(round_timed_out(0, 1, 10'000'000'000));  // off
  EXPECT_FALSE(round_timed_out(1, 0, 10'000'000'000));  // no position yet
  EXPECT_FALSE(round_timed_out(1, 1'000, 3'600'999));   // a millisecond short
  EXPECT_TRUE(round_timed_out(1, 1'000, 3'601'000));
  EXPECT_TRUE(round_timed_out(0.5, 1'000, 1'801'000));
  struct Band {
    double min, max, price;
    bool inside;
  };
  const Band bands[] = {{0, 0, 0, true},      {0, 0, 5, true},      {90, 110, 90, true},
                        {90, 110, 110, true}, {90, 110, 89, false}, {90, 110, 111, false},
                        {90, 0, 1e6, true},   {0, 110, 1, true},    {0, 110, 0, false}};
  for (const Band& b : bands)
    EXPECT_EQ(in_start_band(b.min, b.max, b.price), b.inside) << b.min << " " << b.max << " " << b.price;
}

}  // namespace
}  // namespace zenvor
