#include "common/number_format.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string_view>

namespace zenvor {
namespace {

// The shortest round-trip digits of |value| and the decimal exponent of the first one:
// value = 0.d1d2d3... x 10^(exponent + 1).
struct Digits {
  bool negative = false;
  std::string digits;
  int exponent = 0;
};

Digits shortest_digits(double value) {
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
  std::string_view text(buf, static_cast<std::size_t>(res.ptr - buf));
  Digits out;
  if (!text.empty() && text.front() == '-') {
    out.negative = true;
    text.remove_prefix(1);
  }
  const auto e = text.find('e');
  for (char c : text.substr(0, e)) {
    if (c != '.') out.digits.push_back(c);
  }
  out.exponent = std::atoi(std::string(text.substr(e + 1)).c_str());
  while (out.digits.size() > 1 && out.digits.back() == '0') out.digits.pop_back();
  return out;
}

// Lays the digits out positionally; `point_suffix` adds ".0" to a whole number.
std::string positional(const Digits& d, bool point_suffix) {
  std::string out = d.negative ? "-" : "";
  const int int_digits = d.exponent + 1;
  const int n = static_cast<int>(d.digits.size());
  if (int_digits <= 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-int_digits), '0');
    out += d.digits;
  } else if (int_digits >= n) {
    out += d.digits;
    out.append(static_cast<std::size_t>(int_digits - n), '0');
    if (point_suffix) out += ".0";
  } else {
    out += d.digits.substr(0, static_cast<std::size_t>(int_digits));
    out += '.';
    out += d.digits.substr(static_cast<std::size_t>(int_digits));
  }
  return out;
}

std::string non_finite(double value) {
  if (std::isnan(value)) return "nan";
  return value < 0 ? "-inf" : "inf";
}

}  // namespace

std::string shortest_decimal(double value) {
  if (!std::isfinite(value)) return non_finite(value);
  if (value == 0.0) return std::signbit(value) ? "-0" : "0";
  return positional(shortest_digits(value), false);
}

std::string float_to_str(double value) {
  if (!std::isfinite(value)) return non_finite(value);
  if (value == 0.0) return std::signbit(value) ? "-0.0" : "0.0";
  constexpr std::size_t kSignificant = 8;
  Digits d = shortest_digits(value);
  if (d.digits.size() <= kSignificant) return positional(d, true);

  // Round half to even on the decimal digits, then keep all 8 digits, trailing zeros included.
  const std::string rest = d.digits.substr(kSignificant);
  std::string kept = d.digits.substr(0, kSignificant);
  bool up = rest[0] > '5';
  if (rest[0] == '5') {
    const bool exact_half = rest.find_first_not_of('0', 1) == std::string::npos;
    up = !exact_half || ((kept.back() - '0') % 2 == 1);
  }
  if (up) {
    int i = static_cast<int>(kept.size()) - 1;
    while (i >= 0 && kept[static_cast<std::size_t>(i)] == '9') kept[static_cast<std::size_t>(i--)] = '0';
    if (i < 0) {
      kept.insert(kept.begin(), '1');
      kept.pop_back();
      ++d.exponent;
    } else {
      ++kept[static_cast<std::size_t>(i)];
    }
  }
  d.digits = kept;
  // With the rounding cutting digits, a number of 8 or more integer digits prints without a point.
  return positional(d, false);
}

std::string fixed_to_str(double value, int decimals) {
  decimals = std::clamp(decimals, 0, 12);
  if (!std::isfinite(value)) return shortest_decimal(value);
  const double unit = std::pow(10.0, -decimals);
  if (std::fabs(value) < unit / 2.0) value = 0.0;
  char buf[64];
  const auto res = std::to_chars(buf, buf + sizeof buf, value + 0.0, std::chars_format::fixed, decimals);
  std::string out(buf, static_cast<std::size_t>(res.ptr - buf));
  // A tiny negative that rounded to zero is shown without its sign.
  if (out.front() == '-' && out.find_first_not_of("-0.") == std::string::npos) out.erase(0, 1);
  return out;
}

int money_decimals(std::string_view currency) {
  static constexpr std::string_view kDollarLike[] = {"USDT", "USDC", "BUSD", "FDUSD", "TUSD", "DAI",
                                                     "USDP", "USD",  "EUR",  "GBP",   "TRY"};
  for (std::string_view code : kDollarLike) {
    if (code == currency) return 4;
  }
  return 8;
}

std::string money_to_str(double value, std::string_view currency) {
  return fixed_to_str(value, money_decimals(currency));
}

int precision_decimals(double precision, bool tick_size, int fallback) {
  if (!(precision > 0.0) || !std::isfinite(precision)) return fallback;
  if (!tick_size) return std::clamp(static_cast<int>(std::lround(precision)), 0, 12);
  // 0.01 -> 2, 0.5 -> 1, 1 -> 0, 0.00025 -> 5: the decimals of the step's shortest text.
  const std::string text = shortest_decimal(precision);
  const auto dot = text.find('.');
  return dot == std::string::npos ? 0 : std::clamp(static_cast<int>(text.size() - dot - 1), 0, 12);
}

}  // namespace zenvor
