// A small RAII layer over one SQLite connection and its prepared statements. Errors are thrown as
// OperationalException with SQLite's own text. Not synchronised: the store serialises every use.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "repository/columns.hpp"

struct sqlite3;
struct sqlite3_stmt;

namespace zenvor::db {

class Statement {
 public:
  Statement(sqlite3* db, std::string_view sql);
  ~Statement();
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  // Binds `values` to the parameters first, first + 1, ... (1-based).
  Statement& bind(const std::vector<DbValue>& values, int first = 1);
  Statement& bind(int index, const DbValue& value);
  // Moves to the next row; false when there is none left.
  bool step();
  // Runs a statement that returns no rows of interest.
  void run();
  std::vector<DbValue> row() const;  // the current row, every column

 private:
  sqlite3* db_;
  sqlite3_stmt* stmt_ = nullptr;
};

class Connection {
 public:
  // Opens `path` (":memory:" for a private in-memory database) for reading and writing, creating a
  // missing file, or for reading only; SQLite's own serialisation is on. Throws with SQLite's text.
  enum class Mode { read_write, read_only };
  explicit Connection(const std::string& path, Mode mode = Mode::read_write);
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  void exec(const std::string& sql);
  bool try_exec(const std::string& sql) noexcept;  // false on failure, which is otherwise ignored
  std::vector<std::vector<DbValue>> query(const std::string& sql, const std::vector<DbValue>& args = {});
  std::int64_t last_insert_rowid() const;
  bool in_transaction() const;
  sqlite3* handle() const { return db_; }

 private:
  sqlite3* db_ = nullptr;
};

[[noreturn]] void throw_error(sqlite3* db);

// Text read from a row is cut to this length: nothing the program stores comes near it (a key is a
// few hundred bytes), and a file edited to hold megabytes in a name must not stall the window.
inline constexpr std::size_t kMaxTextBytes = 16 * 1024;

}  // namespace zenvor::db
