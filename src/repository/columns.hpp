// Column values and table layouts shared by the records and the store. Plain data, no locking.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace zenvor {

// One stored column value as SQLite holds it: null, integer, real or text.
using DbValue = std::variant<std::monostate, std::int64_t, double, std::string>;

// True when both hold the same value; NaN equals NaN so that a NaN field is not rewritten forever.
bool same_value(const DbValue& a, const DbValue& b);

struct Column {
  const char* name;
  // Held in a Shared<> field, so any thread may read it while another writes it. Columns that are
  // plain fields are read only by the thread that loaded or added the record.
  bool shared;
};

struct TableLayout {
  const char* name;
  std::vector<Column> columns;  // in the order of the record's values, without `id`
};

// Reads one loaded row in column order, converting as SQLite would (a null reads as 0 or "").
class RowReader {
 public:
  explicit RowReader(const std::vector<DbValue>& row, std::size_t first = 0) : row_(row), next_(first) {}

  bool null_next() const;  // whether the next value is null, without consuming it
  std::int64_t integer();
  double real();
  std::string text();
  std::optional<std::int64_t> opt_integer();
  std::optional<std::string> opt_text();

 private:
  const DbValue& take();

  const std::vector<DbValue>& row_;
  std::size_t next_;
};

}  // namespace zenvor
