#include "repository/records.hpp"
#include "repository/store.hpp"

namespace zenvor {

namespace detail {
const TableLayout& settings_layout() {
  static const TableLayout layout{"settings", {{"name", false}, {"value", false}}};
  return layout;
}
}  // namespace detail

const TableLayout& SettingsModel::layout_() const {
  return detail::settings_layout();
}

std::vector<DbValue> SettingsModel::values_(bool with_plain) const {
  if (!with_plain) return std::vector<DbValue>(2);
  return {name, value};
}

void SettingsModel::load_(RowReader& row) {
  name = row.text();
  value = row.text();
}

std::vector<std::shared_ptr<SettingsModel>> SettingsModel::get_settings(Store& store) {
  return detail::load_records<SettingsModel>(store, detail::settings_layout(), "ORDER BY id", {});
}

void SettingsModel::save(Store& store, const std::string& name, const std::string& value) {
  // Held across the look-up and the write, so two threads saving one new name store one row.
  RecursiveMutexLock lock(store.mutex());
  auto found = detail::load_records<SettingsModel>(store, detail::settings_layout(),
                                                   "WHERE name = ? ORDER BY id LIMIT 1", {name});
  if (!found.empty()) {
    found.front()->value = value;
    store.write(nullptr, Store::Report::own, found.front().get());
    return;
  }
  auto setting = std::make_shared<SettingsModel>();
  setting->name = name;
  setting->value = value;
  store.add(setting);
  try {
    store.write(nullptr, Store::Report::own, setting.get());
  } catch (...) {
    store.forget(setting);
    throw;
  }
}

}  // namespace zenvor
