#include "core/bot_text.hpp"

#include <cctype>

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

std::string bot_name(const std::string& base, const std::string& stake, Strategies strategy,
                     const std::string& exchange) {
  std::string upper = exchange;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return base + "_" + stake + "_" + std::string(to_name(strategy)) + "_" + upper;
}

}  // namespace zenvor
