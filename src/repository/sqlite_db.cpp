#include "repository/sqlite_db.hpp"

#include <cmath>
#include <cstdlib>

#include <sqlite3.h>

#include "exceptions/exceptions.hpp"

namespace zenvor {

bool same_value(const DbValue& a, const DbValue& b) {
  if (a.index() != b.index()) return false;
  if (const auto* x = std::get_if<double>(&a)) {
    const double y = std::get<double>(b);
    return *x == y || (std::isnan(*x) && std::isnan(y));
  }
  return a == b;
}

bool RowReader::null_next() const {
  return next_ >= row_.size() || std::holds_alternative<std::monostate>(row_[next_]);
}

const DbValue& RowReader::take() {
  static const DbValue kNull;
  return next_ < row_.size() ? row_[next_++] : kNull;
}

std::int64_t RowReader::integer() {
  const DbValue& v = take();
  if (const auto* i = std::get_if<std::int64_t>(&v)) return *i;
  if (const auto* d = std::get_if<double>(&v)) {
    // Out of the integer range the conversion would be undefined; such a value reads as 0.
    return *d > -9.2e18 && *d < 9.2e18 ? static_cast<std::int64_t>(*d) : 0;
  }
  if (const auto* s = std::get_if<std::string>(&v)) return std::strtoll(s->c_str(), nullptr, 10);
  return 0;
}

double RowReader::real() {
  const DbValue& v = take();
  if (const auto* d = std::get_if<double>(&v)) return *d;
  if (const auto* i = std::get_if<std::int64_t>(&v)) return static_cast<double>(*i);
  if (const auto* s = std::get_if<std::string>(&v)) return std::strtod(s->c_str(), nullptr);
  return 0.0;
}

std::string RowReader::text() {
  const DbValue& v = take();
  if (const auto* s = std::get_if<std::string>(&v)) return *s;
  if (const auto* i = std::get_if<std::int64_t>(&v)) return std::to_string(*i);
  if (const auto* d = std::get_if<double>(&v)) return std::to_string(*d);
  return {};
}

std::optional<std::int64_t> RowReader::opt_integer() {
  if (null_next()) {
    take();
    return std::nullopt;
  }
  return integer();
}

std::optional<std::string> RowReader::opt_text() {
  if (null_next()) {
    take();
    return std::nullopt;
  }
  return text();
}

namespace db {

void throw_error(sqlite3* db) {
  throw OperationalException(db ? sqlite3_errmsg(db) : "out of memory");
}

Statement::Statement(sqlite3* db, std::string_view sql) : db_(db) {
  if (sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &stmt_, nullptr) != SQLITE_OK) {
    sqlite3_finalize(stmt_);
    throw_error(db);
  }
}

Statement::~Statement() {
  sqlite3_finalize(stmt_);
}

Statement& Statement::bind(int index, const DbValue& value) {
  int rc = SQLITE_OK;
  if (const auto* i = std::get_if<std::int64_t>(&value)) {
    rc = sqlite3_bind_int64(stmt_, index, *i);
  } else if (const auto* d = std::get_if<double>(&value)) {
    rc = sqlite3_bind_double(stmt_, index, *d);
  } else if (const auto* s = std::get_if<std::string>(&value)) {
    rc = sqlite3_bind_text(stmt_, index, s->data(), static_cast<int>(s->size()), SQLITE_TRANSIENT);
  } else {
    rc = sqlite3_bind_null(stmt_, index);
  }
  if (rc != SQLITE_OK) throw_error(db_);
  return *this;
}

Statement& Statement::bind(const std::vector<DbValue>& values, int first) {
  for (std::size_t i = 0; i < values.size(); ++i) bind(first + static_cast<int>(i), values[i]);
  return *this;
}

bool Statement::step() {
  const int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  throw_error(db_);
}

void Statement::run() {
  while (step()) {
  }
}

std::vector<DbValue> Statement::row() const {
  const int n = sqlite3_column_count(stmt_);
  std::vector<DbValue> out;
  out.reserve(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) {
    switch (sqlite3_column_type(stmt_, i)) {
      case SQLITE_INTEGER:
        out.emplace_back(static_cast<std::int64_t>(sqlite3_column_int64(stmt_, i)));
        break;
      case SQLITE_FLOAT:
        out.emplace_back(sqlite3_column_double(stmt_, i));
        break;
      case SQLITE_NULL:
        out.emplace_back(std::monostate{});
        break;
      default: {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, i));
        const auto size = static_cast<std::size_t>(sqlite3_column_bytes(stmt_, i));
        out.emplace_back(std::string(text ? text : "", std::min(size, kMaxTextBytes)));
      }
    }
  }
  return out;
}

Connection::Connection(const std::string& path, Mode mode) {
  // No SQLITE_OPEN_URI: the path is a file name and nothing in it may switch options on.
  const int flags =
      (mode == Mode::read_only ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE) |
      SQLITE_OPEN_FULLMUTEX;
  if (sqlite3_open_v2(path.c_str(), &db_, flags, nullptr) != SQLITE_OK) {
    const std::string message = db_ ? sqlite3_errmsg(db_) : "out of memory";
    sqlite3_close(db_);
    db_ = nullptr;
    throw OperationalException(message);
  }
  // Another program reading the file (zenvorctl bots) holds its lock for moments only: wait for it
  // rather than fail the commit.
  sqlite3_busy_timeout(db_, 2000);
}

Connection::~Connection() {
  sqlite3_close_v2(db_);
}

void Connection::exec(const std::string& sql) {
  char* error = nullptr;
  if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
    const std::string message = error ? error : sqlite3_errmsg(db_);
    sqlite3_free(error);
    throw OperationalException(message);
  }
}

bool Connection::try_exec(const std::string& sql) noexcept {
  return sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
}

std::vector<std::vector<DbValue>> Connection::query(const std::string& sql,
                                                    const std::vector<DbValue>& args) {
  Statement stmt(db_, sql);
  stmt.bind(args);
  std::vector<std::vector<DbValue>> rows;
  while (stmt.step()) rows.push_back(stmt.row());
  return rows;
}

std::int64_t Connection::last_insert_rowid() const {
  return sqlite3_last_insert_rowid(db_);
}

bool Connection::in_transaction() const {
  return sqlite3_get_autocommit(db_) == 0;
}

}  // namespace db
}  // namespace zenvor
