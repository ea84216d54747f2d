// Finding a grid's orders in a fetched order list.
#include "core/listed_orders.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace zenvor {
namespace {

Order order(const std::string& id, OrderSide side, OrderStatus status, double price, double amount) {
  Order o;
  o.id = id;
  o.side = side;
  o.status = status;
  o.price = price;
  o.amount = amount;
  return o;
}

const std::vector<Order> kList = {
    order("118", OrderSide::buy, OrderStatus::canceled, 99.0, 0.5),  // 0
    order("120", OrderSide::buy, OrderStatus::open, 99.0, 0.5),      // 1
    order("12", OrderSide::sell, OrderStatus::open, 101.0, 1.0),     // 2
    order("120", OrderSide::buy, OrderStatus::closed, 99.0, 0.5),    // 3: the same id again
    order("7", OrderSide::buy, OrderStatus::closed, 98.0, 0.5),      // 4
    order("9", OrderSide::sell, OrderStatus::open, 98.0, 0.5),       // 5
};

TEST(ListedOrders, AnOrderIsFoundByItsWholeIdOnly) {
  const struct {
    const char* id;
    int at;  // -1: not listed
  } kCases[] = {
      {"120", 1},  // the first with that id
      {"12", 2},  {"118", 0}, {"7", 4}, {"20", -1}, {"1120", -1}, {"121", -1}, {"", -1}, {"0120", -1},
  };
  for (const auto& c : kCases) {
    const Order* found = listed_order(kList, c.id);
    EXPECT_EQ(found, c.at < 0 ? nullptr : &kList[static_cast<std::size_t>(c.at)]) << c.id;
  }
  EXPECT_EQ(listed_order({}, "1"), nullptr);
}

TEST(ListedOrders, AnOrderLessLevelTakesBackTheFirstOpenOrFilledEntryOrderOfItsPriceAndAmount) {
  const auto none = [](const Order&) { return false; };
  const auto first_taken = [](const Order& o) { return &o == &kList[1]; };
  const auto id_taken = [](const Order& o) { return o.id == "120"; };
  const struct {
    const char* name;
    double price;
    double amount;
    OrderSide side;
    std::function<bool(const Order&)> taken;
    int at;
  } kCases[] = {
      {"the cancelled one is passed over", 99.0, 0.5, OrderSide::buy, none, 1},
      {"that one taken: the next, filled", 99.0, 0.5, OrderSide::buy, first_taken, 3},
      {"both taken", 99.0, 0.5, OrderSide::buy, id_taken, -1},
      {"filled", 98.0, 0.5, OrderSide::buy, none, 4},
      {"the other side's at the same level", 98.0, 0.5, OrderSide::sell, none, 5},
      {"amount differs", 99.0, 0.50001, OrderSide::buy, none, -1},
      {"price differs", 99.01, 0.5, OrderSide::buy, none, -1},
      {"sell side, open", 101.0, 1.0, OrderSide::sell, none, 2},
      {"no buy there", 101.0, 1.0, OrderSide::buy, none, -1},
  };
  for (const auto& c : kCases) {
    const Order* found = recoverable_order(kList, c.price, c.amount, c.side, c.taken);
    EXPECT_EQ(found, c.at < 0 ? nullptr : &kList[static_cast<std::size_t>(c.at)]) << c.name;
  }
}

}  // namespace
}  // namespace zenvor
