#include "core/bot_text.hpp"

#include "common/number_format.hpp"

namespace zenvor {

std::string num(double value) {
  return shortest_decimal(value);
}

std::string fee_text(const std::optional<Fee>& fee) {
  if (!fee) return "none";
  return "{currency: " + fee->currency + ", cost: " + num(fee->cost) + "}";
}

std::string order_text(const std::optional<Order>& order) {
  if (!order) return "None";
  std::string out = "{id: " + order->id;
  if (!order->client_order_id.empty()) out += ", client_order_id: " + order->client_order_id;
  out += ", symbol: " + order->symbol + ", type: " + std::string(order->type_name()) +
         ", side: " + std::string(order->side_name()) + ", status: " + std::string(to_name(order->status)) +
         ", price: " + num(order->price) + ", amount: " + num(order->amount) +
         ", filled: " + num(order->filled) + ", cost: " + num(order->cost) +
         ", fee: " + fee_text(order->fee) + "}";
  return out;
}

}  // namespace zenvor
