// The records of trade.db: one type per table, each with its static operations, which take the store
// they work on. Records are changed in memory and written by `Record::commit` of their store; a record
// remembers the store it was loaded from or added to. Every operation is safe from any
// thread: the store has one connection and a commit from one thread never interleaves with another's.
// Record fields that another thread may read while one thread writes them are Shared<> values.
// A commit writes the changed Shared<> fields of every live record, whichever thread changed them;
// plain fields are written by commits of the thread that loaded or added the record.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "common/order.hpp"
#include "common/shared_value.hpp"
#include "enums/enums.hpp"
#include "repository/columns.hpp"

namespace zenvor {

class Clock;
class Environment;
class Store;

// Opens a store: "sqlite://" (in memory) or "sqlite:///PATH". Creates the tables of a new or
// empty file, then adds the migrated columns. Throws OperationalException on a bad address or a file
// that cannot be opened as a SQLite database (which is left untouched). `clock` gives the times that
// update_state and update_profit store (null: the system clock); it must outlive the store. `env`
// takes the store's printed diagnostics (null: the standard environment).
[[nodiscard]] std::shared_ptr<Store> init_db(const std::string& db_url, const Clock* clock = nullptr,
                                             std::shared_ptr<Environment> env = nullptr);
// Opens an in-memory copy of the store file at `path`, which is only read (a listing must not migrate
// or lock a file the program may be using). Throws OperationalException naming the file.
[[nodiscard]] std::shared_ptr<Store> init_db_copy(const std::string& path);
// Closes the store as a crash would leave it: changes not yet committed are dropped, and its records
// are no longer written. A later init_db opens the file again as a new store.
void close_db(Store& store);
// For a store that only a replay writes: commits are no longer flushed to the disk, since the
// crashes a replay plays are the program's and never the machine's. Until the store is closed.
void skip_db_flushes(Store& store);

// Base of every stored record. A record belongs to the store's unit of work once it was loaded or
// added; `commit` writes every such record whose values changed since they were last written, and
// inserts added ones (which then carry their id). Only the changed columns are written, so a write by
// id (update_state) survives a later commit of a record that did not change that field. Queries write
// the pending changes first and so see them; a commit keeps every record's values in memory. A record
// that cannot be written stays pending and `commit` throws its error, while the other records are
// written; queries and the static operations do not fail for another record's error. Added records
// are kept alive until they are inserted.
class Record : public std::enable_shared_from_this<Record> {
 public:
  virtual ~Record() = default;

  Shared<std::int64_t> id{0};  // 0 until inserted

  // Adds a newly constructed record to the store's unit of work; it is inserted at the next commit.
  static void add(Store& store, const std::shared_ptr<Record>& record);
  // Writes all pending changes of the store in one transaction.
  static void commit(Store& store);
  // Takes the record out of its store's unit of work: no later commit writes it (the records of a
  // deleted bot). Nothing when it belongs to no store.
  static void forget(Record& record);
  // The store the record was loaded from or added to; null when none (or that store is gone).
  std::shared_ptr<Store> store() const { return store_.get().lock(); }

 protected:
  Record() = default;
  Record(const Record& other) : std::enable_shared_from_this<Record>(), id(other.id) {}
  Record& operator=(const Record& other) {
    id = other.id;
    return *this;
  }

 private:
  friend class Store;

  // The record's table, and its column values in the layout's order. Without `with_plain` the plain
  // (non-Shared) fields are not read and their values are left null.
  virtual const TableLayout& layout_() const = 0;
  virtual std::vector<DbValue> values_(bool with_plain) const = 0;
  virtual void load_(RowReader& row) = 0;

  // Guarded by the store's mutex; not copied with the record.
  std::uint64_t generation_ = 0;        // the store session tracking this record; 0: not tracked
  bool stored_ = false;                 // has a row (loaded or inserted)
  std::thread::id owner_;               // the thread that loaded or added it
  std::vector<DbValue> written_;        // values last loaded or written
  Shared<std::weak_ptr<Store>> store_;  // set with generation_; read from any thread
};

class BotSettingsModel;

// Table `bots`. The engine's Bot extends it in place.
class BotModel : public Record {
 public:
  BotModel() = default;

  // Constant once the bot exists
  std::string exchange_name;
  std::optional<TradingMode> trading_mode;
  std::string base_currency;
  std::string stake_currency;
  std::optional<Strategies> strategy;
  // Shared between the worker and the GUI
  Shared<State> state{State::STOPPED};
  Shared<double> profit{0.0};
  Shared<std::int64_t> last_activity{0};  // Unix seconds

  const std::string& get_exchange_name() const { return exchange_name; }
  // The bot's settings row, loaded on first use; null when the bot has none (asked again next time).
  std::shared_ptr<BotSettingsModel> settings();
  // Sets the relation in memory only: the record is not added to the store by this.
  void set_settings(std::shared_ptr<BotSettingsModel> s);

  // Builds the object a loaded row is read into, so that the engine's Bot is loaded in place.
  using Factory = std::function<std::shared_ptr<BotModel>()>;
  static std::shared_ptr<BotModel> get(Store& store, std::int64_t bot_id, const Factory& make = nullptr);
  static std::vector<std::shared_ptr<BotModel>> get_all(Store& store,
                                                        const Factory& make = nullptr);  // newest first
  static std::int64_t count(Store& store, const std::string& base, const std::string& stake,
                            const std::string& strategy, const std::string& exchange_name);
  static void updated(Store& store, std::int64_t bot_id, std::int64_t last_activity);
  static void update_state(Store& store, std::int64_t bot_id, const std::string& state);  // never throws
  static void update_profit(Store& store, std::int64_t bot_id, double profit);
  static void delete_(Store& store, std::int64_t bot_id);
  // Inserts a new bot and its settings row in one transaction, and both join the unit of work as
  // stored. False, and nothing written, when a bot of the same pair, strategy and exchange is stored,
  // unless `unique` is false (replays and test fixtures may run such twins).
  static bool create(Store& store, const std::shared_ptr<BotModel>& bot,
                     const std::shared_ptr<BotSettingsModel>& settings, bool unique = true);
  // Deletes the bot with its settings, grid, order rows and books in one transaction.
  static void delete_with_rows(Store& store, std::int64_t bot_id);

 private:
  const TableLayout& layout_() const override;
  std::vector<DbValue> values_(bool with_plain) const override;
  void load_(RowReader& row) override;

  // Guarded by settings_mutex_
  std::mutex settings_mutex_;
  std::shared_ptr<BotSettingsModel> settings_;
  bool settings_loaded_ = false;
};

// Table `bot_settings`: the settings of one bot, edited by the window and read by the worker.
class BotSettingsModel : public Record {
 public:
  BotSettingsModel() = default;

  Shared<std::optional<std::int64_t>> bot_id;
  Shared<int> open_orders{2};
  Shared<double> first_step{0.1};
  Shared<double> order_step{0.2};
  Shared<double> step_plus{0.4};
  Shared<double> martingale{18.0};
  Shared<double> profit{0.5};
  Shared<double> reload{0.5};
  Shared<double> order_size{3.4};
  Shared<double> interval{2.0};
  Shared<int> limit_in_percent{1};
  Shared<double> balance_limit_p{100.0};
  Shared<double> balance_limit_n{0.0};
  Shared<std::optional<std::string>> filter1;
  Shared<std::optional<std::string>> filter2;
  Shared<std::optional<std::string>> filter3;
  Shared<std::optional<std::string>> filter4;
  Shared<std::optional<std::string>> filter5;
  Shared<bool> filters_active{false};  // a stored null reads as false
  // Risk controls; 0 (a stored null) is off.
  Shared<double> stop_loss{0.0};               // % beyond the round's average entry price
  Shared<bool> trailing_stop_loss{false};      // the trigger follows the best price since the first fill
  Shared<std::string> stop_loss_then{"stop"};  // after a stop loss: "stop" or "continue"
  Shared<double> trailing_profit{0.0};         // % the price may fall back from its best past the take profit
  Shared<double> cooldown{0.0};                // seconds between the end of a round and the next start
  Shared<int> max_rounds{0};                   // booked rounds since the bot was started anew
  Shared<double> round_timeout{0.0};           // hours a round may hold a position
  Shared<double> start_price_min{0.0};         // a new round starts only inside this band
  Shared<double> start_price_max{0.0};

  // Whether a stop loss starts a new round rather than stopping the bot.
  bool continue_after_stop_loss() const { return stop_loss_then.get() == "continue"; }

  // True when one of the five filters holds exactly four "|".
  bool has_filters() const;
  std::vector<std::optional<std::string>> filters() const;  // filter1..filter5

  // Writes `settings` alone (inserting it when it has no row yet) and the bot's last activity in one
  // transaction.
  static void save(Store& store, const std::shared_ptr<BotSettingsModel>& settings,
                   std::int64_t last_activity);
  static void delete_(Store& store, std::int64_t bot_id);

 private:
  const TableLayout& layout_() const override;
  std::vector<DbValue> values_(bool with_plain) const override;
  void load_(RowReader& row) override;
};

// An in-memory level of a grid; never stored.
struct RowModel {
  int step = 0;
  double price = 0.0;
  double amount = 0.0;
  double cost = 0.0;
  double sum_cost = 0.0;
  double profit = 0.0;
  double profit_price = 0.0;
  std::optional<Order> order;
  bool new_order = false;
  bool order_from_bot = true;
};

// Table `grids`: the round state of one bot. Scalars are Shared<>; the row list is guarded by the
// owning bot's mutex.
class GridModel : public Record {
 public:
  GridModel() = default;
  GridModel(const GridModel&) = default;
  GridModel& operator=(const GridModel&) = default;

  Shared<std::int64_t> bot_id{0};
  Shared<std::int64_t> start_at{0};  // Unix ms; 0: no round under way
  Shared<std::string> take_profit_order_id{""};
  Shared<double> first_step{0.02};
  Shared<double> order_step{0.8};
  Shared<double> step_plus{1.3};
  Shared<double> martingale{20.0};
  Shared<double> profit{0.5};
  Shared<double> order_size{5.2};
  Shared<double> balance_limit{0.0};
  Shared<double> initial_balance_limit{0.0};  // a stored null reads as 0.0: no limit recorded
  Shared<double> remainder{0.0};
  Shared<double> start_balance{0.0};
  Shared<double> total_cost{0.0};
  Shared<double> total_amount{0.0};
  Shared<double> start_price{0.0};
  Shared<double> reload_price{0.0};
  Shared<std::optional<std::string>> error;
  // The risk controls' state, kept across restarts; 0 is none.
  Shared<double> best_price{0.0};             // best price since the round's first fill
  Shared<double> trailing_profit_price{0.0};  // best price since the take-profit price was reached
  Shared<std::int64_t> position_at{0};        // Unix ms the round first held a position
  Shared<std::int64_t> cooldown_until{0};     // Unix ms before which no new round starts
  Shared<std::int64_t> booked_rounds{0};      // rounds booked since the bot was started anew

  // In memory only
  Shared<double> reload{0.0};
  Shared<std::optional<Order>> take_profit_order;
  Shared<double> take_profit_price{0.0};
  Shared<double> take_profit_amount{0.0};
  Shared<double> current_total_cost{0.0};
  Shared<double> current_total_amount{0.0};
  Shared<bool> updated{true};
  Shared<double> in_orders{0.0};
  std::vector<RowModel> rows;

  // Copies first_step, order_step, step_plus, martingale, order_size, profit and bot_id.
  void copy_settings(const BotSettingsModel& settings);
  // The bot's stored grid, or a new one with the settings copied in (added and committed).
  static std::shared_ptr<GridModel> get_or_create(Store& store, const BotSettingsModel& settings);
  static void delete_(Store& store, std::int64_t bot_id);

 private:
  const TableLayout& layout_() const override;
  std::vector<DbValue> values_(bool with_plain) const override;
  void load_(RowReader& row) override;
};

// Table `orders`: never read or written, only cleared with its bot.
struct OrderModel {
  static void delete_(Store& store, std::int64_t bot_id);
};

// Table `exchanges`: one row per available exchange; secrets stored encrypted.
class ExchangeModel : public Record {
 public:
  ExchangeModel() = default;

  std::string name;
  std::string public_key;
  std::string secret_key;
  std::string password;
  bool good_key = false;
  // The API key's version where the exchange has versions (KuCoin); null in rows stored before it
  // was kept.
  std::optional<std::int64_t> key_version;

  static std::vector<std::shared_ptr<ExchangeModel>> get_keys(Store& store);  // in id order
  static std::shared_ptr<ExchangeModel> get_key(Store& store, const std::string& name);
  static void update_status(Store& store, const std::string& name, bool good_key);
  static void delete_(Store& store, const std::vector<std::int64_t>& ids);

 private:
  const TableLayout& layout_() const override;
  std::vector<DbValue> values_(bool with_plain) const override;
  void load_(RowReader& row) override;
};

// Table `settings`: name/value texts.
class SettingsModel : public Record {
 public:
  SettingsModel() = default;

  std::string name;
  std::string value;

  static std::vector<std::shared_ptr<SettingsModel>> get_settings(Store& store);
  static void save(Store& store, const std::string& name, const std::string& value);

 private:
  const TableLayout& layout_() const override;
  std::vector<DbValue> values_(bool with_plain) const override;
  void load_(RowReader& row) override;
};

}  // namespace zenvor
