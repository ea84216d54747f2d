// One connection to trade.db and the unit of work over every record loaded or added to it. The
// program makes one (init_db), and so does each replay run; the record files use it through what
// they are given. Safe from any thread: every use of the connection, and every read or write of its
// records' bookkeeping, happens under the store's (recursive) mutex, so two threads' transactions
// never interleave.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "common/environment.hpp"
#include "common/thread_annotations.hpp"
#include "exceptions/exceptions.hpp"
#include "repository/columns.hpp"
#include "repository/records.hpp"
#include "repository/sqlite_db.hpp"

namespace zenvor {

class Store : public std::enable_shared_from_this<Store> {
 public:
  Store() = default;
  Store(const Store&) = delete;
  Store& operator=(const Store&) = delete;

  // Opens `path` (":memory:" for a private in-memory database), closing what this store had open.
  // Throws OperationalException naming the file when it cannot be opened or is not a database.
  void open(const std::string& path, const Clock* clock, std::shared_ptr<Environment> env = nullptr);
  void close();
  std::int64_t now_s() const;
  // Prints a diagnostic line for the user (in the environment the store was opened with).
  void print(const std::string& text);

  // The mutex that serialises the store; operations that must not be split (find, then create)
  // hold it across their steps.
  RecursiveMutex& mutex() RETURN_CAPABILITY(mutex_) { return mutex_; }

  // Whose failures a write reports: every record's (a commit), or only those of `statements` and of
  // one given record (the static operations, which must not fail for another thread's record).
  enum class Report { all, own };

  // One transaction: the pending changes, then `statements` (may be empty), then COMMIT. A record
  // that cannot be written stays pending while the others are committed, and its error is thrown
  // afterwards as `report` says; when `statements` or the transaction fail, everything is rolled back
  // and stays pending.
  void write(const std::function<void(db::Connection&)>& statements = nullptr, Report report = Report::all,
             const Record* own = nullptr);
  // Writes the pending changes, then runs a query and returns its rows. A change that cannot be
  // written does not stop the query; it stays pending and the next commit reports it.
  std::vector<std::vector<DbValue>> query(const std::string& sql, const std::vector<DbValue>& args = {});
  // Runs a query on what is stored, leaving the pending changes pending: for the tables that every
  // operation writes at once (the books), read by a thread whose own records must not be written.
  std::vector<std::vector<DbValue>> read(const std::string& sql, const std::vector<DbValue>& args = {});
  // Runs "SELECT id, <columns> FROM <table> <tail>" after writing the pending changes and loads each
  // row into a record made by `make`; the records join the unit of work.
  std::vector<std::shared_ptr<Record>> load(const TableLayout& layout, const std::string& tail,
                                            const std::vector<DbValue>& args,
                                            const std::function<std::shared_ptr<Record>()>& make);
  void add(const std::shared_ptr<Record>& record);
  // Takes an added record out of the unit of work again before it was inserted.
  void forget(const std::shared_ptr<Record>& record);
  // Takes a record out of the unit of work, stored or not: later writes leave it alone.
  void drop(Record& record);
  // One transaction with the pending changes of `record` alone (inserted when it was added), then
  // `statements`; failures are reported as for Report::own. Other records' changes stay pending.
  void write_record(const std::shared_ptr<Record>& record,
                    const std::function<void(db::Connection&)>& statements = nullptr);
  // Inside a write's statements: inserts `record` as a new row and returns its id. The record joins
  // the unit of work as stored once `adopt` is called after the transaction committed.
  std::int64_t insert_row(db::Connection& c, const Record& record);
  void adopt(const std::shared_ptr<Record>& record, std::int64_t id);
  // One statement with bound values, committed together with the pending changes.
  void run(const std::string& sql, const std::vector<DbValue>& args);

  // Runs a statement on the open connection outside the unit of work (schema work at opening).
  db::Connection& connection() REQUIRES(mutex_);

 private:
  struct Change;
  static void write_change(db::Connection& c, Change& change);

  bool tracked_locked(const Record& r) const REQUIRES(mutex_) {
    return r.generation_ != 0 && r.generation_ == generation_;
  }
  void track_locked(const std::shared_ptr<Record>& record, bool stored) REQUIRES(mutex_);
  // The pending changes of every tracked record, or of `only` when given.
  std::vector<Change> pending_locked(std::vector<std::shared_ptr<Record>>& hold, const Record* only = nullptr)
      REQUIRES(mutex_);
  void write_locked(std::vector<Change> changes, std::vector<std::shared_ptr<Record>>& hold,
                    const std::function<void(db::Connection&)>& statements, Report report, const Record* own)
      REQUIRES(mutex_);

  mutable RecursiveMutex mutex_;
  std::unique_ptr<db::Connection> connection_ GUARDED_BY(mutex_);
  const Clock* clock_ GUARDED_BY(mutex_) = nullptr;
  std::shared_ptr<Environment> env_ GUARDED_BY(mutex_);
  std::uint64_t generation_ GUARDED_BY(mutex_) = 0;  // unique across stores: whose records are whose
  std::vector<std::weak_ptr<Record>> records_ GUARDED_BY(mutex_);  // every record loaded or added
  std::vector<std::shared_ptr<Record>> added_
      GUARDED_BY(mutex_);  // added and not yet inserted: kept alive until then
};

namespace detail {

// "a, b, c": the layout's column names for statements.
std::string column_list(const TableLayout& layout);

// Loads records of type T (made by `make`, or default-constructed) from "<tail>" of T's table.
template <typename T>
std::vector<std::shared_ptr<T>> load_records(Store& store, const TableLayout& layout, const std::string& tail,
                                             const std::vector<DbValue>& args,
                                             const std::function<std::shared_ptr<T>()>& make = nullptr) {
  auto loaded = store.load(layout, tail, args, [&]() -> std::shared_ptr<Record> {
    std::shared_ptr<T> record = make ? make() : std::make_shared<T>();
    if (!record)
      throw OperationalException(std::string("No record to load a row of ") + layout.name + " into");
    return record;
  });
  std::vector<std::shared_ptr<T>> out;
  out.reserve(loaded.size());
  for (auto& r : loaded) out.push_back(std::static_pointer_cast<T>(std::move(r)));
  return out;
}

// The layouts of the stored record types.
const TableLayout& bots_layout();
const TableLayout& bot_settings_layout();
const TableLayout& grids_layout();
const TableLayout& exchanges_layout();
const TableLayout& settings_layout();

}  // namespace detail
}  // namespace zenvor
