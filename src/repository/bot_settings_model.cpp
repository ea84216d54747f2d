#include <algorithm>

#include "repository/records.hpp"
#include "repository/store.hpp"

namespace zenvor {

namespace detail {
const TableLayout& bot_settings_layout() {
  static const TableLayout layout{
      "bot_settings", {{"bot_id", true},          {"open_orders", true},      {"first_step", true},
                       {"order_step", true},      {"step_plus", true},        {"martingale", true},
                       {"profit", true},          {"reload", true},           {"order_size", true},
                       {"interval", true},        {"limit_in_percent", true}, {"balance_limit_p", true},
                       {"balance_limit_n", true}, {"filter1", true},          {"filter2", true},
                       {"filter3", true},         {"filter4", true},          {"filter5", true},
                       {"filters_active", true},  {"stop_loss", true},        {"trailing_stop_loss", true},
                       {"stop_loss_then", true},  {"trailing_profit", true},  {"cooldown", true},
                       {"max_rounds", true},      {"round_timeout", true},    {"start_price_min", true},
                       {"start_price_max", true}}};
  return layout;
}
}  // namespace detail

namespace {

DbValue optional_value(const std::optional<std::int64_t>& v) {
  return v ? DbValue(*v) : DbValue{};
}
DbValue optional_value(const std::optional<std::string>& v) {
  return v ? DbValue(*v) : DbValue{};
}

}  // namespace

const TableLayout& BotSettingsModel::layout_() const {
  return detail::bot_settings_layout();
}

std::vector<DbValue> BotSettingsModel::values_(bool) const {
  return {optional_value(bot_id.get()),
          std::int64_t{open_orders.get()},
          first_step.get(),
          order_step.get(),
          step_plus.get(),
          martingale.get(),
          profit.get(),
          reload.get(),
          order_size.get(),
          interval.get(),
          std::int64_t{limit_in_percent.get()},
          balance_limit_p.get(),
          balance_limit_n.get(),
          optional_value(filter1.get()),
          optional_value(filter2.get()),
          optional_value(filter3.get()),
          optional_value(filter4.get()),
          optional_value(filter5.get()),
          std::int64_t{filters_active.get() ? 1 : 0},
          stop_loss.get(),
          std::int64_t{trailing_stop_loss.get() ? 1 : 0},
          stop_loss_then.get(),
          trailing_profit.get(),
          cooldown.get(),
          std::int64_t{max_rounds.get()},
          round_timeout.get(),
          start_price_min.get(),
          start_price_max.get()};
}

void BotSettingsModel::load_(RowReader& row) {
  bot_id = row.opt_integer();
  open_orders = static_cast<int>(row.integer());
  first_step = row.real();
  order_step = row.real();
  step_plus = row.real();
  martingale = row.real();
  profit = row.real();
  reload = row.real();
  order_size = row.real();
  interval = row.real();
  limit_in_percent = static_cast<int>(row.integer());
  balance_limit_p = row.real();
  balance_limit_n = row.real();
  filter1 = row.opt_text();
  filter2 = row.opt_text();
  filter3 = row.opt_text();
  filter4 = row.opt_text();
  filter5 = row.opt_text();
  filters_active = row.integer() != 0;  // null: not active
  // The risk controls read null (a file from before them) as off.
  stop_loss = row.real();
  trailing_stop_loss = row.integer() != 0;
  const auto then = row.opt_text();
  stop_loss_then = then && *then == "continue" ? std::string("continue") : std::string("stop");
  trailing_profit = row.real();
  cooldown = row.real();
  max_rounds = static_cast<int>(row.integer());
  round_timeout = row.real();
  start_price_min = row.real();
  start_price_max = row.real();
}

std::vector<std::optional<std::string>> BotSettingsModel::filters() const {
  return {filter1.get(), filter2.get(), filter3.get(), filter4.get(), filter5.get()};
}

bool BotSettingsModel::has_filters() const {
  const auto all = filters();
  return std::any_of(all.begin(), all.end(), [](const std::optional<std::string>& f) {
    return f && std::count(f->begin(), f->end(), '|') == 4;
  });
}

void BotSettingsModel::save(Store& store, const std::shared_ptr<BotSettingsModel>& settings,
                            std::int64_t last_activity) {
  const auto bot = settings->bot_id.get();
  if (!bot) throw OperationalException("Settings need a stored bot");
  RecursiveMutexLock lock(store.mutex());
  store.add(settings);  // a row made in memory is inserted; a stored one is left as it is tracked
  try {
    store.write_record(settings, [&](db::Connection& c) {
      db::Statement(c.handle(), "UPDATE bots SET last_activity = ? WHERE id = ?")
          .bind({DbValue(last_activity), DbValue(*bot)})
          .run();
    });
  } catch (...) {
    store.forget(settings);  // not inserted: the next save tries again
    throw;
  }
}

void BotSettingsModel::delete_(Store& store, std::int64_t bot_id) {
  store.run("DELETE FROM bot_settings WHERE bot_id = ?", {bot_id});
}

}  // namespace zenvor
