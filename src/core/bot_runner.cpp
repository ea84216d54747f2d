// The bot's worker: finding its adapter and market, recovery or a new start, and the loop of rounds
// with the filter wait, the grid reset and the stop states.
#include <algorithm>
#include <limits>
#include <stdexcept>

#include <spdlog/fmt/fmt.h>

#if defined(__linux__)
#include <pthread.h>
#endif

#include "common/clock.hpp"
#include "core/bot.hpp"
#include "core/bot_text.hpp"
#include "core/setting_ranges.hpp"
#include "exchange/exchange.hpp"
#include "exchange/exchanges.hpp"

namespace zenvor {

namespace {

constexpr double kFirstRestartDelayS = 10.0;
constexpr double kMaxRestartDelayS = 300.0;

std::string market_text(const Market& m) {
  auto opt = [](const std::optional<double>& v) { return v ? num(*v) : std::string("None"); };
  auto minmax = [&](const MinMax& v) { return "{min: " + opt(v.min) + ", max: " + opt(v.max) + "}"; };
  return "{symbol: " + m.symbol + ", base: " + m.base + ", quote: " + m.quote +
         ", active: " + (m.active ? "true" : "false") + ", precision: {amount: " + opt(m.precision.amount) +
         ", price: " + opt(m.precision.price) + "}, limits: {amount: " + minmax(m.limits.amount) +
         ", price: " + minmax(m.limits.price) + ", cost: " + minmax(m.limits.cost) + "}}";
}

void name_this_thread(const std::string& name) {
#if defined(__linux__)
  pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
#else
  (void)name;
#endif
}

}  // namespace

void Bot::init() {
  if (!exchange.get() && exchanges) exchange = exchanges->get(exchange_name);
  auto ex = exchange.get();
  if (!ex || market.get()) return;
  auto table = ex->markets();
  if (!table) return;
  if (auto it = table->find(pair); it != table->end()) market = std::make_shared<const Market>(it->second);
}

void Bot::run_init() {
  if (exchange.get()) return;
  std::lock_guard lock(threads_mutex_);
  // The lookup under way serves this call too; waiting for it here would hold up the window until
  // the registry is ready.
  if (init_running_.load()) return;
  if (init_thread_.joinable()) deps_.clock->join(init_thread_);  // it has ended: no wait
  init_running_.store(true);
  init_thread_ = deps_.clock->start_thread([this](std::stop_token) {
    struct Done {
      std::atomic<bool>& running;
      ~Done() { running.store(false); }
    } done{init_running_};
    name_this_thread(name);
    init();
  });
}

void Bot::run_start_bot() {
  // What a forced stop handed over is no longer shown once the bot trades again.
  left_open = std::vector<Order>{};
  std::lock_guard lock(threads_mutex_);
  // At most one worker: an earlier one has ended (Start is offered for stopped bots) or is told to.
  if (worker_.joinable()) deps_.clock->join(worker_);
  worker_ = deps_.clock->start_thread([this](std::stop_token stop) { worker_body(stop); });
}

void Bot::shutdown() {
  if (!deps_.clock) return;
  std::lock_guard lock(threads_mutex_);
  if (worker_.joinable()) deps_.clock->join(worker_);
  if (init_thread_.joinable()) deps_.clock->join(init_thread_);
}

void Bot::worker_body(std::stop_token stop) {
  name_this_thread(name);
  stop_ = stop;
  if (!bad_identity_.empty()) {
    error = bad_identity_;
    on_stopped_bot();
    return;
  }
  bool resumed = false;
  try {
    while (work(resumed)) {
      // The round failed: resume it after a pause that doubles with every failure in a row.
      if (passes_since_restart_ > 0) error_restarts_ = 0;
      passes_since_restart_ = 0;
      const double delay =
          std::min(kMaxRestartDelayS, kFirstRestartDelayS * (1 << std::min(error_restarts_, 8)));
      ++error_restarts_;
      for (double waited = 0.0; waited < delay; waited += 1.0) {
        const State s = state;
        if (s == State::FORCED_STOP) {
          log_info("Bot FORCED STOP");
          on_stopped_bot();
          return;
        }
        if (s == State::STOPPED) return;
        wait(1.0);
      }
      resumed = true;
    }
  } catch (const WorkerStopped&) {
    // The program ends: the stored state stays, so the next start resumes the round.
  }
}

bool Bot::work(bool resumed_after_error) {
  bool recovery = false;
  try {
    init();
    error = std::nullopt;
    auto ex = adapter();
    if (!ex || !ex->good()) {
      error = std::string("Exchange API not working");
      return false;
    }
    auto g = grid.get();
    if (!g) {
      g = GridModel::get_or_create(db(), *bot_settings());
      MutexLock lock(mutex_);
      grid = g;
    }
    log_info("Start bot...");
    if (g->remainder < 0.0) g->remainder = 0.0;
    handed_over_ids_.clear();
    for (const LedgerOrder& row : LedgerOrder::handed_over_rows(db(), id))
      handed_over_ids_.push_back(row.exchange_id);

    const State st = state;
    const bool resumable =
        st == State::RUNNING || st == State::STOPPING || (resumed_after_error && st == State::EXTRA_STOP);
    recovery = resumable && g->start_at != 0;
    // Settings outside the form's ranges (a store edited by hand, an older version) never trade. A
    // round under way keeps its orders and waits for the settings to be mended; a new one stops.
    if (auto bad = check_bot_settings(*bot_settings())) {
      error = "Bad settings: " + *bad;
      log_info(*error.get());
      if (recovery) return true;
      on_stopped_bot();
      return false;
    }
    if (recovery) {
      log_info("Recovery old trade");
      log_info(fmt::format("Start at: {}", g->start_at.get()));
    } else {
      log_info("New start bot");
      state = State::RUNNING;
      g->remainder = 0.0;
      if (started_anew_.exchange(false)) {
        // Started by the user: the round limit counts from here, and no cooldown holds the start.
        g->booked_rounds = 0;
        g->cooldown_until = 0;
      }
      BotModel::update_state(db(), id, "RUNNING");
      auto open = ex->open_orders(pair);
      if (open) {
        std::vector<Order> ours;
        for (const Order& o : *open) {
          if (!other_bots_order(o)) ours.push_back(o);
        }
        if (!ours.empty()) {
          log_info(fmt::format("Close open orders: {}", ours.size()));
          for (const Order& o : ours) _cancel_order(o);
        }
      }
    }
    {
      auto m = market.get();
      log_info(std::string(53, '-') + "\nMARKET: " + (m ? market_text(*m) : std::string("None")) + "\n",
               false);
    }
    while (!market.get()) {
      const State s = state;
      if (!((s == State::RUNNING || (s == State::STOPPING && recovery)) && adapter())) break;
      if (auto table = ex->markets()) {
        if (auto it = table->find(pair); it != table->end()) {
          market = std::make_shared<const Market>(it->second);
          break;
        }
      }
      wait(10.0);
    }

    for (;;) {
      wait_filters = false;
      round_running = false;
      round += 1;
      round_step = 0;
      g = grid.get();
      if (!g) {
        g = GridModel::get_or_create(db(), *bot_settings());
        MutexLock lock(mutex_);
        grid = g;
      }
      g->take_profit_amount = 0.0;
      g->take_profit_price = 0.0;
      g->take_profit_order = std::nullopt;

      if (recovery) {
        if (g->initial_balance_limit > 0.0) g->balance_limit = g->initial_balance_limit.get();
        if (!_reset_rows(g, true)) {
          log_info("Recovery grid none");
          on_stopped_bot();
          return false;
        }
        round_running = true;
      } else {
        g->take_profit_order_id = "";
        if (g->start_at != 0) {
          g->start_at = 0;
          Record::commit(db());
        }
        if (!wait_start_conditions()) {
          on_stopped_bot();
          return false;
        }
        auto s = bot_settings();
        if (s->has_filters() && !s->filters_active) {
          log_info("Entry filters are set but switched off: the round starts without them");
        }
        if (s->has_filters() && s->filters_active) {
          wait_filters = true;
          _last_filters_pattern.clear();
          log_info("Bot has filters. Wait enter price...");
          auto waiting = [&] { return state == State::RUNNING && s->filters_active; };
          while (waiting()) {
            current_price = ex->get_price(pair);
            bool met = false;
            try {
              met = check_filters();
            } catch (const std::exception&) {
              met = false;  // a check that fails counts as not met; it is repeated after the pause
            }
            if (met) break;
            for (int i = 0; i < 15 && waiting(); ++i) wait(1.0);
          }
          wait_filters = false;
          if (state == State::STOPPING) {
            on_stopped_bot();
            return false;
          }
        }
        if (state == State::RUNNING && !_reset_grid()) {
          on_stopped_bot();
          return false;
        }
      }

      const State before = state;
      // A new round runs only on a grid just built; a resumed one also in the stop states it was in.
      const bool run = recovery ? (before == State::RUNNING || before == State::STOPPING ||
                                   (resumed_after_error && before == State::EXTRA_STOP))
                                : before == State::RUNNING && grid.get();
      if (run) {
        round_running = true;
        end_reported_ = false;
        open_round_books(recovery);
        if (auto live = grid.get()) {
          RoundEvent e;
          e.kind = RoundEvent::Kind::started;
          e.start_price = live->start_price;
          e.balance_limit = live->balance_limit;
          e.levels = live->rows.size();
          e.recovered = recovery;
          notify_round(std::move(e));
        }
        try {
          round_run(recovery);
          report_end(round_end_);
          after_round(round_end_);
        } catch (const std::exception& e) {
          report_end(RoundEnd::error);
          log_info("Bot error. Exit");
          log_info(fmt::format("Exit with error: {}", e.what()), false);
          error = std::string("Exit with error");
          log_info("Try recovery bot work.............");
          return true;
        }
      }
      recovery = false;
      resumed_after_error = false;

      const State after = state;
      auto drop_grid = [&] {
        MutexLock lock(mutex_);
        grid = nullptr;
      };
      switch (after) {
        case State::STOPPED:
          drop_grid();
          return false;
        case State::EXTRA_STOP:
          log_info("Bot EXTRA STOP");
          on_stopped_bot();
          drop_grid();
          return false;
        case State::STOPPING:
          log_info("Bot STOPPING END");
          on_stopped_bot();
          drop_grid();
          return false;
        case State::FORCED_STOP:
          log_info("Bot FORCED STOP");
          on_stopped_bot();
          drop_grid();
          return false;
        default:
          break;
      }
    }
  } catch (const WorkerStopped&) {
    throw;
  } catch (const std::exception& e) {
    // Outside a round (the store, the exchange at start): the same restart as a failed round.
    log_info("Bot error. Exit");
    log_info(fmt::format("Exit with error: {}", e.what()), false);
    error = std::string("Exit with error");
    log_info("Try recovery bot work.............");
    return true;
  }
}

std::vector<std::string> Bot::cancel_left_orders() {
  const std::vector<Order> orders = left_open.get();
  left_open = std::vector<Order>{};
  std::vector<std::string> failed;
  auto ex = adapter();
  for (const Order& o : orders) {
    try {
      if (!ex) throw std::runtime_error("no exchange");
      ex->cancel_order(o.id, pair);
      log_info("Order canceled #" + o.id);
    } catch (const std::exception& e) {
      log_info(fmt::format("Could not cancel order #{}: {}", o.id, e.what()));
      failed.push_back(o.id);
    }
  }
  return failed;
}

bool Bot::_reset_grid() {
  log_info("Calculate grid orders");
  auto g = grid.get();
  auto ex = adapter();
  if (!g || !ex) return false;
  auto s = bot_settings();
  g->copy_settings(*s);
  ex->tickers_refresh();
  ex->balance_refresh();
  const double reload = s->reload;
  g->reload = reload;
  const double start_balance = ex->get_balance(budget_currency());
  const double start_price = ex->get_price(pair);
  g->start_balance = start_balance;
  g->start_price = start_price;
  const double move = start_price / 100.0 * reload;
  if (market.get()) g->reload_price = ex->price_to_precision(pair, direction().away(start_price, move));
  const double limit =
      s->limit_in_percent == 1 ? start_balance * s->balance_limit_p / 100.0 : s->balance_limit_n.get();
  g->balance_limit = limit;
  g->initial_balance_limit = limit;
  g->best_price = 0.0;
  g->trailing_profit_price = 0.0;
  g->position_at = 0;
  log_info(fmt::format("Set balance limit: {} {}", num(limit), budget_currency()));
  if (!_reset_rows(g, true)) {
    MutexLock lock(mutex_);
    grid = nullptr;
    return false;
  }
  g->updated = true;
  g->start_at = deps_.clock->now_ms();
  Record::commit(db());
  log_info(fmt::format("Time start: {}", g->start_at.get()));
  return true;
}

}  // namespace zenvor
