#include "core/setting_ranges.hpp"

#include <array>
#include <cmath>

#include <spdlog/fmt/fmt.h>

#include "common/number_format.hpp"
#include "repository/records.hpp"

namespace zenvor {
namespace {

// The form's spin box limits, except where the form let through a value no bot can work with.
constexpr std::array<SettingRange, 19> kRanges{{
    {"first_step", "First step", 0.0, 99.99, 2},
    // No open orders: the bot would never buy; a round needs at least one level on the book.
    {"open_orders", "Open orders", 1, 99, 0},
    // Every level at the same price is no grid at all.
    {"order_step", "Order step, %", 0.01, 99.99, 2},
    // A take profit at cost sells at a loss once the fees are paid.
    {"profit", "Profit, %", 0.01, 99.99, 2},
    // A percentage of the free balance: more than all of it cannot be spent.
    {"balance_limit_p", "Balance limit, %", 0.0, 100.0, 4},
    {"balance_limit_n", "Balance limit", 0.0, 99'999'999.0, 4},
    {"step_plus", "Step plus, %", 0.0, 99.99, 2},
    {"reload", "Reload orders,%", 0.0, 99.99, 2},
    {"order_size", "Order size, %", 0.01, 99.99, 2},
    {"martingale", "Martingale, %", 0.0, 99.99, 2},
    // A bot makes a few requests a pass: one pass a second keeps even several bots on one key well
    // inside every exchange's request limits, and a pause of 0 would spin the bot's thread.
    {"interval", "Request pause (s)", 1.0, 99.99, 2},
    // An indicator over no candles has no value; the adapter fetches 500 candles, so 99 always fit.
    {"filter_size", "Filter size", 1, 99, 0},
    // The risk controls: 0 is off.
    {"stop_loss", "Stop loss, %", 0.0, 99.99, 2},
    {"trailing_profit", "Trailing profit, %", 0.0, 99.99, 2},
    {"cooldown", "Cooldown (s)", 0.0, 2'592'000.0, 0},  // up to 30 days
    {"max_rounds", "Round limit", 0, 99'999, 0},
    {"round_timeout", "Round timeout (h)", 0.0, 8'760.0, 2},  // up to a year
    {"start_price_min", "Start price min", 0.0, 99'999'999.0, 8},
    {"start_price_max", "Start price max", 0.0, 99'999'999.0, 8},
}};

// Within the range once the value is rounded to the digits the form shows, so that a stored 0.1
// (which is a hair below 0.1) is never refused.
bool within(const SettingRange& r, double value) {
  const double scale = std::pow(10.0, r.decimals);
  const double shown = std::round(value * scale) / scale;
  return shown >= r.min && shown <= r.max;
}

std::string shown(double value) {
  if (!std::isfinite(value) || std::fabs(value) >= 1e15) return fmt::format("{}", value);
  return shortest_decimal(value);
}

}  // namespace

std::span<const SettingRange> setting_ranges() {
  return kRanges;
}

const SettingRange* setting_range(std::string_view column) {
  for (const SettingRange& r : kRanges) {
    if (r.column == column) return &r;
  }
  return nullptr;
}

std::optional<std::string> check_setting(std::string_view column, double value) {
  const SettingRange* r = setting_range(column);
  if (!r) return std::nullopt;
  if (std::isfinite(value) && within(*r, value)) return std::nullopt;
  return fmt::format("{} must be from {} to {}, got {}", r->label, shortest_decimal(r->min),
                     shortest_decimal(r->max), shown(value));
}

std::optional<std::string> check_start_band(double min, double max) {
  if (min > 0.0 && max > 0.0 && min > max)
    return fmt::format("Start price min ({}) must not be above start price max ({})", shown(min), shown(max));
  return std::nullopt;
}

std::optional<std::string> check_bot_settings(const BotSettingsModel& s) {
  const std::array<std::pair<std::string_view, double>, 18> values{{
      {"first_step", s.first_step},
      {"open_orders", s.open_orders},
      {"order_step", s.order_step},
      {"profit", s.profit},
      {"balance_limit_p", s.balance_limit_p},
      {"balance_limit_n", s.balance_limit_n},
      {"step_plus", s.step_plus},
      {"reload", s.reload},
      {"order_size", s.order_size},
      {"martingale", s.martingale},
      {"interval", s.interval},
      {"stop_loss", s.stop_loss},
      {"trailing_profit", s.trailing_profit},
      {"cooldown", s.cooldown},
      {"max_rounds", s.max_rounds},
      {"round_timeout", s.round_timeout},
      {"start_price_min", s.start_price_min},
      {"start_price_max", s.start_price_max},
  }};
  for (const auto& [column, value] : values) {
    if (auto error = check_setting(column, value)) return error;
  }
  return check_start_band(s.start_price_min, s.start_price_max);
}

}  // namespace zenvor
