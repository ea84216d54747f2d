#include "core/listed_orders.hpp"

#include <algorithm>

namespace zenvor {

const Order* listed_order(std::span<const Order> list, const std::string& id) {
  auto it = std::find_if(list.begin(), list.end(), [&](const Order& o) { return same_order_id(o.id, id); });
  return it == list.end() ? nullptr : &*it;
}

const Order* recoverable_order(std::span<const Order> list, double price, double amount, OrderSide entry_side,
                               const std::function<bool(const Order&)>& taken) {
  for (const Order& o : list) {
    if (o.price != price || o.amount != amount || o.side != entry_side) continue;
    if (o.status != OrderStatus::open && o.status != OrderStatus::closed) continue;
    if (taken(o)) continue;
    return &o;
  }
  return nullptr;
}

}  // namespace zenvor
