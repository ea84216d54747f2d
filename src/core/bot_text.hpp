// Text forms the bot's log lines use for numbers and order records. Pure, safe from any thread.
#pragma once

#include <optional>
#include <string>

#include "exchange/client/records.hpp"

namespace zenvor {

// Shortest round-trip text of a number.
std::string num(double value);

// "{id: 7, side: buy, status: open, price: 99.9, amount: 0.34, cost: 0, fee: none}"; "None" when absent.
std::string order_text(const std::optional<Order>& order);
std::string fee_text(const std::optional<Fee>& fee);

}  // namespace zenvor
