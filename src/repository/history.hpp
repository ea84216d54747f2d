// What the bots did, read back from trade.db: the bots, their rounds newest first and the orders of a
// round, as plain rows. Reads either the program's open store or a file opened for reading only, which
// is never written, migrated or given a table (a store from before the books reads as no history).
// Safe from any thread; copies share one connection.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "repository/ledger_order.hpp"
#include "repository/round_model.hpp"

namespace zenvor {

struct HistoryBot {
  std::int64_t id = 0;
  std::string exchange_name;
  std::string base_currency;
  std::string stake_currency;
  std::string strategy;      // "LONG" or "SHORT"; empty when unset
  std::string trading_mode;  // empty when unset
  std::string state;
  double profit = 0.0;
};

struct HistoryRound {
  RoundModel round;
  int levels_filled = 0;  // grid levels whose entry order filled, wholly or in part
};

// Which rounds to read. A round falls into a period by when it ended; a round still running falls
// into every period that ends after its start.
struct HistoryFilter {
  std::optional<std::int64_t> bot_id;
  std::optional<std::int64_t> since_ms;  // inclusive
  std::optional<std::int64_t> until_ms;  // exclusive
};

class History {
 public:
  // Opens the file at `path` for reading only. Throws OperationalException naming the file when it is
  // missing or not a SQLite database.
  static History open_file(const std::string& path);
  // Reads `store`, which the reader keeps open.
  static History of_store(std::shared_ptr<Store> store);

  // Whether the store holds the books (an older store has no round table).
  bool has_ledger() const;
  // Every bot of the store, by id; empty when the store has no bots table.
  std::vector<HistoryBot> bots() const;
  std::int64_t count_rounds(const HistoryFilter& filter = {}) const;
  // Newest first (by start, then by id); `limit` < 0 reads all from `offset` on.
  std::vector<HistoryRound> rounds(const HistoryFilter& filter = {}, std::int64_t limit = -1,
                                   std::int64_t offset = 0) const;
  // The orders of one round, oldest first.
  std::vector<LedgerOrder> orders_of_round(std::int64_t round_id) const;

  struct Source;

 private:
  explicit History(std::shared_ptr<Source> source) : source_(std::move(source)) {}

  // Constant after construction
  std::shared_ptr<Source> source_;
};

}  // namespace zenvor
