// zenvorctl grid: the bot page's grid preview for typed settings, market rules and limits.
#include <algorithm>
#include <cmath>
#include <iomanip>
#include <iostream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "args.hpp"
#include "commands.hpp"
#include "common/number_format.hpp"
#include "core/grid_builder.hpp"
#include "core/risk_controls.hpp"
#include "core/setting_ranges.hpp"
#include "repository/records.hpp"

namespace zenvorctl {
namespace {

using namespace zenvor;

const std::set<std::string> kOptions = {
    "strategy",      "balance",      "price",      "precision-mode", "price-precision", "amount-precision",
    "min-cost",      "max-cost",     "min-amount", "max-amount",     "min-price",       "max-price",
    "first-step",    "order-step",   "step-plus",  "martingale",     "order-size",      "profit",
    "limit-percent", "limit-amount", "stop-loss"};
const std::set<std::string> kSwitches = {"json"};

double required(const Args& args, const std::string& name) {
  auto v = args.number(name);
  if (!v) throw UsageError("--" + name + " is required");
  return *v;
}

// Sets a bot setting from its option ("--first-step" for first_step), within the bot form's range.
void set_if_given(const Args& args, const std::string& name, Shared<double>& field) {
  auto v = args.number(name);
  if (!v) return;
  std::string column = name;
  std::replace(column.begin(), column.end(), '-', '_');
  if (column == "limit_percent") column = "balance_limit_p";
  if (column == "limit_amount") column = "balance_limit_n";
  if (auto error = check_setting(column, *v)) throw UsageError("--" + name + ": " + *error);
  field = *v;
}

// Decimal places and significant digits are digit counts; a tick size is any step (0: none).
std::optional<double> precision(const Args& args, const std::string& name, PrecisionMode mode) {
  auto v = args.number(name);
  if (!v) return std::nullopt;
  if (*v < 0) throw UsageError("--" + name + " must not be negative");
  if (mode != PrecisionMode::tick_size && *v != std::floor(*v)) {
    throw UsageError("--" + name + " must be a whole number of digits in " + std::string(to_name(mode)) +
                     " mode");
  }
  return v;
}

// The stop loss with every level of the grid filled; none when it is off.
std::optional<StopLossOutlook> ladder_stop_loss(const GridModel& grid, Strategies strategy, double percent) {
  if (percent <= 0.0 || grid.rows.empty()) return std::nullopt;
  const Direction dir(strategy);
  return stop_loss_outlook(dir, percent, ladder_position(dir, grid.total_amount, grid.total_cost));
}

nlohmann::ordered_json to_json(const GridModel& grid, const std::optional<StopLossOutlook>& stop) {
  nlohmann::ordered_json rows = nlohmann::ordered_json::array();
  for (const RowModel& r : grid.rows) {
    rows.push_back({{"step", r.step},
                    {"price", r.price},
                    {"amount", r.amount},
                    {"cost", r.cost},
                    {"sum_cost", r.sum_cost},
                    {"profit", r.profit},
                    {"profit_price", r.profit_price}});
  }
  nlohmann::ordered_json out;
  out["rows"] = std::move(rows);
  const std::optional<std::string> error = grid.error;
  out["error"] = error ? nlohmann::ordered_json(*error) : nlohmann::ordered_json(nullptr);
  out["balance_limit"] = grid.balance_limit.get();
  out["total_cost"] = grid.total_cost.get();
  out["total_amount"] = grid.total_amount.get();
  if (stop) out["stop_loss"] = {{"price", stop->trigger_price}, {"loss", stop->loss}};
  return out;
}

void print_table(const GridModel& grid, const std::optional<StopLossOutlook>& stop, std::ostream& out) {
  const std::vector<std::string> header = {"step",     "price",  "amount",      "cost",
                                           "sum_cost", "profit", "profit_price"};
  std::vector<std::vector<std::string>> lines = {header};
  for (const RowModel& r : grid.rows) {
    lines.push_back({std::to_string(r.step), float_to_str(r.price), float_to_str(r.amount),
                     float_to_str(r.cost), float_to_str(r.sum_cost), float_to_str(r.profit),
                     float_to_str(r.profit_price)});
  }
  std::vector<std::size_t> width(header.size(), 0);
  for (const auto& line : lines) {
    for (std::size_t i = 0; i < line.size(); ++i) width[i] = std::max(width[i], line[i].size());
  }
  for (const auto& line : lines) {
    for (std::size_t i = 0; i < line.size(); ++i) {
      out << (i ? "  " : "") << std::setw(static_cast<int>(width[i])) << line[i];
    }
    out << "\n";
  }
  out << "balance limit " << float_to_str(grid.balance_limit) << ", total cost "
      << float_to_str(grid.total_cost) << ", total amount " << float_to_str(grid.total_amount) << "\n";
  if (stop) {
    out << "stop loss at " << float_to_str(stop->trigger_price) << ", loss with every level filled "
        << float_to_str(stop->loss) << "\n";
  }
  if (const std::optional<std::string> error = grid.error) out << "error: " << *error << "\n";
}

}  // namespace

int run_grid(const Words& words, std::ostream& out) {
  const Args args(words, kOptions, kSwitches);
  if (!args.positional().empty()) throw UsageError("unexpected argument '" + args.positional().front() + "'");

  Strategies strategy = Strategies::LONG;
  if (auto s = args.get("strategy")) {
    auto parsed = strategy_from_name(*s);
    if (!parsed) throw UsageError("--strategy must be LONG or SHORT, got '" + *s + "'");
    strategy = *parsed;
  }
  PrecisionMode mode = PrecisionMode::decimal_places;
  if (auto m = args.get("precision-mode")) {
    auto parsed = precision_mode_from_name(*m);
    if (!parsed) throw UsageError("--precision-mode must be decimal_places, significant_digits or tick_size");
    mode = *parsed;
  }
  const double balance = required(args, "balance");
  const double price = required(args, "price");
  if (balance < 0) throw UsageError("--balance must not be negative");
  if (price <= 0) throw UsageError("--price must be greater than 0");
  if (args.has("limit-percent") && args.has("limit-amount")) {
    throw UsageError("give either --limit-percent or --limit-amount");
  }

  auto market = std::make_shared<Market>();
  market->base = "BASE";
  market->quote = "STAKE";
  market->symbol = "BASE/STAKE";
  market->precision.price = precision(args, "price-precision", mode);
  market->precision.amount = precision(args, "amount-precision", mode);
  market->limits.cost = {args.number("min-cost"), args.number("max-cost")};
  market->limits.amount = {args.number("min-amount"), args.number("max-amount")};
  market->limits.price = {args.number("min-price"), args.number("max-price")};

  BotSettingsModel settings;
  set_if_given(args, "stop-loss", settings.stop_loss);
  set_if_given(args, "first-step", settings.first_step);
  set_if_given(args, "order-step", settings.order_step);
  set_if_given(args, "step-plus", settings.step_plus);
  set_if_given(args, "martingale", settings.martingale);
  set_if_given(args, "order-size", settings.order_size);
  set_if_given(args, "profit", settings.profit);
  if (args.has("limit-amount")) {
    settings.limit_in_percent = 0;
    set_if_given(args, "limit-amount", settings.balance_limit_n);
  } else {
    settings.limit_in_percent = 1;
    set_if_given(args, "limit-percent", settings.balance_limit_p);
  }

  GridContext ctx;
  ctx.market = market;
  ctx.mode = mode;
  ctx.strategy = strategy;
  ctx.base_currency = market->base;
  ctx.stake_currency = market->quote;
  const GridBuilder builder(std::move(ctx));
  const PlaygroundGrid preview = builder.get_playground_grid(settings, balance, price);
  if (!preview.grid) throw Failure(preview.error.value_or("no grid"));
  // A grid that could not be laid out is a failure, whatever form the answer takes.
  const std::optional<std::string> grid_error = preview.grid->error;

  const auto stop = ladder_stop_loss(*preview.grid, strategy, settings.stop_loss);
  if (args.flag("json")) {
    out << to_json(*preview.grid, stop).dump() << "\n";
  } else {
    print_table(*preview.grid, stop, out);
  }
  if (grid_error) throw Failure(*grid_error);
  return 0;
}

int cmd_grid(const Words& args) {
  return run_grid(args, std::cout);
}

}  // namespace zenvorctl
