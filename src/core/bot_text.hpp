// Text forms the bot's log lines use for numbers and order records. Pure, safe from any thread.
#pragma once

#include <optional>
#include <string>

#include "enums/enums.hpp"
#include "exchange/client/records.hpp"

namespace zenvor {

// Shortest round-trip text of a number.
std::string num(double value);

// "{id: 7, side: buy, status: open, price: 99.9, amount: 0.34, cost: 0, fee: none}"; "None" when absent.
std::string order_text(const std::optional<Order>& order);
std::string fee_text(const std::optional<Fee>& fee);

// A bot's name, which also names its log file: "BTC_USDT_LONG_BINANCE".
std::string bot_name(const std::string& base, const std::string& stake, Strategies strategy,
                     const std::string& exchange);

}  // namespace zenvor
