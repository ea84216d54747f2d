// An exchange order as every connector and the simulated exchange deliver it, and as a bot's grid
// keeps it. Plain values; shared by the exchange and the store layers.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace zenvor {

struct Fee {
  std::string currency;
  double cost = 0.0;
  bool operator==(const Fee&) const = default;
};

// An exchange order. status: "open", "closed" or "canceled"; side: "buy" or "sell";
// type: "limit" or "market". `cost` is the filled quote value; `filled` the filled base amount. A
// partly filled order is "open" with 0 < `filled` < `amount`, and a cancelled one keeps its fills.
struct Order {
  std::string id;
  std::string client_order_id;  // empty when the exchange reports none
  std::string symbol;
  std::string type;
  std::string side;
  std::string status;
  double price = 0.0;
  double amount = 0.0;
  double filled = 0.0;
  double cost = 0.0;
  std::optional<Fee> fee;
  std::int64_t timestamp_ms = 0;
  // What is not filled (nothing more fills on a closed or cancelled order).
  double remaining() const { return amount > filled ? amount - filled : 0.0; }
  bool operator==(const Order&) const = default;
};

}  // namespace zenvor
