// The run-time bot: its stored record extended in place with the state of its rounds, its log, its
// worker thread and the round cycle it runs against one exchange adapter.
// Threads: the worker (and a short-lived init thread) write; the GUI reads through snapshot() and
// calls only the state commands. Scalars shared with the GUI are atomic (Shared<>); `logs`, the grid's
// row list and the grid pointer are written under mutex_, which is never held across a wait or an
// exchange call. Everything marked "worker only" is touched by the worker thread alone.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "common/shared_value.hpp"
#include "core/entry_filters.hpp"
#include "enums/enums.hpp"
#include "exchange/client/records.hpp"
#include "gateway/gateway.hpp"
#include "repository/records.hpp"

namespace spdlog {
class logger;
}

namespace zenvor {

class Clock;
class Exchange;
class Exchanges;
class GridBuilder;
class Settings;

// Sends one report and waits for it; its failures are its own business (it must not throw).
using ProfitReporter = std::function<void(const ProfitReport&)>;

// How a round ended.
enum class RoundEnd {
  take_profit,
  reload,
  stopped,
  forced_stop,
  extra_stop,
  nothing_recovered,
  resumed_take_profit_closed,
  error,
};
std::string_view to_name(RoundEnd end);  // "take_profit", "reload", ...

// What a round did, as the worker reports it to an observer (the replay's report, for instance).
struct RoundEvent {
  enum class Kind { started, fill, take_profit_placed, ended };
  Kind kind = Kind::started;
  int round = 0;
  // started
  double start_price = 0.0;
  double balance_limit = 0.0;
  std::size_t levels = 0;
  bool recovered = false;
  // fill (the order the bot counted as filled, with its row's step; 0 for an adopted order) and
  // take_profit_placed
  std::optional<Order> order;
  int step = 0;
  // ended
  RoundEnd end = RoundEnd::stopped;
  double last_profit = 0.0;
};

class Bot;
// Called on the bot's worker thread; must not call back into the bot's commands.
using RoundObserver = std::function<void(const Bot&, const RoundEvent&)>;

// Services a bot works with, handed in by the registry.
struct BotDeps {
  std::shared_ptr<Clock> clock;
  std::shared_ptr<Exchanges> exchanges;
  std::shared_ptr<Settings> settings;
  ProfitReporter report;  // null: reports are not sent
  RoundObserver observe;  // null: nobody watches the rounds
};

// The grid's figures as one read saw them.
struct GridSnapshot {
  std::int64_t start_at = 0;
  std::string take_profit_order_id;
  std::optional<Order> take_profit_order;
  double take_profit_price = 0.0;
  double take_profit_amount = 0.0;
  double start_price = 0.0;
  double start_balance = 0.0;
  double balance_limit = 0.0;
  double initial_balance_limit = 0.0;
  double reload_price = 0.0;
  double profit = 0.0;
  double remainder = 0.0;
  double total_cost = 0.0;
  double total_amount = 0.0;
  double current_total_cost = 0.0;
  double current_total_amount = 0.0;
  bool updated = false;
  std::optional<std::string> error;
};

// A consistent copy of what the GUI shows: rows and logs are copied under the bot's mutex.
struct BotSnapshot {
  State state = State::STOPPED;
  std::optional<std::string> error;
  double profit = 0.0;
  double last_profit = 0.0;
  double current_price = 0.0;
  int round = 0;
  int round_step = 0;
  bool round_running = false;
  bool wait_filters = false;
  std::array<double, 5> filter_values{};
  std::vector<std::string> logs;           // from the index asked for
  std::vector<std::int64_t> log_times_ms;  // when each of those lines was logged (Unix ms)
  std::size_t logs_total = 0;              // length of the whole list
  std::optional<GridSnapshot> grid;
  std::vector<RowModel> rows;

  // The round's orders that were open at the bot's last look: entry orders of the rows, then the
  // take-profit order.
  std::vector<Order> open_orders() const;
};

class Bot : public BotModel {
 public:
  Bot();
  ~Bot() override;
  Bot(const Bot&) = delete;
  Bot& operator=(const Bot&) = delete;

  // --- Runner ---------------------------------------------------------------------------------
  // Makes a loaded record ready to run; starts the worker of a bot stored RUNNING or STOPPING.
  void set(BotDeps deps);
  void init_logger();
  void log_info(const std::string& info, bool short_log = true);
  // Finds the bot's adapter (waiting for the registry) and its pair's market.
  void init();
  // Runs init on a thread of its own unless the adapter is known or a lookup is already under way;
  // never waits, so the GUI thread may call it.
  void run_init();
  void run_start_bot();
  // Asks the worker to end at its next wait without changing the state (program shutdown), and
  // waits for it.
  void shutdown();

  // State commands (GUI thread or worker).
  void on_stopped_bot();
  void on_start_bot();
  void run_stop_bot();

  BotSnapshot snapshot(std::size_t logs_from = 0) const;

  // --- After a forced stop --------------------------------------------------------------------
  // The orders a forced stop left on the exchange (open at the bot's last look); they stay there
  // until the user cancels them. Empty otherwise; a start forgets them.
  std::vector<Order> left_open_orders() const;
  // Cancels those orders and forgets them. Waits on the exchange, so not for the GUI thread.
  // Returns the ids that could not be canceled (filled or gone meanwhile, or refused).
  std::vector<std::string> cancel_left_orders();
  std::vector<std::string> logs() const;
  std::shared_ptr<Clock> clock() const { return deps_.clock; }

  // --- Grid -----------------------------------------------------------------------------------
  // A throwaway preview grid for `balance` and `price` with `settings`; never stored.
  std::shared_ptr<GridModel> get_playground_grid(const BotSettingsModel& settings, double balance,
                                                 double price);

  // --- Round cycle ----------------------------------------------------------------------------
  void round_run(bool recovery);
  std::optional<std::vector<Order>> orders();

  // --- Orders ---------------------------------------------------------------------------------
  std::optional<Order> execute_entry_order(double amount, double price);
  std::optional<Order> execute_exit_order(double base_amount, double price, bool market = false);

  // --- Entry filters --------------------------------------------------------------------------
  bool check_filters();
  std::pair<bool, double> check_filter(const std::optional<std::string>& filter);

  // --- Identity: constant after set() -------------------------------------------------------
  std::string name;
  std::string pair;
  std::shared_ptr<Exchanges> exchanges;
  std::shared_ptr<Settings> global_setting;

  // --- Shared with the GUI thread: atomic ---------------------------------------------------
  Shared<std::shared_ptr<Exchange>> exchange;
  Shared<std::shared_ptr<const Market>> market;
  Shared<std::shared_ptr<GridModel>> grid;  // rows: read them through snapshot()
  Shared<std::optional<std::string>> error;
  Shared<double> last_profit{0.0};
  Shared<double> current_price{0.0};
  Shared<int> round{0};
  Shared<int> round_step{0};
  Shared<bool> round_running{false};
  Shared<bool> wait_filters{false};
  Shared<double> filter1_value{0.0};
  Shared<double> filter2_value{0.0};
  Shared<double> filter3_value{0.0};
  Shared<double> filter4_value{0.0};
  Shared<double> filter5_value{0.0};

 private:
  // What a round's pass counted.
  struct PassCounts {
    int closed = 0;
    int deleted = 0;
    int canceled = 0;
    int recovered = 0;
    int another = 0;
  };
  // A cancellation's outcome with the read-back of a refused one.
  struct CancelOutcome {
    bool canceled = false;
    std::optional<Order> read_back;
  };
  // Thrown out of a wait when the worker is asked to end; unwinds the worker without touching the
  // state. Not a std::exception, so that the round's error handlers let it through.
  struct WorkerStopped {};

  // Runner
  // The worker's body; true when it failed and should be tried again.
  bool work(bool resumed_after_error);
  void worker_body(std::stop_token stop);
  bool _reset_grid();
  void set_state(State s, const char* line);
  // A forced stop: keeps the open orders for the user, stores STOPPED.
  void end_forced_stop();
  bool stop_requested() const;

  // Grid (delegating to the grid builder)
  std::shared_ptr<GridModel> _reset_rows(const std::shared_ptr<GridModel>& g, bool live);
  std::optional<RowModel> _next_row(GridModel& g, const RowModel& prev);
  double _next_price(GridModel& g, double price, int step);
  double _next_amount(GridModel& g, double amount, int step);
  void _recalculate_profit(GridModel& g);
  GridBuilder builder();

  // Round cycle
  bool _stop_check();
  void notify_round(RoundEvent event) const;
  void report_fills(const GridModel& g);
  // Tells the observer how the round ended, once per round.
  void report_end(RoundEnd end);
  void match_rows(GridModel& g, const std::vector<Order>& list, PassCounts& counts);
  bool resumed_take_profit(GridModel& g, const std::vector<Order>& list);
  // Takes out the fills of levels below the ones `take_profit` was placed for (they filled after it)
  // and returns their position (base for long, stake for short, net of fees in that currency), which
  // the caller carries to the next round instead of booking it against an order that did not close it.
  // Leaves the grid's totals those of the remaining rows.
  double drop_fills_after(GridModel& g, const Order& take_profit);
  int _check_another_orders(const std::vector<Order>& orders);
  bool _has_order_in_rows(const std::string& order_id) const;
  RowModel _row_from_order(const Order& order) const;
  void _execute_entry();
  void recalculate_figures(GridModel& g);
  bool any_row_closed(const GridModel& g) const;

  // Take profit
  void _recalculate_profit_order();
  bool _check_take_profit_order(const std::vector<Order>& orders);
  bool book_take_profit(GridModel& g, std::optional<Order> fetched, std::vector<std::string>* canceled_ids);
  bool _check_reload();

  // Limits
  void _check_balances_and_limits();
  void _add_grid_rows();
  void _del_grid_rows();
  double _primary_balance();
  void _sell_all_and_exit();

  // Orders
  bool _cancel_order(const std::optional<Order>& order);
  CancelOutcome cancel_order_detail(const std::optional<Order>& order);
  void _cancel_open_orders();
  std::string next_order_tag();
  // True for an order tagged by another bot of this program: never ours to cancel or adopt.
  bool other_bots_order(const Order& order) const;

  // Waits on the clock, never under mutex_; throws WorkerStopped when the worker is asked to end.
  void wait(double seconds);
  void wait_interval();
  double interval();
  std::shared_ptr<BotSettingsModel> bot_settings();
  std::shared_ptr<Exchange> adapter() const { return exchange.get(); }
  bool is_long() const;
  const std::string& budget_currency() const;

  // Constant after set()
  BotDeps deps_;
  std::string _entry_side;
  std::string _exit_side;

  // Guarded by mutex_: logs, the live grid's row list (writes; the worker reads without it)
  mutable std::mutex mutex_;
  std::vector<std::string> logs_;
  std::vector<std::int64_t> log_times_ms_;  // one per line of logs_
  std::vector<Order> left_open_;            // what the last forced stop left on the exchange

  // Shared with the GUI thread
  Shared<std::shared_ptr<spdlog::logger>> logger_;

  // Worker only
  double _last_balance = 0.0;
  std::size_t _last_orders_count = 0;
  EntryFilters _filters;              // holds the per-check candle cache
  std::string _last_filters_pattern;  // which filters were met at the last logged check
  std::stop_token stop_;
  int error_restarts_ = 0;
  RoundEnd round_end_ = RoundEnd::stopped;
  std::vector<std::string> reported_fills_;  // ids of this round's fills told to the observer
  bool end_reported_ = false;                // this round's end was told to the observer
  int passes_since_restart_ = 0;

  // Guarded by threads_mutex_
  std::mutex threads_mutex_;
  std::jthread worker_;
  std::jthread init_thread_;
  std::atomic<bool> init_running_{false};  // set under threads_mutex_, cleared by the lookup as it ends
};

}  // namespace zenvor
