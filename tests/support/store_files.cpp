#include "store_files.hpp"

#include "repository/sqlite_db.hpp"

namespace zenvor::testing {
namespace {

// The layout of a file written before the filter and initial-limit columns existed.
constexpr const char* kOldLayout = R"sql(
CREATE TABLE bots (id INTEGER NOT NULL PRIMARY KEY, exchange_name VARCHAR(25) NOT NULL,
  trading_mode VARCHAR(7), base_currency VARCHAR(25), stake_currency VARCHAR(25), strategy VARCHAR(5),
  state VARCHAR(13), profit FLOAT, last_activity INTEGER NOT NULL);
CREATE TABLE bot_settings (id INTEGER NOT NULL PRIMARY KEY, bot_id INTEGER REFERENCES bots (id),
  open_orders INTEGER NOT NULL, first_step FLOAT NOT NULL, order_step FLOAT NOT NULL,
  step_plus FLOAT NOT NULL, martingale FLOAT NOT NULL, profit FLOAT NOT NULL, reload FLOAT NOT NULL,
  order_size FLOAT NOT NULL, interval FLOAT NOT NULL, limit_in_percent INTEGER NOT NULL,
  balance_limit_p FLOAT NOT NULL, balance_limit_n FLOAT NOT NULL);
CREATE TABLE grids (id INTEGER NOT NULL PRIMARY KEY, bot_id INTEGER NOT NULL, start_at INTEGER NOT NULL,
  take_profit_order_id VARCHAR NOT NULL, first_step FLOAT NOT NULL, order_step FLOAT NOT NULL,
  step_plus FLOAT NOT NULL, martingale FLOAT NOT NULL, profit FLOAT NOT NULL, order_size FLOAT NOT NULL,
  balance_limit FLOAT NOT NULL, remainder FLOAT NOT NULL, start_balance FLOAT NOT NULL,
  total_cost FLOAT NOT NULL, total_amount FLOAT NOT NULL, start_price FLOAT NOT NULL,
  reload_price FLOAT NOT NULL, error VARCHAR);
CREATE TABLE rows (id INTEGER NOT NULL PRIMARY KEY, grid_id INTEGER REFERENCES grids (id),
  bot_id INTEGER NOT NULL, step INTEGER NOT NULL, price FLOAT NOT NULL, amount FLOAT NOT NULL,
  cost FLOAT NOT NULL, profit_price FLOAT NOT NULL, profit FLOAT NOT NULL, sum_cost FLOAT NOT NULL);
CREATE TABLE orders (internal_id INTEGER NOT NULL PRIMARY KEY, id INTEGER NOT NULL, bot_id INTEGER NOT NULL,
  symbol VARCHAR NOT NULL, type VARCHAR NOT NULL, price FLOAT NOT NULL, amount FLOAT NOT NULL,
  cost FLOAT NOT NULL, side VARCHAR NOT NULL, timestamp INTEGER NOT NULL, status VARCHAR NOT NULL);
CREATE TABLE exchanges (id INTEGER NOT NULL PRIMARY KEY, name VARCHAR NOT NULL, public_key VARCHAR NOT NULL,
  secret_key VARCHAR NOT NULL, password VARCHAR NOT NULL, good_key BOOLEAN NOT NULL);
CREATE TABLE settings (id INTEGER NOT NULL PRIMARY KEY, name VARCHAR NOT NULL, value VARCHAR NOT NULL);
INSERT INTO bots VALUES (7, 'binance', NULL, 'BTC', 'USDT', 'LONG', 'RUNNING', 12.5, 1690000000);
INSERT INTO bot_settings VALUES (3, 7, 4, 0.3, 0.5, 0.7, 25.0, 1.2, 0.8, 2.5, 3.0, 0, 90.0, 250.0);
INSERT INTO grids VALUES (5, 7, 1690000000123, 'tp-1', 0.3, 0.5, 0.7, 25.0, 1.2, 2.5, 250.0, 0.001,
  300.0, 240.0, 0.01, 30000.0, 30150.0, NULL);
INSERT INTO settings VALUES (1, 'full_log', 'True');
)sql";

}  // namespace

void make_old_store_file(const std::filesystem::path& file) {
  db::Connection(file.string()).exec(kOldLayout);
}

}  // namespace zenvor::testing
