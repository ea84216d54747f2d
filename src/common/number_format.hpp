// Number texts shared by the window, the log lines, the market rules and the profit report.
#pragma once

#include <string>

namespace zenvor {

// Shortest text that reads back to the same double, in positional notation: 0.00001, 100, 1.5.
// Integral values carry no fractional part ("100"); NaN and infinities give "nan", "inf", "-inf".
std::string shortest_decimal(double value);

// The window's form: the shortest text reduced to 8 significant digits (half to even), positional,
// never with an exponent. 0.1 -> "0.1", 100.0 -> "100.0", 0.30000000000000004 -> "0.30000000".
std::string float_to_str(double value);

}  // namespace zenvor
