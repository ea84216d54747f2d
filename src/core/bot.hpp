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
#include <limits>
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

#include "common/clock.hpp"
#include "common/shared_value.hpp"
#include "common/thread_annotations.hpp"
#include "core/books.hpp"
#include "core/bot_commands.hpp"
#include "core/entry_filters.hpp"
#include "enums/enums.hpp"
#include "exchange/client/records.hpp"
#include "gateway/gateway.hpp"
#include "repository/ledger_order.hpp"
#include "repository/records.hpp"
#include "repository/round_model.hpp"

namespace spdlog {
class logger;
}

namespace zenvor {

class Clock;
class Environment;
class Exchange;
class Exchanges;
class GridBuilder;
class Settings;

// Sends one report and waits for it; its failures are its own business (it must not throw).
using ProfitReporter = std::function<void(const ProfitReport&)>;

// How a round ended.
enum class RoundEnd {
  take_profit,
  trailing_take_profit,
  stop_loss,
  timeout,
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
  double amount = 0.0;  // fill: the base amount the bot counted from the order
  // ended
  RoundEnd end = RoundEnd::stopped;
  double last_profit = 0.0;
  // The round booked `last_profit`: a take profit, a sale at market, or what exits that were replaced
  // or handed over had sold.
  bool booked = false;
};

class Bot;
// Called on the bot's worker thread; must not call back into the bot's commands.
using RoundObserver = std::function<void(const Bot&, const RoundEvent&)>;

// Services a bot works with, handed in by the registry.
struct BotDeps {
  std::shared_ptr<Clock> clock;
  std::shared_ptr<Exchanges> exchanges;
  std::shared_ptr<Settings> settings;
  ProfitReporter report;               // null: reports are not sent
  RoundObserver observe;               // null: nobody watches the rounds
  std::shared_ptr<Environment> env{};  // log files and order tags; null: the standard environment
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
  Position holding;              // the open position as the books have it, at its cost
  Position released;             // positions given up without a sale, at their cost
  std::vector<Order> left_open;  // orders a forced stop handed to the user
  // The risk controls as the worker last saw them; 0 is none.
  double stop_loss_price = 0.0;        // the round exits at market at or past this price
  double trailing_best_price = 0.0;    // best price since the take-profit price was reached
  double trailing_exit_price = 0.0;    // where the trailing take profit exits from now on
  std::int64_t cooldown_until_ms = 0;  // no new round starts before this (Unix ms)
  bool wait_start_price = false;       // a new round waits for the price to enter its start band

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
  // Takes the bot's records (its own, its settings, its grid) out of the store's unit of work, once
  // its rows are deleted, so that no later commit writes them again.
  void forget_records();

  // State commands of the worker and of the commands below; each stores the state.
  void on_stopped_bot();
  void on_start_bot();  // resumes a stopping bot: the stop is called off, the round goes on
  void run_stop_bot();

  // --- Commands (GUI thread, the replay) ------------------------------------------------------
  // Each is carried out only in the states command_allowed (bot_commands.hpp) gives it, and says
  // whether it was. start, stop and resume store the state; the two stop states are kept in memory
  // and carried out by the worker at its next check.
  bool start();
  bool stop();
  bool resume();
  bool forced_stop();
  bool sell_all_and_stop();
  // Sets the booked profit to 0 and stores it.
  void reset_profit();
  // Stores the settings record as the window edited it (inserting a missing row), with the time of
  // the change as the bot's last activity. Throws when the store refuses the write.
  void save_settings();

  BotSnapshot snapshot(std::size_t logs_from = 0) const;

  // --- After a forced stop --------------------------------------------------------------------
  // The orders the last forced stop handed to the user (`left_open`); a start forgets them.
  std::vector<Order> left_open_orders() const { return left_open.get(); }
  // Cancels those orders and forgets them. Waits on the exchange, so not for the GUI thread.
  // Returns the ids that could not be canceled (filled or gone meanwhile, or refused).
  std::vector<std::string> cancel_left_orders();
  std::vector<std::string> logs() const;
  // Hands the on-screen log over and starts it empty: for a replay, which reads every line once at
  // the end and need not hold them twice.
  std::vector<std::string> take_logs();
  std::shared_ptr<Clock> clock() const { return deps_.clock; }

  // --- Grid -----------------------------------------------------------------------------------
  // A throwaway preview grid for `balance` and `price` with `settings`; never stored.
  std::shared_ptr<GridModel> get_playground_grid(const BotSettingsModel& settings, double balance,
                                                 double price);

  // --- Round cycle ----------------------------------------------------------------------------
  void round_run(bool recovery);
  OrderList orders();

  // --- Orders ---------------------------------------------------------------------------------
  // `step` is the level the order is for, kept in the ledger (0: none).
  std::optional<Order> execute_entry_order(double amount, double price, int step = 0);
  std::optional<Order> execute_exit_order(double base_amount, double price, bool market = false);

  // --- Books ----------------------------------------------------------------------------------
  Direction direction() const { return Direction::of(strategy); }
  // What the round holds: what was carried in plus the filled parts of its entries, less what its
  // earlier exits took out, at its cost (worker thread, or a stopped bot).
  Position held_position() const;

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
  Shared<Position> holding;              // refreshed by the worker after every change of the books
  Shared<Position> released;             // summed over the bot object's life
  Shared<std::vector<Order>> left_open;  // handed to the user by a forced stop, as then seen
  Shared<double> stop_loss_trigger{0.0};
  Shared<double> trailing_exit_price{0.0};
  Shared<std::int64_t> cooldown_until_ms{0};
  Shared<bool> wait_start_price{false};

 private:
  // What a round's pass counted.
  struct PassCounts {
    int closed = 0;
    int deleted = 0;
    int canceled = 0;
    int recovered = 0;
    int another = 0;  // orders of other owners adopted onto the rows
  };
  // A cancellation's outcome with the read-back of a refused one.
  struct CancelOutcome {
    bool canceled = false;
    std::optional<Order> read_back;
  };
  // Thrown out of a wait when the worker is asked to end, here or in a wait below the bot (a retry
  // backoff, a rate limit); unwinds the worker without touching the state. Not a std::exception, so
  // that the round's error handlers let it through.
  using WorkerStopped = StopRequested;

  // Commands
  bool allowed(BotCommand command) const;
  bool enter_stop_state(BotCommand command, State target);

  // Runner
  // The worker's body; true when it failed and should be tried again.
  bool work(bool resumed_after_error);
  void worker_body(std::stop_token stop);
  bool _reset_grid();
  void set_state(State s, const char* line);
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
  // "Another" orders are those of other owners: entry-side orders not on the rows and not tagged by
  // another bot (placed by hand, say). Adopts them as rows and returns how many.
  int _check_another_orders(const std::vector<Order>& orders);
  bool _has_order_in_rows(const std::string& order_id) const;
  RowModel _row_from_order(const Order& order) const;
  void _execute_entry();
  void recalculate_figures(GridModel& g);
  bool any_row_closed(const GridModel& g) const;
  // Whether this round bought anything so far, in whole or in part.
  bool round_has_fills(const GridModel& g) const;

  // Books (round_books.cpp)
  void open_round_books(bool recovery);
  // Ends this round's row: what it bought, sold and booked, what it carries on and what it released.
  // True when the round booked a profit or loss.
  bool close_round_books(RoundEnd end);
  // The ledger row of an order seen at the exchange, brought up to date (inserted for an order the
  // ledger does not know yet, with `role` and `step`).
  void ledger_note(const Order& order, OrderRole role, int step);
  void ledger_before_send(OrderRole role, int step, OrderSide side, OrderType type, double price,
                          double amount, const std::string& tag);
  void ledger_answer(const std::string& tag, const std::optional<Order>& created, bool refused);
  // Rows rebuilt after a restart take their orders from the ledger; returns how many were found.
  int recover_from_ledger(GridModel& g, const std::vector<Order>& list);
  // Keeps the filled part of an entry that leaves its row (cancelled, replaced) in the round's books.
  void retire_entry(const std::optional<Order>& order);
  void retire_exit(const std::optional<Order>& order);
  // Takes the filled parts of every row into the books and empties the rows.
  void retire_rows(GridModel& g);
  // After the round's exit is booked: the rows retired, no take profit, the next round due.
  void close_round(GridModel& g);
  // The round's books if `closing` (an exit) were the last order: carried in plus entries, less exits.
  Booking round_booking(const std::optional<Order>& closing) const;
  // Tells the observer the fills it has not heard of, with the amounts counted from them.
  void report_partial_fills(const std::vector<Order>& entries);
  // Gives up a carried position the free balance no longer covers.
  void release_carried(const char* why);
  void refresh_holding();
  // Keeps the deepest unrealised loss of the round's position at `price` on the round's row.
  void track_drawdown(double price);
  PairCurrencies currencies() const { return {base_currency, stake_currency}; }
  TakeProfitContext take_profit_context();

  // Take profit
  void _recalculate_profit_order();
  bool _check_take_profit_order(const std::vector<Order>& orders);
  bool book_take_profit(GridModel& g, std::optional<Order> fetched, std::vector<std::string>* canceled_ids);
  // Sends the profit report of a booked round when it is switched on and `result` is above 0; `sold`
  // gives the price, amount and cost of what the round sold.
  void report_profit(const Order& sold, double result, double start_price);
  // Books `exit` (the take profit or the market sale) against the held position; returns the profit.
  double book_exit(const Order& exit);
  bool _check_reload();

  // Risk controls (round_risk.cpp)
  // Looks at the round's position against the stop loss, the trailing take profit and the timeout,
  // and exits at market when one of them says so; returns how the round then ended.
  std::optional<RoundEnd> _check_risk(GridModel& g);
  // Whether the trailing take profit holds back the resting take-profit order.
  bool take_profit_held_back(const GridModel& g);
  // Waits for the cooldown and the start price band before a new round; false when the bot was
  // stopped meanwhile and should end.
  bool wait_start_conditions();
  // After a round: counts a booked one, starts the cooldown, and stops the bot when the stop loss or
  // the round limit says so.
  void after_round(RoundEnd end);
  // Cancels the round's orders and closes what the books hold at market, booking it on cost basis;
  // returns the sale when one was made.
  std::optional<Order> exit_at_market(GridModel& g);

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
  // Records on row `i` what a cancellation of its order told.
  void take_cancel_outcome(GridModel& g, std::size_t i, CancelOutcome& outcome);
  // Writes the ledger row, sends the order, completes the row and reads the order back.
  std::optional<Order> place(OrderRole role, int step, OrderType type, OrderSide side, double amount,
                             double price);
  std::string next_order_tag();
  // True for an order tagged by another bot of this program, or one a forced stop left to the user:
  // never ours to cancel or adopt.
  bool other_bots_order(const Order& order) const;

  // The store the bot's records live in (its settings').
  Store& db() const;
  // Waits on the clock, never under mutex_; throws WorkerStopped when the worker is asked to end.
  void wait(double seconds);
  // The bot's pause; true when an update of its orders ended it early (each update ends one pause).
  bool wait_interval();
  // True at once while news of the bot's orders waits for a pass to act on it; else wait_interval.
  bool pause_unless_news();
  // The pause before an order is cancelled or replaced. While the pair's orders are pushed it only
  // keeps a pause between two take-profit orders, so a fill is answered at once and a filling
  // take-profit order is not replaced more often than the bot pauses.
  void pace_request();
  double interval();
  std::shared_ptr<BotSettingsModel> bot_settings();
  std::shared_ptr<Exchange> adapter() const { return exchange.get(); }
  const std::string& budget_currency() const;

  // Constant after set()
  BotDeps deps_;
  // Why the stored identity cannot be used (a currency code that could steer the log file's path);
  // such a bot keeps no log file and never starts. Empty: a good identity.
  std::string bad_identity_;
  OrderSide _entry_side = OrderSide::buy;
  OrderSide _exit_side = OrderSide::sell;

  // Guarded by mutex_: logs, the live grid's row list (writes; the worker reads without it)
  mutable Mutex mutex_;
  std::vector<std::string> logs_ GUARDED_BY(mutex_);
  std::vector<std::int64_t> log_times_ms_ GUARDED_BY(mutex_);  // one per line of logs_

  // Shared with the GUI thread
  Shared<std::shared_ptr<spdlog::logger>> logger_;

  // This round's books; worker only
  struct RoundBooks {
    RoundModel row;                          // its row in bot_rounds (id 0: none)
    std::shared_ptr<GridModel> grid_record;  // the stored grid whose `remainder` mirrors the carry
    Position carried;                        // brought in from the round before, at its cost
    Position outgoing;                       // what the booking leaves for the next round
    bool booked = false;                     // `outgoing` is final
    bool release_all = false;         // the round ends giving up what it holds (an exit that could not sell)
    std::vector<Order> entry_parts;   // filled parts of entries that left their rows
    std::vector<Order> exit_parts;    // filled parts of exits that were replaced or cancelled
    std::optional<Order> last_exit;   // the exit that closed the round (take profit or market sale)
    std::vector<LedgerOrder> ledger;  // this round's ledger rows
    bool drawdown_unwritten = false;  // the row's drawdown deepened since it was last written
    std::int64_t drawdown_written_ms = 0;
  };
  RoundBooks books_;
  std::vector<std::string> handed_over_ids_;  // orders a forced stop left to the user: never ours again

  // Worker only
  double _last_balance = 0.0;
  std::size_t _last_orders_count = 0;
  EntryFilters _filters;              // holds the per-check candle cache
  std::string _last_filters_pattern;  // which filters were met at the last logged check
  std::stop_token stop_;
  int error_restarts_ = 0;
  RoundEnd round_end_ = RoundEnd::stopped;
  std::vector<std::string> reported_fills_;  // ids of this round's fills told to the observer
  // When the worker last placed a take-profit order: with the orders pushed, the floor of the next
  // replacement.
  std::int64_t last_take_profit_ms_ = std::numeric_limits<std::int64_t>::min() / 2;
  // The order feed's news count of the bot's orders that the last pass acted on, and the count that
  // last ended a pause early: each piece of news ends at most one pause.
  std::uint64_t seen_news_ = 0;
  std::uint64_t woken_news_ = 0;
  bool end_reported_ = false;       // this round's end was told to the observer
  bool last_round_booked_ = false;  // the last round ended by booking its exit
  int passes_since_restart_ = 0;
  bool trailing_limit_due_ = false;  // the trailing take profit fell back to its price: place the order

  // Shared with the GUI thread
  std::atomic<bool> started_anew_{false};  // set by start(); the worker's next new start takes it

  // Guarded by threads_mutex_
  std::mutex threads_mutex_;
  std::jthread worker_;
  std::jthread init_thread_;
  std::atomic<bool> init_running_{false};  // set under threads_mutex_, cleared by the lookup as it ends
};

}  // namespace zenvor
