#include "repository/store.hpp"

#include <algorithm>
#include <atomic>

#include "common/clock.hpp"
#include "exceptions/exceptions.hpp"

namespace zenvor {

struct Store::Change {
  Record* record;
  bool insert;
  std::vector<DbValue> values;
  std::vector<std::size_t> columns;  // updates: the changed columns
  std::int64_t new_id = 0;
  bool written = false;
};

namespace {

// Generations count across every store of the process, so that a record never passes for one of
// another store's.
std::atomic<std::uint64_t> last_generation{0};

bool has_plain_columns(const TableLayout& layout) {
  return std::any_of(layout.columns.begin(), layout.columns.end(), [](const Column& c) { return !c.shared; });
}

}  // namespace

std::string detail::column_list(const TableLayout& layout) {
  std::string out;
  for (const auto& c : layout.columns) {
    if (!out.empty()) out += ", ";
    out += c.name;
  }
  return out;
}

void Store::open(const std::string& path, const Clock* clock, std::shared_ptr<Environment> env) {
  close();
  RecursiveMutexLock lock(mutex_);
  const std::string shown =
      path == ":memory:" ? "the in-memory database" : "the database file '" + path + "'";
  try {
    auto connection = std::make_unique<db::Connection>(path);
    // A read before anything writes: a file that is not a database is refused as it is.
    connection->query("SELECT count(*) FROM sqlite_master");
    connection_ = std::move(connection);
  } catch (const OperationalException& e) {
    throw OperationalException("Cannot open " + shown + ": " + e.what());
  }
  clock_ = clock;
  env_ = std::move(env);
  generation_ = ++last_generation;
}

void Store::print(const std::string& text) {
  std::shared_ptr<Environment> env;
  {
    RecursiveMutexLock lock(mutex_);
    env = env_ ? env_ : Environment::standard();
  }
  env->print(text);
}

void Store::close() {
  std::vector<std::shared_ptr<Record>> added;  // released after the lock
  RecursiveMutexLock lock(mutex_);
  connection_.reset();
  records_.clear();
  added.swap(added_);
  clock_ = nullptr;
  env_.reset();
  generation_ = ++last_generation;
}

std::int64_t Store::now_s() const {
  static const SystemClock* const system_clock = new SystemClock;
  RecursiveMutexLock lock(mutex_);
  return (clock_ ? clock_ : system_clock)->now_s();
}

db::Connection& Store::connection() {
  if (!connection_) throw OperationalException("The database is not open");
  return *connection_;
}

void Store::track_locked(const std::shared_ptr<Record>& record, bool stored) {
  if (tracked_locked(*record)) return;
  record->generation_ = generation_;
  record->store_ = weak_from_this();
  record->stored_ = stored;
  record->owner_ = std::this_thread::get_id();
  record->written_ = stored ? record->values_(true) : std::vector<DbValue>{};
  records_.push_back(record);
  if (!stored) added_.push_back(record);
}

void Store::add(const std::shared_ptr<Record>& record) {
  if (!record) return;
  RecursiveMutexLock lock(mutex_);
  connection();
  track_locked(record, false);
}

void Store::forget(const std::shared_ptr<Record>& record) {
  RecursiveMutexLock lock(mutex_);
  if (!tracked_locked(*record) || record->stored_) return;
  record->generation_ = 0;
  added_.erase(std::remove(added_.begin(), added_.end(), record), added_.end());
}

void Store::drop(Record& record) {
  RecursiveMutexLock lock(mutex_);
  if (!tracked_locked(record)) return;
  record.generation_ = 0;
  added_.erase(
      std::remove_if(added_.begin(), added_.end(), [&](const auto& r) { return r.get() == &record; }),
      added_.end());
}

std::vector<Store::Change> Store::pending_locked(std::vector<std::shared_ptr<Record>>& hold,
                                                 const Record* only) {
  std::vector<Change> changes;
  const auto me = std::this_thread::get_id();
  auto live_end = std::remove_if(records_.begin(), records_.end(), [](const auto& w) { return w.expired(); });
  records_.erase(live_end, records_.end());
  for (const auto& weak : records_) {
    auto record = weak.lock();
    if (!record || !tracked_locked(*record) || (only && record.get() != only)) continue;
    const TableLayout& layout = record->layout_();
    // Plain fields of another thread's record are not read: that thread may be writing them.
    const bool all = record->owner_ == me || !has_plain_columns(layout);
    if (!record->stored_) {
      if (!all) continue;
      changes.push_back({record.get(), true, record->values_(true), {}});
    } else {
      Change change{record.get(), false, record->values_(all), {}};
      for (std::size_t i = 0; i < layout.columns.size() && i < record->written_.size(); ++i) {
        if ((all || layout.columns[i].shared) && !same_value(change.values[i], record->written_[i])) {
          change.columns.push_back(i);
        }
      }
      if (change.columns.empty()) continue;
      changes.push_back(std::move(change));
    }
    hold.push_back(std::move(record));
  }
  return changes;
}

void Store::write_change(db::Connection& c, Change& change) {
  const TableLayout& layout = change.record->layout_();
  const std::int64_t id = change.record->id;
  if (change.insert) {
    std::string sql = std::string("INSERT INTO ") + layout.name + " (" + (id != 0 ? "id, " : "") +
                      detail::column_list(layout) + ") VALUES (" + (id != 0 ? "?, " : "");
    for (std::size_t i = 0; i < layout.columns.size(); ++i) sql += i == 0 ? "?" : ", ?";
    sql += ")";
    db::Statement stmt(c.handle(), sql);
    int first = 1;
    if (id != 0) stmt.bind(first++, id);
    stmt.bind(change.values, first).run();
    change.new_id = c.last_insert_rowid();
  } else {
    std::string sql = std::string("UPDATE ") + layout.name + " SET ";
    for (std::size_t k = 0; k < change.columns.size(); ++k) {
      sql += (k == 0 ? "" : ", ") + std::string(layout.columns[change.columns[k]].name) + " = ?";
    }
    sql += " WHERE id = ?";
    db::Statement stmt(c.handle(), sql);
    int index = 1;
    for (std::size_t column : change.columns) stmt.bind(index++, change.values[column]);
    stmt.bind(index, id).run();
  }
}

void Store::write(const std::function<void(db::Connection&)>& statements, Report report, const Record* own) {
  // Declared before the lock, so records whose last owner let go meanwhile die after it is released
  // (a destructor may use the store itself).
  std::vector<std::shared_ptr<Record>> hold;
  RecursiveMutexLock lock(mutex_);
  connection();
  write_locked(pending_locked(hold), hold, statements, report, own);
}

void Store::write_record(const std::shared_ptr<Record>& record,
                         const std::function<void(db::Connection&)>& statements) {
  std::vector<std::shared_ptr<Record>> hold;  // see write
  RecursiveMutexLock lock(mutex_);
  connection();
  write_locked(pending_locked(hold, record.get()), hold, statements, Report::own, record.get());
}

std::int64_t Store::insert_row(db::Connection& c, const Record& record) {
  const TableLayout& layout = record.layout_();
  std::string sql =
      std::string("INSERT INTO ") + layout.name + " (" + detail::column_list(layout) + ") VALUES (";
  for (std::size_t i = 0; i < layout.columns.size(); ++i) sql += i == 0 ? "?" : ", ?";
  sql += ")";
  db::Statement(c.handle(), sql).bind(record.values_(true)).run();
  return c.last_insert_rowid();
}

void Store::adopt(const std::shared_ptr<Record>& record, std::int64_t id) {
  RecursiveMutexLock lock(mutex_);
  connection();
  record->id = id;
  track_locked(record, true);
}

void Store::write_locked(std::vector<Change> changes, std::vector<std::shared_ptr<Record>>& hold,
                         const std::function<void(db::Connection&)>& statements, Report report,
                         const Record* own) {
  db::Connection& c = connection();
  if (changes.empty() && !statements) return;

  c.exec("BEGIN IMMEDIATE");
  std::exception_ptr first_failure;
  try {
    // Each record in a savepoint of its own: one record that cannot be written (a NaN in a column
    // that takes no null) stays pending and is reported, and does not hold back everybody else's.
    for (auto& change : changes) {
      c.exec("SAVEPOINT record");
      try {
        write_change(c, change);
        c.exec("RELEASE record");
        change.written = true;
      } catch (const OperationalException&) {
        if (!c.in_transaction()) throw;  // SQLite gave up the whole transaction
        c.exec("ROLLBACK TO record");
        c.exec("RELEASE record");
        if (!first_failure && (report == Report::all || change.record == own)) {
          first_failure = std::current_exception();
        }
      }
    }
    if (statements) statements(c);
    c.exec("COMMIT");
  } catch (...) {
    if (c.in_transaction()) c.try_exec("ROLLBACK");
    throw;
  }

  for (auto& change : changes) {
    if (!change.written) continue;
    Record& r = *change.record;
    if (change.insert) {
      r.written_ = std::move(change.values);
      r.stored_ = true;
      r.id = change.new_id;
    } else {
      for (std::size_t column : change.columns) r.written_[column] = std::move(change.values[column]);
    }
  }
  auto inserted =
      std::stable_partition(added_.begin(), added_.end(), [](const auto& r) { return !r->stored_; });
  std::move(inserted, added_.end(), std::back_inserter(hold));
  added_.erase(inserted, added_.end());
  if (first_failure) std::rethrow_exception(first_failure);
}

void Store::run(const std::string& sql, const std::vector<DbValue>& args) {
  write([&](db::Connection& c) { db::Statement(c.handle(), sql).bind(args).run(); }, Report::own);
}

std::vector<std::vector<DbValue>> Store::query(const std::string& sql, const std::vector<DbValue>& args) {
  RecursiveMutexLock lock(mutex_);
  try {
    write(nullptr, Report::own);
  } catch (const OperationalException&) {
    // Nothing could be written (a read-only file): the query still reads what is stored.
  }
  return connection().query(sql, args);
}

std::vector<std::vector<DbValue>> Store::read(const std::string& sql, const std::vector<DbValue>& args) {
  RecursiveMutexLock lock(mutex_);
  return connection().query(sql, args);
}

std::vector<std::shared_ptr<Record>> Store::load(const TableLayout& layout, const std::string& tail,
                                                 const std::vector<DbValue>& args,
                                                 const std::function<std::shared_ptr<Record>()>& make) {
  const auto rows = query(
      std::string("SELECT id, ") + detail::column_list(layout) + " FROM " + layout.name + " " + tail, args);
  std::vector<std::shared_ptr<Record>> records;
  records.reserve(rows.size());
  for (const auto& row : rows) {
    auto record = make();
    RowReader reader(row, 1);
    record->id = RowReader(row).integer();
    record->load_(reader);
    records.push_back(std::move(record));
  }
  RecursiveMutexLock lock(mutex_);
  connection();  // the store may have been closed meanwhile
  for (const auto& r : records) track_locked(r, true);
  return records;
}

}  // namespace zenvor
