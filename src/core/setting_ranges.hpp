// The allowed range of every bot setting: one table that the bot form, `zenvorctl grid`, scenario
// files and stored bots all check against, so that no path can hand the engine a value the form
// would refuse. Constant data; safe from any thread.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace zenvor {

class BotSettingsModel;

struct SettingRange {
  std::string_view column;  // column of bot_settings ("filter_size": the size field of a filter text)
  std::string_view label;   // the form's label, used in error messages
  double min = 0.0;
  double max = 0.0;
  int decimals = 2;  // digits the form shows; 0 for whole numbers
};

std::span<const SettingRange> setting_ranges();
// The range of a column, or null for a column without one (the filter texts, the switches).
const SettingRange* setting_range(std::string_view column);

// Why `value` is not allowed for `column` ("Profit, % must be from 0.01 to 99.99, got 0"), or none
// when it is within range. A non-finite value is never allowed; a column without a range always is.
std::optional<std::string> check_setting(std::string_view column, double value);

// Why a start price band cannot hold any price (its lower end above its upper one), or none. Either end
// at 0 is open.
std::optional<std::string> check_start_band(double min, double max);

// The first setting of the record that is out of range, as check_setting words it, or none. The
// balance limit that the record does not use (percent or amount) is checked too: both are stored.
std::optional<std::string> check_bot_settings(const BotSettingsModel& settings);

}  // namespace zenvor
