// The bot's identity, log, state commands and the GUI's snapshot.
#include "core/bot.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

#include <spdlog/fmt/fmt.h>
#include <spdlog/logger.h>

#include "common/clock.hpp"
#include "common/environment.hpp"
#include "common/order_tag.hpp"
#include "core/bot_commands.hpp"
#include "core/bot_text.hpp"
#include "core/currency_code.hpp"
#include "core/setting_ranges.hpp"
#include "exchange/exchange.hpp"
#include "settings/settings.hpp"

namespace zenvor {

Bot::Bot() = default;

Bot::~Bot() {
  shutdown();
}

Store& Bot::db() const {
  return deps_.settings->store();
}

void Bot::set(BotDeps deps) {
  deps_ = std::move(deps);
  if (!deps_.clock) deps_.clock = std::make_shared<SystemClock>();
  if (!deps_.env) deps_.env = Environment::standard();
  exchanges = deps_.exchanges;
  global_setting = deps_.settings;
  {
    MutexLock lock(mutex_);
    logs_.clear();
    log_times_ms_.clear();
  }
  pair = base_currency + "/" + stake_currency;
  _entry_side = direction().entry_side();
  _exit_side = direction().exit_side();
  name = bot_name(base_currency, stake_currency, strategy.value_or(Strategies::LONG), exchange_name);
  bad_identity_.clear();
  if (!is_currency_code(base_currency) || !is_currency_code(stake_currency) ||
      !is_currency_code(exchange_name)) {
    // Listed with the reason, never started: its name would become a path outside the log folder.
    bad_identity_ = "Bad stored bot: the exchange and both currencies must be codes of letters and digits";
    error = bad_identity_;
    state = State::STOPPED;  // in memory only: the stored row stays as it is
    return;
  }
  // The log file opens at the bot's first written line (log_info): a stopped bot opens none.

  const State s = state;
  if (s == State::RUNNING || s == State::STOPPING) {
    run_start_bot();
  } else if (s == State::FORCED_STOP || s == State::EXTRA_STOP) {
    state = State::STOPPED;
  }
}

void Bot::init_logger() {
  logger_ = deps_.env->file_logger(name);
}

void Bot::log_info(const std::string& info, bool short_log) {
  if (short_log) {
    const std::int64_t at = deps_.clock ? deps_.clock->now_ms() : 0;
    MutexLock lock(mutex_);
    logs_.push_back(info);
    log_times_ms_.push_back(at);
  }
  if (!global_setting || !global_setting->full_log() || !bad_identity_.empty()) return;
  auto logger = logger_.get();
  if (!logger) {
    init_logger();
    logger = logger_.get();
  }
  logger->info("{} [{}/{}] {}", global_setting->version(), round.get(), round_step.get(), info);
}

void Bot::set_state(State s, const char* line) {
  {
    const std::int64_t at = deps_.clock ? deps_.clock->now_ms() : 0;
    MutexLock lock(mutex_);
    logs_.emplace_back(line);
    log_times_ms_.push_back(at);
  }
  BotModel::update_state(db(), id, std::string(to_name(s)));
  if (deps_.clock) last_activity = deps_.clock->now_s();
  state = s;
}

void Bot::on_stopped_bot() {
  set_state(State::STOPPED, "Bot STOPPED");
}
void Bot::on_start_bot() {
  set_state(State::RUNNING, "Bot RUNNING");
}
void Bot::run_stop_bot() {
  set_state(State::STOPPING, "Bot STOPPING");
}

bool Bot::allowed(BotCommand command) const {
  return command_allowed(command, state, strategy.value_or(Strategies::LONG));
}

bool Bot::start() {
  if (!allowed(BotCommand::start)) return false;
  started_anew_ = true;
  run_start_bot();
  return true;
}

bool Bot::stop() {
  if (!allowed(BotCommand::stop)) return false;
  run_stop_bot();
  return true;
}

bool Bot::resume() {
  if (!allowed(BotCommand::resume)) return false;
  on_start_bot();
  return true;
}

bool Bot::enter_stop_state(BotCommand command, State target) {
  // Compared and set at once: a worker that ends the round meanwhile is not given a stop state
  // nobody would carry out.
  for (State seen = state; command_allowed(command, seen, strategy.value_or(Strategies::LONG));) {
    if (state.compare_exchange(seen, target)) return true;
  }
  return false;
}

bool Bot::forced_stop() {
  return enter_stop_state(BotCommand::forced_stop, State::FORCED_STOP);
}

bool Bot::sell_all_and_stop() {
  return enter_stop_state(BotCommand::sell_all_and_stop, State::EXTRA_STOP);
}

void Bot::forget_records() {
  Record::forget(*this);
  if (auto s = settings()) Record::forget(*s);
  if (auto g = grid.get()) Record::forget(*g);
}

void Bot::reset_profit() {
  profit = 0.0;
  BotModel::update_profit(db(), id, 0.0);
}

void Bot::save_settings() {
  const std::int64_t now = deps_.clock->now_s();
  BotSettingsModel::save(db(), bot_settings(), now);
  last_activity = now;
}

std::vector<std::string> Bot::logs() const {
  MutexLock lock(mutex_);
  return logs_;
}

std::vector<std::string> Bot::take_logs() {
  MutexLock lock(mutex_);
  log_times_ms_.clear();
  return std::exchange(logs_, {});
}

std::vector<Order> BotSnapshot::open_orders() const {
  std::vector<Order> open;
  for (const RowModel& row : rows) {
    if (row.order && row.order->status == OrderStatus::open) open.push_back(*row.order);
  }
  if (grid && grid->take_profit_order && grid->take_profit_order->status == OrderStatus::open)
    open.push_back(*grid->take_profit_order);
  return open;
}

BotSnapshot Bot::snapshot(std::size_t logs_from) const {
  BotSnapshot s;
  s.state = state;
  s.error = error;
  s.profit = profit;
  s.last_profit = last_profit;
  s.current_price = current_price;
  s.round = round;
  s.round_step = round_step;
  s.round_running = round_running;
  s.wait_filters = wait_filters;
  s.filter_values = {filter1_value, filter2_value, filter3_value, filter4_value, filter5_value};
  s.holding = holding;
  s.released = released;
  s.left_open = left_open;
  s.stop_loss_price = stop_loss_trigger;
  s.trailing_exit_price = trailing_exit_price;
  s.cooldown_until_ms = cooldown_until_ms;
  s.wait_start_price = wait_start_price;
  MutexLock lock(mutex_);
  s.logs_total = logs_.size();
  if (logs_from < logs_.size()) {
    s.logs.assign(logs_.begin() + static_cast<std::ptrdiff_t>(logs_from), logs_.end());
    s.log_times_ms.assign(log_times_ms_.begin() + static_cast<std::ptrdiff_t>(logs_from),
                          log_times_ms_.end());
  }
  if (auto g = grid.get()) {
    GridSnapshot v;
    v.start_at = g->start_at;
    v.take_profit_order_id = g->take_profit_order_id;
    v.take_profit_order = g->take_profit_order;
    v.take_profit_price = g->take_profit_price;
    v.take_profit_amount = g->take_profit_amount;
    v.start_price = g->start_price;
    v.start_balance = g->start_balance;
    v.balance_limit = g->balance_limit;
    v.initial_balance_limit = g->initial_balance_limit;
    v.reload_price = g->reload_price;
    v.profit = g->profit;
    v.remainder = g->remainder;
    v.total_cost = g->total_cost;
    v.total_amount = g->total_amount;
    v.current_total_cost = g->current_total_cost;
    v.current_total_amount = g->current_total_amount;
    v.updated = g->updated;
    v.error = g->error;
    s.grid = std::move(v);
    s.trailing_best_price = g->trailing_profit_price;
    s.rows = g->rows;
  }
  return s;
}

// --- helpers shared by the concerns ---------------------------------------------------------

const std::string& Bot::budget_currency() const {
  return direction().budget(base_currency, stake_currency);
}

std::shared_ptr<BotSettingsModel> Bot::bot_settings() {
  auto s = settings();
  if (!s) {
    // A bot always has its settings row; a missing one works with the defaults rather than crash.
    s = std::make_shared<BotSettingsModel>();
    s->bot_id = id.get();
    set_settings(s);
  }
  return s;
}

double Bot::interval() {
  auto s = settings();
  const double v = s ? s->interval.get() : 2.0;
  // Within the setting's range whatever the record holds: no pause at all would flood the exchange.
  const SettingRange& r = *setting_range("interval");
  return std::isfinite(v) ? std::clamp(v, r.min, r.max) : r.min;
}

void Bot::wait(double seconds) {
  if (!deps_.clock->sleep_for_seconds(seconds, stop_)) throw WorkerStopped{};
}

void Bot::pace_request() {
  auto ex = adapter();
  if (!ex || !ex->holds_orders(pair)) {
    wait_interval();
    return;
  }
  const std::int64_t due_ms = last_take_profit_ms_ + Clock::pause_of_seconds(interval()).count();
  const std::int64_t left_ms = due_ms - deps_.clock->now_ms();
  if (left_ms > 0) wait(static_cast<double>(left_ms) / 1000.0);
}

bool Bot::wait_interval() {
  // While the account's order stream holds the pair, progress of its orders ends the pause early.
  auto ex = adapter();
  if (!ex || !ex->holds_orders(pair)) {
    wait(interval());
    return false;
  }
  const PauseEnd end = ex->wait_order_update(pair, id, interval(), stop_, std::max(seen_news_, woken_news_));
  if (end == PauseEnd::stopped) throw WorkerStopped{};
  if (end != PauseEnd::update) return false;
  woken_news_ = ex->order_news(pair, id);
  return true;
}

bool Bot::pause_unless_news() {
  auto ex = adapter();
  if (ex && ex->holds_orders(pair) && ex->order_news(pair, id) != seen_news_) return true;
  return wait_interval();
}

bool Bot::stop_requested() const {
  return stop_.stop_requested();
}

std::string Bot::next_order_tag() {
  return make_order_tag(id, deps_.env->next_order_tag_serial(deps_.clock->now_ms()));
}

bool Bot::other_bots_order(const Order& order) const {
  if (std::find(handed_over_ids_.begin(), handed_over_ids_.end(), order.id) != handed_over_ids_.end())
    return true;
  if (order.client_order_id.empty()) return false;
  const auto owner = order_tag_bot(order.client_order_id);
  return owner && *owner != id.get();
}

}  // namespace zenvor
