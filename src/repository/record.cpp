#include "repository/records.hpp"
#include "repository/store.hpp"

namespace zenvor {

void Record::add(const std::shared_ptr<Record>& record) {
  detail::Store::instance().add(record);
}

void Record::commit() {
  detail::Store::instance().write();
}

void Record::commit_record(const std::shared_ptr<Record>& record) {
  detail::Store::instance().write_record(record);
}

void Record::forget(Record& record) {
  detail::Store::instance().drop(record);
}

}  // namespace zenvor
