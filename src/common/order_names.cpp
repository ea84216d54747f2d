#include <array>
#include <utility>

#include "common/order.hpp"

namespace zenvor {
namespace {

constexpr std::array<std::pair<OrderStatus, std::string_view>, 3> kStatuses{{
    {OrderStatus::open, "open"},
    {OrderStatus::closed, "closed"},
    {OrderStatus::canceled, "canceled"},
}};
constexpr std::array<std::pair<OrderSide, std::string_view>, 2> kSides{{
    {OrderSide::buy, "buy"},
    {OrderSide::sell, "sell"},
}};
constexpr std::array<std::pair<OrderType, std::string_view>, 2> kTypes{{
    {OrderType::limit, "limit"},
    {OrderType::market, "market"},
}};

template <typename Table, typename E>
std::string_view name_in(const Table& table, E value) {
  for (const auto& [v, name] : table) {
    if (v == value) return name;
  }
  return {};
}

template <typename E, typename Table>
std::optional<E> value_in(const Table& table, std::string_view name) {
  for (const auto& [v, n] : table) {
    if (n == name) return v;
  }
  return std::nullopt;
}

}  // namespace

std::string_view to_name(OrderStatus status) {
  return name_in(kStatuses, status);
}
std::string_view to_name(OrderSide side) {
  return name_in(kSides, side);
}
std::string_view to_name(OrderType type) {
  return name_in(kTypes, type);
}

std::optional<OrderStatus> order_status_from_name(std::string_view name) {
  return value_in<OrderStatus>(kStatuses, name);
}
std::optional<OrderSide> order_side_from_name(std::string_view name) {
  return value_in<OrderSide>(kSides, name);
}
std::optional<OrderType> order_type_from_name(std::string_view name) {
  return value_in<OrderType>(kTypes, name);
}

void Order::set_type(std::string_view word) {
  type = order_type_from_name(word).value_or(OrderType::other);
  other_type = type == OrderType::other ? std::string(word) : std::string();
}

void Order::set_side(std::string_view word) {
  side = order_side_from_name(word).value_or(OrderSide::other);
  other_side = side == OrderSide::other ? std::string(word) : std::string();
}

}  // namespace zenvor
