#include "exchange/sim/sim_store.hpp"

#include <stdexcept>

#include <sqlite3.h>

namespace zenvor {
namespace {

constexpr const char* kSchema = R"sql(
CREATE TABLE IF NOT EXISTS sim_wallet (currency TEXT PRIMARY KEY, free REAL NOT NULL, used REAL NOT NULL);
CREATE TABLE IF NOT EXISTS sim_settled (pair TEXT PRIMARY KEY, time_ms INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS sim_counters (name TEXT PRIMARY KEY, value INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS sim_prices (pair TEXT PRIMARY KEY, time_ms INTEGER NOT NULL, price REAL NOT NULL);
CREATE TABLE IF NOT EXISTS sim_orders (
  id INTEGER PRIMARY KEY, client_order_id TEXT NOT NULL, symbol TEXT NOT NULL, type TEXT NOT NULL,
  side TEXT NOT NULL, status TEXT NOT NULL, price REAL NOT NULL, amount REAL NOT NULL, filled REAL NOT NULL,
  cost REAL NOT NULL, fee_currency TEXT, fee_cost REAL, timestamp_ms INTEGER NOT NULL,
  reserve_currency TEXT NOT NULL, reserve REAL NOT NULL, matched_ms INTEGER NOT NULL DEFAULT 0);
)sql";

std::string text(sqlite3_stmt* st, int col) {
  const auto* p = sqlite3_column_text(st, col);
  return p ? reinterpret_cast<const char*>(p) : "";
}

void bind_text(sqlite3_stmt* st, int i, const std::string& v) {
  sqlite3_bind_text(st, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
}

}  // namespace

SimStore::SimStore(const std::filesystem::path& path) : path_(path) {
  if (path.filename() == "trade.db") {
    throw std::runtime_error("the simulated exchange keeps its state in a file of its own, not in " +
                             path.string());
  }
  if (sqlite3_open_v2(path.string().c_str(), &db_,
                      SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                      nullptr) != SQLITE_OK) {
    const std::string why = db_ ? sqlite3_errmsg(db_) : "out of memory";
    sqlite3_close(db_);
    db_ = nullptr;
    throw std::runtime_error("cannot open the simulated exchange's file " + path.string() + ": " + why);
  }
  // Another connection to the file (a program on its way out) holds its lock for moments only.
  sqlite3_busy_timeout(db_, 5000);
  try {
    exec("PRAGMA journal_mode=WAL");
    exec("PRAGMA synchronous=NORMAL");
    exec(kSchema);
    // Files written before orders filled in parts have no matching mark: their orders fill from
    // their placement, as they did.
    if (!has_column("sim_orders", "matched_ms"))
      exec("ALTER TABLE sim_orders ADD COLUMN matched_ms INTEGER NOT NULL DEFAULT 0");
    wallet_ = prepare("INSERT OR REPLACE INTO sim_wallet (currency, free, used) VALUES (?, ?, ?)");
    settled_ = prepare("INSERT OR REPLACE INTO sim_settled (pair, time_ms) VALUES (?, ?)");
    counter_ = prepare("INSERT OR REPLACE INTO sim_counters (name, value) VALUES (?, ?)");
    price_ = prepare("INSERT OR REPLACE INTO sim_prices (pair, time_ms, price) VALUES (?, ?, ?)");
    order_ = prepare(
        "INSERT OR REPLACE INTO sim_orders (id, client_order_id, symbol, type, side, status, price, amount, "
        "filled, cost, fee_currency, fee_cost, timestamp_ms, reserve_currency, reserve, matched_ms) "
        "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
  } catch (...) {
    for (auto* st : {wallet_, settled_, counter_, order_, price_}) sqlite3_finalize(st);
    sqlite3_close(db_);
    throw;
  }
}

SimStore::~SimStore() {
  for (auto* st : {wallet_, settled_, counter_, order_, price_}) sqlite3_finalize(st);
  sqlite3_close(db_);
}

void SimStore::fail(const std::string& what) const {
  throw std::runtime_error("simulated exchange file " + path_.string() + ": " + what + ": " +
                           sqlite3_errmsg(db_));
}

void SimStore::exec(const char* sql) {
  char* error = nullptr;
  if (sqlite3_exec(db_, sql, nullptr, nullptr, &error) != SQLITE_OK) {
    const std::string why = error ? error : "unknown error";
    sqlite3_free(error);
    throw std::runtime_error("simulated exchange file " + path_.string() + ": " + why);
  }
}

bool SimStore::has_column(const char* table, const char* column) {
  sqlite3_stmt* st = prepare((std::string("PRAGMA table_info(") + table + ")").c_str());
  bool found = false;
  while (sqlite3_step(st) == SQLITE_ROW) found = found || text(st, 1) == column;
  sqlite3_finalize(st);
  return found;
}

sqlite3_stmt* SimStore::prepare(const char* sql) {
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(db_, sql, -1, &st, nullptr) != SQLITE_OK) fail("prepare");
  return st;
}

SimStore::Loaded SimStore::load() {
  Loaded out;
  auto each = [&](const char* sql, auto&& row) {
    sqlite3_stmt* st = prepare(sql);
    int rc;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
      out.any = true;
      row(st);
    }
    sqlite3_finalize(st);
    if (rc != SQLITE_DONE) fail("read");
  };
  each("SELECT currency, free, used FROM sim_wallet", [&](sqlite3_stmt* st) {
    out.wallet[text(st, 0)] = {sqlite3_column_double(st, 1), sqlite3_column_double(st, 2)};
  });
  each("SELECT pair, time_ms FROM sim_settled",
       [&](sqlite3_stmt* st) { out.settled[text(st, 0)] = sqlite3_column_int64(st, 1); });
  each("SELECT name, value FROM sim_counters",
       [&](sqlite3_stmt* st) { out.counters[text(st, 0)] = sqlite3_column_int64(st, 1); });
  each("SELECT pair, time_ms, price FROM sim_prices", [&](sqlite3_stmt* st) {
    out.last_prices[text(st, 0)] = {sqlite3_column_int64(st, 1), sqlite3_column_double(st, 2)};
  });
  each(
      "SELECT id, client_order_id, symbol, type, side, status, price, amount, filled, cost, fee_currency, "
      "fee_cost, timestamp_ms, reserve_currency, reserve, matched_ms FROM sim_orders ORDER BY id",
      [&](sqlite3_stmt* st) {
        OrderRow r;
        r.order.id = std::to_string(sqlite3_column_int64(st, 0));
        r.order.client_order_id = text(st, 1);
        r.order.symbol = text(st, 2);
        r.order.set_type(text(st, 3));
        r.order.set_side(text(st, 4));
        const auto status = order_status_from_name(text(st, 5));
        if (!status) {
          throw std::runtime_error("simulated exchange file " + path_.string() + ": order " + r.order.id +
                                   " has an unknown status '" + text(st, 5) + "'");
        }
        r.order.status = *status;
        r.order.price = sqlite3_column_double(st, 6);
        r.order.amount = sqlite3_column_double(st, 7);
        r.order.filled = sqlite3_column_double(st, 8);
        r.order.cost = sqlite3_column_double(st, 9);
        if (sqlite3_column_type(st, 10) != SQLITE_NULL)
          r.order.fee = Fee{text(st, 10), sqlite3_column_double(st, 11)};
        r.order.timestamp_ms = sqlite3_column_int64(st, 12);
        r.reserve_currency = text(st, 13);
        r.reserve = sqlite3_column_double(st, 14);
        r.matched_ms = sqlite3_column_int64(st, 15);
        out.orders.push_back(std::move(r));
      });
  return out;
}

namespace {
void run(sqlite3_stmt* st) {
  const int rc = sqlite3_step(st);
  sqlite3_reset(st);
  sqlite3_clear_bindings(st);
  if (rc != SQLITE_DONE)
    throw std::runtime_error(std::string("simulated exchange file: write failed: ") + sqlite3_errstr(rc));
}
}  // namespace

void SimStore::save_wallet(const std::string& currency, double free, double used) {
  bind_text(wallet_, 1, currency);
  sqlite3_bind_double(wallet_, 2, free);
  sqlite3_bind_double(wallet_, 3, used);
  run(wallet_);
}

void SimStore::save_order(const Order& o, const std::string& reserve_currency, double reserve,
                          std::int64_t matched_ms) {
  sqlite3_bind_int64(order_, 1, std::stoll(o.id));
  bind_text(order_, 2, o.client_order_id);
  bind_text(order_, 3, o.symbol);
  bind_text(order_, 4, std::string(o.type_name()));
  bind_text(order_, 5, std::string(o.side_name()));
  bind_text(order_, 6, std::string(to_name(o.status)));
  sqlite3_bind_double(order_, 7, o.price);
  sqlite3_bind_double(order_, 8, o.amount);
  sqlite3_bind_double(order_, 9, o.filled);
  sqlite3_bind_double(order_, 10, o.cost);
  if (o.fee) {
    bind_text(order_, 11, o.fee->currency);
    sqlite3_bind_double(order_, 12, o.fee->cost);
  } else {
    sqlite3_bind_null(order_, 11);
    sqlite3_bind_null(order_, 12);
  }
  sqlite3_bind_int64(order_, 13, o.timestamp_ms);
  bind_text(order_, 14, reserve_currency);
  sqlite3_bind_double(order_, 15, reserve);
  sqlite3_bind_int64(order_, 16, matched_ms);
  run(order_);
}

void SimStore::save_settled(const std::string& pair, std::int64_t time_ms) {
  bind_text(settled_, 1, pair);
  sqlite3_bind_int64(settled_, 2, time_ms);
  run(settled_);
}

void SimStore::save_counter(const std::string& name, std::int64_t value) {
  bind_text(counter_, 1, name);
  sqlite3_bind_int64(counter_, 2, value);
  run(counter_);
}

void SimStore::save_last_price(const std::string& pair, std::int64_t time_ms, double price) {
  bind_text(price_, 1, pair);
  sqlite3_bind_int64(price_, 2, time_ms);
  sqlite3_bind_double(price_, 3, price);
  run(price_);
}

}  // namespace zenvor
