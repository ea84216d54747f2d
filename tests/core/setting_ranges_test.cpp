// The one table of bot setting ranges: its bounds, its messages, and a stored bot outside it.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "bot_harness.hpp"
#include "core/setting_ranges.hpp"

namespace zenvor::testing {
namespace {

TEST(SettingRanges, BoundsAreInclusiveAndEverythingElseIsRefused) {
  for (const SettingRange& r : setting_ranges()) {
    SCOPED_TRACE(std::string(r.column));
    EXPECT_EQ(setting_range(r.column), &r);
    EXPECT_FALSE(check_setting(r.column, r.min));
    EXPECT_FALSE(check_setting(r.column, r.max));
    EXPECT_TRUE(check_setting(r.column, r.min - 1));
    EXPECT_TRUE(check_setting(r.column, r.max + 1));
    EXPECT_TRUE(check_setting(r.column, std::nan("")));
    EXPECT_TRUE(check_setting(r.column, std::numeric_limits<double>::infinity()));
  }
  EXPECT_FALSE(check_setting("filters_active", 7));      // no range: nothing to refuse
  EXPECT_FALSE(check_bot_settings(BotSettingsModel{}));  // a new bot's defaults are in range
}

TEST(SettingRanges, MessagesNameTheSettingAndItsRange) {
  struct Case {
    const char* column;
    double value;
    const char* message;
  };
  const Case cases[] = {
      {"interval", 0.0, "Request pause (s) must be from 1 to 99.99, got 0"},
      {"balance_limit_p", 99'999'999.0, "Balance limit, % must be from 0 to 100, got 99999999"},
      {"open_orders", 0, "Open orders must be from 1 to 99, got 0"},
      {"interval", 1e308, "Request pause (s) must be from 1 to 99.99, got 1e+308"},
      {"filter_size", 0, "Filter size must be from 1 to 99, got 0"},
      {"stop_loss", 100.0, "Stop loss, % must be from 0 to 99.99, got 100"},
      {"max_rounds", -1, "Round limit must be from 0 to 99999, got -1"},
  };
  for (const auto& c : cases) EXPECT_EQ(check_setting(c.column, c.value).value_or(""), c.message);
  // The form shows two decimals: a value that rounds into the range is in it.
  EXPECT_FALSE(check_setting("profit", 0.009999999));
  // A start band whose ends cross holds no price; an open end (0) never crosses.
  EXPECT_EQ(check_start_band(120.0, 80.0).value_or(""),
            "Start price min (120) must not be above start price max (80)");
  EXPECT_FALSE(check_start_band(120.0, 0.0));
  EXPECT_FALSE(check_start_band(0.0, 80.0));
}

TEST(SettingRanges, StoredBotOutsideTheRangesStopsWithTheSettingNamedAndPlacesNothing) {
  BotHarness h;
  auto bot = h.add_bot(
      Strategies::LONG, [](BotSettingsModel& s) { s.profit = -1.0; }, State::RUNNING);
  h.advance(5);
  EXPECT_EQ(bot->state.get(), State::STOPPED);
  EXPECT_EQ(bot->error.get().value_or(""), "Bad settings: Profit, % must be from 0.01 to 99.99, got -1");
  EXPECT_TRUE(h.orders().empty());
}

}  // namespace
}  // namespace zenvor::testing
