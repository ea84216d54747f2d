// Finding a grid's orders in an order list the exchange delivered: pure functions of the list, so
// that what a pass makes of the list can be checked case by case.
#pragma once

#include <functional>
#include <span>
#include <string>

#include "common/order.hpp"

namespace zenvor {

// Whether two order ids are the same. The ids of one exchange mostly have the same length and
// differ in their last characters, so this compares from the end, inline: a pass compares every
// listed order this way.
inline bool same_order_id(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = a.size(); i > 0; --i) {
    if (a[i - 1] != b[i - 1]) return false;
  }
  return true;
}

// The first order of `list` with `id`, in any state; null when none has it.
const Order* listed_order(std::span<const Order> list, const std::string& id);

// The first order of `list` that an order-less grid level takes back: one of `entry_side`, open or
// filled, whose price and amount are exactly the level's, and not `taken` (another bot's order, or
// one a row already holds); null when there is none.
const Order* recoverable_order(std::span<const Order> list, double price, double amount, OrderSide entry_side,
                               const std::function<bool(const Order&)>& taken);

}  // namespace zenvor
