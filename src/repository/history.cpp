#include "repository/history.hpp"

#include <functional>
#include <utility>

#include "common/thread_annotations.hpp"
#include "exceptions/exceptions.hpp"
#include "repository/sqlite_db.hpp"
#include "repository/store.hpp"

namespace zenvor {

using Rows = std::vector<std::vector<DbValue>>;

struct History::Source {
  virtual ~Source() = default;
  virtual Rows query(const std::string& sql, const std::vector<DbValue>& args) = 0;
};

namespace {

class StoreSource final : public History::Source {
 public:
  explicit StoreSource(std::shared_ptr<Store> store) : store_(std::move(store)) {}

  Rows query(const std::string& sql, const std::vector<DbValue>& args) override {
    if (!store_) throw OperationalException("The database is not open");
    // The window reads here: its unsaved edits stay unsaved.
    return store_->read(sql, args);
  }

 private:
  const std::shared_ptr<Store> store_;
};

class FileSource final : public History::Source {
 public:
  explicit FileSource(const std::string& path) {
    try {
      connection_ = std::make_unique<db::Connection>(path, db::Connection::Mode::read_only);
      connection_->exec("PRAGMA query_only = 1");
      // A file that is not a database fails here rather than at the first page.
      connection_->query("SELECT count(*) FROM sqlite_master");
    } catch (const OperationalException& e) {
      throw OperationalException("Cannot open the database file '" + path + "': " + e.what());
    }
  }

  Rows query(const std::string& sql, const std::vector<DbValue>& args) override {
    MutexLock lock(mutex_);
    return connection_->query(sql, args);
  }

 private:
  Mutex mutex_;
  std::unique_ptr<db::Connection> connection_ PT_GUARDED_BY(mutex_);
};

bool has_table(History::Source& source, const char* name) {
  return !source.query("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?", {std::string(name)})
              .empty();
}

bool has_column(History::Source& source, const char* table, const char* column) {
  // pragma_table_info takes the table as a bound value, so no name is spliced into the statement.
  return !source
              .query("SELECT 1 FROM pragma_table_info(?) WHERE name = ?",
                     {std::string(table), std::string(column)})
              .empty();
}

// " WHERE ..." of a filter, with its values appended to `args`.
std::string where(const HistoryFilter& f, std::vector<DbValue>& args) {
  std::vector<std::string> terms;
  if (f.bot_id) {
    terms.emplace_back("bot_id = ?");
    args.emplace_back(*f.bot_id);
  }
  if (f.since_ms) {
    terms.emplace_back("(end_at_ms = 0 OR end_at_ms >= ?)");
    args.emplace_back(*f.since_ms);
  }
  if (f.until_ms) {
    terms.emplace_back("(CASE WHEN end_at_ms = 0 THEN start_at_ms ELSE end_at_ms END) < ?");
    args.emplace_back(*f.until_ms);
  }
  std::string out;
  for (const auto& t : terms) out += (out.empty() ? " WHERE " : " AND ") + t;
  return out;
}

}  // namespace

History History::open_file(const std::string& path) {
  return History(std::make_shared<FileSource>(path));
}

History History::of_store(std::shared_ptr<Store> store) {
  return History(std::make_shared<StoreSource>(std::move(store)));
}

bool History::has_ledger() const {
  return has_table(*source_, "bot_rounds");
}

std::vector<HistoryBot> History::bots() const {
  std::vector<HistoryBot> out;
  if (!has_table(*source_, "bots")) return out;
  for (const auto& row : source_->query(
           "SELECT id, exchange_name, base_currency, stake_currency, strategy, trading_mode, state, profit "
           "FROM bots ORDER BY id",
           {})) {
    RowReader r(row);
    HistoryBot b;
    b.id = r.integer();
    b.exchange_name = r.text();
    b.base_currency = r.text();
    b.stake_currency = r.text();
    b.strategy = r.text();
    b.trading_mode = r.text();
    b.state = r.text();
    b.profit = r.real();
    out.push_back(std::move(b));
  }
  return out;
}

std::int64_t History::count_rounds(const HistoryFilter& filter) const {
  if (!has_ledger()) return 0;
  std::vector<DbValue> args;
  const auto rows = source_->query("SELECT count(*) FROM bot_rounds" + where(filter, args), args);
  return rows.empty() ? 0 : RowReader(rows.front()).integer();
}

std::vector<HistoryRound> History::rounds(const HistoryFilter& filter, std::int64_t limit,
                                          std::int64_t offset) const {
  std::vector<HistoryRound> out;
  if (!has_ledger()) return out;
  std::string columns = RoundModel::kColumns;
  if (!has_column(*source_, "bot_rounds", "end_price")) {
    // A file written before the end price was kept, opened without being migrated.
    columns = columns.substr(0, columns.rfind("end_price")) + "0.0";
  }
  const std::string levels = has_table(*source_, "bot_orders")
                                 ? "(SELECT count(DISTINCT o.step) FROM bot_orders o WHERE o.bot_id = "
                                   "bot_rounds.bot_id AND o.round_id = bot_rounds.id AND o.role = 'entry' "
                                   "AND o.filled > 0)"
                                 : "0";
  std::vector<DbValue> args;
  std::string sql = "SELECT " + columns + ", " + levels + " FROM bot_rounds" + where(filter, args) +
                    " ORDER BY start_at_ms DESC, id DESC LIMIT ? OFFSET ?";
  args.emplace_back(limit < 0 ? std::int64_t{-1} : limit);
  args.emplace_back(offset < 0 ? std::int64_t{0} : offset);
  const auto rows = source_->query(sql, args);
  out.reserve(rows.size());
  for (const auto& row : rows) {
    HistoryRound h;
    h.round = RoundModel::from_row(row);
    h.levels_filled = static_cast<int>(RowReader(row, row.size() - 1).integer());
    out.push_back(std::move(h));
  }
  return out;
}

std::vector<LedgerOrder> History::orders_of_round(std::int64_t round_id) const {
  std::vector<LedgerOrder> out;
  if (!has_table(*source_, "bot_orders")) return out;
  for (const auto& row : source_->query(
           std::string("SELECT ") + LedgerOrder::kColumns + " FROM bot_orders WHERE round_id = ? ORDER BY id",
           {round_id})) {
    out.push_back(LedgerOrder::from_row(row));
  }
  return out;
}

}  // namespace zenvor
