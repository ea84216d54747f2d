// The simulated exchange's own SQLite file: wallet, orders, matching position, counters and the last
// price of live-fed pairs, so a
// restarted program finds its orders where it left them. Never trade.db. Not thread-safe: the
// simulated exchange calls it under its own mutex.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "exchange/client/records.hpp"

struct sqlite3;
struct sqlite3_stmt;

namespace zenvor {

class SimStore {
 public:
  struct OrderRow {
    Order order;
    std::string reserve_currency;
    double reserve = 0.0;
    std::int64_t matched_ms = 0;  // filled in parts for the path up to here
  };
  struct Loaded {
    bool any = false;                                         // false for a new file
    std::map<std::string, std::pair<double, double>> wallet;  // currency -> free, used
    std::map<std::string, std::int64_t> settled;              // pair -> matched up to (ms)
    std::map<std::string, std::int64_t> counters;
    std::map<std::string, std::pair<std::int64_t, double>> last_prices;  // pair -> time (ms), price
    std::vector<OrderRow> orders;                                        // in id order
  };

  // Throws std::runtime_error naming the file when it cannot be opened or is named trade.db.
  explicit SimStore(const std::filesystem::path& path);
  ~SimStore();
  SimStore(const SimStore&) = delete;
  SimStore& operator=(const SimStore&) = delete;

  Loaded load();
  void save_wallet(const std::string& currency, double free, double used);
  void save_order(const Order& order, const std::string& reserve_currency, double reserve,
                  std::int64_t matched_ms);
  void save_settled(const std::string& pair, std::int64_t time_ms);
  void save_counter(const std::string& name, std::int64_t value);
  void save_last_price(const std::string& pair, std::int64_t time_ms, double price);

 private:
  sqlite3_stmt* prepare(const char* sql);
  void exec(const char* sql);
  bool has_column(const char* table, const char* column);
  [[noreturn]] void fail(const std::string& what) const;

  std::filesystem::path path_;
  sqlite3* db_ = nullptr;
  sqlite3_stmt* wallet_ = nullptr;
  sqlite3_stmt* order_ = nullptr;
  sqlite3_stmt* settled_ = nullptr;
  sqlite3_stmt* counter_ = nullptr;
  sqlite3_stmt* price_ = nullptr;
};

}  // namespace zenvor
