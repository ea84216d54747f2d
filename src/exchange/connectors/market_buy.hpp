// Market buys on exchanges that take the quote amount to spend (Gate, Huobi): our base amount is
// converted with the price the adapter sends. Pure; safe from any thread.
#pragma once

#include <optional>
#include <string>

namespace zenvor::connectors {

// amount x price as decimal text, cut down (never up, so the order never spends more than asked)
// to `decimals` places when given. Float noise below 12 significant digits is dropped first, so
// 0.21 x 50 gives "10.5" and never "10.49". Throws ClientError(invalid_order) when the price is
// missing or not positive.
std::string quote_to_spend(double amount, std::optional<double> price, std::optional<double> decimals);

// `text` (positional decimal) cut toward zero to `decimals` places, trailing zeros dropped.
std::string cut_decimals(const std::string& text, int decimals);

}  // namespace zenvor::connectors
