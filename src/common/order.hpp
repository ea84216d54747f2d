// An exchange order as every connector and the simulated exchange deliver it, and as a bot's grid
// keeps it. Plain values; shared by the exchange and the store layers.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zenvor {

struct Fee {
  std::string currency;
  double cost = 0.0;
  bool operator==(const Fee&) const = default;
};

// Where an order stands on its exchange. Stored and shown as "open", "closed", "canceled".
enum class OrderStatus { open, closed, canceled };
// `other`: a word the exchange answered that is neither side (or type) we trade; the order keeps the
// word so that what is shown and stored is what the exchange said.
enum class OrderSide { buy, sell, other };      // "buy", "sell"
enum class OrderType { limit, market, other };  // "limit", "market"

std::string_view to_name(OrderStatus status);
std::string_view to_name(OrderSide side);  // "" for other
std::string_view to_name(OrderType type);  // "" for other
std::optional<OrderStatus> order_status_from_name(std::string_view name);
std::optional<OrderSide> order_side_from_name(std::string_view name);
std::optional<OrderType> order_type_from_name(std::string_view name);

// An exchange order. A partly filled order is open with 0 < `filled` < `amount`, and a cancelled one
// keeps its fills. `cost` is the filled quote value; `filled` the filled base amount.
struct Order {
  std::string id;
  std::string client_order_id;  // empty when the exchange reports none
  std::string symbol;
  OrderType type = OrderType::limit;
  OrderSide side = OrderSide::buy;
  OrderStatus status = OrderStatus::open;
  std::string other_type;  // the exchange's word when `type` is other (may be empty: none given)
  std::string other_side;  // the exchange's word when `side` is other
  double price = 0.0;
  double amount = 0.0;
  double filled = 0.0;
  double cost = 0.0;
  std::optional<Fee> fee;
  std::int64_t timestamp_ms = 0;

  // What is not filled (nothing more fills on a closed or cancelled order).
  double remaining() const { return amount > filled ? amount - filled : 0.0; }
  // The words shown and stored: the name of a known value, else the exchange's own word.
  std::string_view type_name() const { return type == OrderType::other ? other_type : to_name(type); }
  std::string_view side_name() const { return side == OrderSide::other ? other_side : to_name(side); }
  // Takes an exchange's (or a stored) word; one we do not know becomes other and is kept.
  void set_type(std::string_view word);
  void set_side(std::string_view word);
  bool operator==(const Order&) const = default;
};

}  // namespace zenvor
