#include "repository/records.hpp"
#include "repository/store.hpp"

namespace zenvor {

namespace detail {
const TableLayout& exchanges_layout() {
  static const TableLayout layout{"exchanges",
                                  {{"name", false},
                                   {"public_key", false},
                                   {"secret_key", false},
                                   {"password", false},
                                   {"good_key", false},
                                   {"key_version", false}}};
  return layout;
}
}  // namespace detail

const TableLayout& ExchangeModel::layout_() const {
  return detail::exchanges_layout();
}

std::vector<DbValue> ExchangeModel::values_(bool with_plain) const {
  if (!with_plain) return std::vector<DbValue>(6);
  return {name,
          public_key,
          secret_key,
          password,
          std::int64_t{good_key ? 1 : 0},
          key_version ? DbValue(*key_version) : DbValue{}};
}

void ExchangeModel::load_(RowReader& row) {
  name = row.text();
  public_key = row.text();
  secret_key = row.text();
  password = row.text();
  good_key = row.integer() != 0;
  key_version = row.opt_integer();
}

std::vector<std::shared_ptr<ExchangeModel>> ExchangeModel::get_keys(Store& store) {
  return detail::load_records<ExchangeModel>(store, detail::exchanges_layout(), "ORDER BY id", {});
}

std::shared_ptr<ExchangeModel> ExchangeModel::get_key(Store& store, const std::string& name) {
  auto found = detail::load_records<ExchangeModel>(store, detail::exchanges_layout(),
                                                   "WHERE name = ? ORDER BY id LIMIT 1", {name});
  return found.empty() ? nullptr : found.front();
}

void ExchangeModel::update_status(Store& store, const std::string& name, bool good_key) {
  store.run("UPDATE exchanges SET good_key = ? WHERE name = ?", {std::int64_t{good_key ? 1 : 0}, name});
}

void ExchangeModel::delete_(Store& store, const std::vector<std::int64_t>& ids) {
  if (ids.empty()) {
    store.write(nullptr, Store::Report::own);
    return;
  }
  // One statement with one bound parameter per id.
  std::string sql = "DELETE FROM exchanges WHERE id IN (";
  std::vector<DbValue> args;
  for (std::int64_t id : ids) {
    sql += args.empty() ? "?" : ", ?";
    args.emplace_back(id);
  }
  store.run(sql + ")", args);
}

}  // namespace zenvor
