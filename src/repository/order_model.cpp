#include "repository/records.hpp"
#include "repository/store.hpp"

namespace zenvor {

void OrderModel::delete_(Store& store, std::int64_t bot_id) {
  store.run("DELETE FROM orders WHERE bot_id = ?", {bot_id});
}

}  // namespace zenvor
