// Number texts shared by the window, the log lines, the market rules and the profit report.
#pragma once

#include <string>
#include <string_view>

namespace zenvor {

// Shortest text that reads back to the same double, in positional notation: 0.00001, 100, 1.5.
// Integral values carry no fractional part ("100"); NaN and infinities give "nan", "inf", "-inf".
std::string shortest_decimal(double value);

// The window's form: the shortest text reduced to 8 significant digits (half to even), positional,
// never with an exponent. 0.1 -> "0.1", 100.0 -> "100.0", 0.30000000000000004 -> "0.30000000".
std::string float_to_str(double value);

// Fixed decimals, rounded to the nearest; a value that rounds to zero (float dust such as
// 2.8e-15) prints as zero, never as "-0.00". For the window only, never for the books.
std::string fixed_to_str(double value, int decimals);

// The decimals money is usually shown with: 4 for dollar stablecoins and fiat, 8 for the rest.
int money_decimals(std::string_view currency);
// fixed_to_str at the currency's usual decimals: money_to_str(9999.098584470039, "USDT") -> "9999.0986".
std::string money_to_str(double value, std::string_view currency);

// The decimals a market precision stands for: a step such as 0.01 (tick size) gives 2, a count of
// decimal places gives itself; none gives `fallback`.
int precision_decimals(double precision, bool tick_size, int fallback = 8);

}  // namespace zenvor
