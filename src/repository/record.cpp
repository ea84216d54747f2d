#include "repository/records.hpp"
#include "repository/store.hpp"

namespace zenvor {

void Record::add(Store& store, const std::shared_ptr<Record>& record) {
  store.add(record);
}

void Record::commit(Store& store) {
  store.write();
}

void Record::forget(Record& record) {
  if (auto store = record.store()) store->drop(record);
}

}  // namespace zenvor
