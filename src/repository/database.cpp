// Opening trade.db: the address, the tables of a new file and the column migration.
#include <array>
#include <set>
#include <string>

#include <sqlite3.h>

#include "exceptions/exceptions.hpp"
#include "repository/records.hpp"
#include "repository/sqlite_db.hpp"
#include "repository/store.hpp"

namespace zenvor {
namespace {

constexpr std::string_view kFileScheme = "sqlite:///";
constexpr std::string_view kMemory = "sqlite://";

struct TableSql {
  const char* name;
  const char* create;
};

// The layout the program has always written. The migrated columns are left out on purpose:
// the migration adds them, so a new file ends up exactly like an old file that was migrated.
constexpr std::array<TableSql, 7> kTables{{
    {"bots",
     "CREATE TABLE bots (id INTEGER NOT NULL PRIMARY KEY, exchange_name VARCHAR(25) NOT NULL, "
     "trading_mode VARCHAR(7), base_currency VARCHAR(25), stake_currency VARCHAR(25), strategy VARCHAR(5), "
     "state VARCHAR(13), profit FLOAT, last_activity INTEGER NOT NULL)"},
    {"bot_settings",
     "CREATE TABLE bot_settings (id INTEGER NOT NULL PRIMARY KEY, bot_id INTEGER REFERENCES bots (id), "
     "open_orders INTEGER NOT NULL, first_step FLOAT NOT NULL, order_step FLOAT NOT NULL, "
     "step_plus FLOAT NOT NULL, martingale FLOAT NOT NULL, profit FLOAT NOT NULL, reload FLOAT NOT NULL, "
     "order_size FLOAT NOT NULL, interval FLOAT NOT NULL, limit_in_percent INTEGER NOT NULL, "
     "balance_limit_p FLOAT NOT NULL, balance_limit_n FLOAT NOT NULL)"},
    {"grids",
     "CREATE TABLE grids (id INTEGER NOT NULL PRIMARY KEY, bot_id INTEGER NOT NULL, "
     "start_at INTEGER NOT NULL, take_profit_order_id VARCHAR NOT NULL, first_step FLOAT NOT NULL, "
     "order_step FLOAT NOT NULL, step_plus FLOAT NOT NULL, martingale FLOAT NOT NULL, profit FLOAT NOT NULL, "
     "order_size FLOAT NOT NULL, balance_limit FLOAT NOT NULL, remainder FLOAT NOT NULL, "
     "start_balance FLOAT NOT NULL, total_cost FLOAT NOT NULL, total_amount FLOAT NOT NULL, "
     "start_price FLOAT NOT NULL, reload_price FLOAT NOT NULL, error VARCHAR)"},
    {"rows",
     "CREATE TABLE rows (id INTEGER NOT NULL PRIMARY KEY, grid_id INTEGER REFERENCES grids (id), "
     "bot_id INTEGER NOT NULL, step INTEGER NOT NULL, price FLOAT NOT NULL, amount FLOAT NOT NULL, "
     "cost FLOAT NOT NULL, profit_price FLOAT NOT NULL, profit FLOAT NOT NULL, sum_cost FLOAT NOT NULL)"},
    {"orders",
     "CREATE TABLE orders (internal_id INTEGER NOT NULL PRIMARY KEY, id INTEGER NOT NULL, "
     "bot_id INTEGER NOT NULL, symbol VARCHAR NOT NULL, type VARCHAR NOT NULL, price FLOAT NOT NULL, "
     "amount FLOAT NOT NULL, cost FLOAT NOT NULL, side VARCHAR NOT NULL, timestamp INTEGER NOT NULL, "
     "status VARCHAR NOT NULL)"},
    {"exchanges",
     "CREATE TABLE exchanges (id INTEGER NOT NULL PRIMARY KEY, name VARCHAR NOT NULL, "
     "public_key VARCHAR NOT NULL, secret_key VARCHAR NOT NULL, password VARCHAR NOT NULL, "
     "good_key BOOLEAN NOT NULL)"},
    {"settings",
     "CREATE TABLE settings (id INTEGER NOT NULL PRIMARY KEY, name VARCHAR NOT NULL, value VARCHAR NOT "
     "NULL)"},
}};

// Columns added after the first release. Each runs on its own; one that fails (the column exists
// already) is skipped.
constexpr std::array<const char*, 22> kMigration{{
    "ALTER TABLE bot_settings ADD COLUMN filter1 VARCHAR(255)",
    "ALTER TABLE bot_settings ADD COLUMN filter2 VARCHAR(255)",
    "ALTER TABLE bot_settings ADD COLUMN filter3 VARCHAR(255)",
    "ALTER TABLE bot_settings ADD COLUMN filter4 VARCHAR(255)",
    "ALTER TABLE bot_settings ADD COLUMN filter5 VARCHAR(255)",
    "ALTER TABLE bot_settings ADD COLUMN filters_active INTEGER",
    "ALTER TABLE grids ADD COLUMN initial_balance_limit REAL",
    "ALTER TABLE exchanges ADD COLUMN key_version INTEGER",
    "ALTER TABLE bot_settings ADD COLUMN stop_loss REAL",
    "ALTER TABLE bot_settings ADD COLUMN trailing_stop_loss INTEGER",
    "ALTER TABLE bot_settings ADD COLUMN stop_loss_then VARCHAR(8)",
    "ALTER TABLE bot_settings ADD COLUMN trailing_profit REAL",
    "ALTER TABLE bot_settings ADD COLUMN cooldown REAL",
    "ALTER TABLE bot_settings ADD COLUMN max_rounds INTEGER",
    "ALTER TABLE bot_settings ADD COLUMN round_timeout REAL",
    "ALTER TABLE bot_settings ADD COLUMN start_price_min REAL",
    "ALTER TABLE bot_settings ADD COLUMN start_price_max REAL",
    "ALTER TABLE grids ADD COLUMN best_price REAL",
    "ALTER TABLE grids ADD COLUMN trailing_profit_price REAL",
    "ALTER TABLE grids ADD COLUMN position_at INTEGER",
    "ALTER TABLE grids ADD COLUMN cooldown_until INTEGER",
    "ALTER TABLE grids ADD COLUMN booked_rounds INTEGER",
}};

// The bots' books: added to every file, new or old, without touching the tables above.
constexpr std::array<const char*, 5> kBookTables{{
    "CREATE TABLE IF NOT EXISTS bot_rounds (id INTEGER NOT NULL PRIMARY KEY, bot_id INTEGER NOT NULL, "
    "round INTEGER NOT NULL, start_at_ms INTEGER NOT NULL, end_at_ms INTEGER NOT NULL, "
    "end_reason VARCHAR NOT NULL, bought_amount REAL NOT NULL, bought_cost REAL NOT NULL, "
    "sold_amount REAL NOT NULL, sold_proceeds REAL NOT NULL, fee_base REAL NOT NULL, fee_quote REAL NOT "
    "NULL, "
    "profit REAL NOT NULL, carried_amount REAL NOT NULL, carried_cost REAL NOT NULL, "
    "released_amount REAL NOT NULL, released_cost REAL NOT NULL)",
    "CREATE INDEX IF NOT EXISTS bot_rounds_bot ON bot_rounds (bot_id, round)",
    // The history lists a bot's rounds newest first, a page at a time.
    "CREATE INDEX IF NOT EXISTS bot_rounds_start ON bot_rounds (bot_id, start_at_ms)",
    "CREATE TABLE IF NOT EXISTS bot_orders (id INTEGER NOT NULL PRIMARY KEY, bot_id INTEGER NOT NULL, "
    "round_id INTEGER NOT NULL, role VARCHAR NOT NULL, step INTEGER NOT NULL, pair VARCHAR NOT NULL, "
    "side VARCHAR NOT NULL, type VARCHAR NOT NULL, price REAL NOT NULL, amount REAL NOT NULL, "
    "filled REAL NOT NULL, cost REAL NOT NULL, fee_currency VARCHAR, fee_cost REAL NOT NULL, "
    "status VARCHAR NOT NULL, client_order_id VARCHAR NOT NULL, exchange_id VARCHAR NOT NULL, "
    "handed_over INTEGER NOT NULL, created_at_ms INTEGER NOT NULL, updated_at_ms INTEGER NOT NULL)",
    "CREATE INDEX IF NOT EXISTS bot_orders_round ON bot_orders (bot_id, round_id)",
}};

// Columns of the books added after their tables; each is skipped where it exists already.
constexpr std::array<const char*, 1> kBookColumns{{
    "ALTER TABLE bot_rounds ADD COLUMN end_price REAL NOT NULL DEFAULT 0",
}};

void create_missing_tables(db::Connection& c) {
  std::set<std::string> present;
  for (const auto& row : c.query("SELECT name FROM sqlite_master WHERE type = 'table'")) {
    if (const auto* name = std::get_if<std::string>(&row.at(0))) present.insert(*name);
  }
  bool any_missing = false;
  for (const auto& t : kTables) any_missing = any_missing || !present.count(t.name);
  if (!any_missing) return;  // an existing file is not written to
  c.exec("BEGIN IMMEDIATE");
  try {
    for (const auto& t : kTables) {
      if (!present.count(t.name)) c.exec(t.create);
    }
    c.exec("COMMIT");
  } catch (...) {
    c.try_exec("ROLLBACK");
    throw;
  }
}

void create_columns(db::Connection& c) {
  for (const char* sql : kMigration) c.try_exec(sql);
}

void create_book_columns(db::Connection& c) {
  for (const char* sql : kBookColumns) c.try_exec(sql);
}

}  // namespace

std::shared_ptr<Store> init_db(const std::string& db_url, const Clock* clock,
                               std::shared_ptr<Environment> env) {
  if (db_url == kFileScheme) {
    throw OperationalException("Bad db-url " + db_url + ". For in-memory database, please use `sqlite://`.");
  }
  std::string path;
  if (db_url == kMemory) {
    path = ":memory:";
  } else if (db_url.starts_with(kFileScheme)) {
    path = db_url.substr(kFileScheme.size());
  } else {
    throw OperationalException("Given value for db_url: '" + db_url + "' is no valid database URL!");
  }
  auto opened = std::make_shared<Store>();
  Store& store = *opened;
  RecursiveMutexLock lock(store.mutex());
  store.open(path, clock, std::move(env));
  try {
    create_missing_tables(store.connection());
  } catch (const OperationalException& e) {
    store.close();
    throw OperationalException("Cannot prepare the database file '" + path + "': " + e.what());
  }
  create_columns(store.connection());
  // A read-only file still opens (the statements fail and are skipped), as it did before the books.
  for (const char* sql : kBookTables) store.connection().try_exec(sql);
  create_book_columns(store.connection());
  return opened;
}

std::shared_ptr<Store> init_db_copy(const std::string& path) {
  auto opened = std::make_shared<Store>();
  Store& store = *opened;
  RecursiveMutexLock lock(store.mutex());
  store.open(":memory:", nullptr);
  try {
    db::Connection file(path, db::Connection::Mode::read_only);
    sqlite3_backup* copy = sqlite3_backup_init(store.connection().handle(), "main", file.handle(), "main");
    if (!copy) db::throw_error(store.connection().handle());
    const int rc = sqlite3_backup_step(copy, -1);
    sqlite3_backup_finish(copy);
    if (rc != SQLITE_DONE) throw OperationalException(sqlite3_errstr(rc));
    create_missing_tables(store.connection());
  } catch (const OperationalException& e) {
    store.close();
    throw OperationalException("Cannot read the database file '" + path + "': " + e.what());
  }
  create_columns(store.connection());
  create_book_columns(store.connection());
  return opened;
}

void close_db(Store& store) {
  store.close();
}

void skip_db_flushes(Store& store) {
  RecursiveMutexLock lock(store.mutex());
  store.connection().exec("PRAGMA synchronous=OFF");
}

}  // namespace zenvor
