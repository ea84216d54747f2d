#include "exchange/market_rules.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <string>
#include <system_error>

namespace zenvor {
namespace {

// 128 bits hold every coefficient the rules produce on the fast path (up to 38 digits).
__extension__ typedef unsigned __int128 Wide;

constexpr int kMaxWidePower = 38;
constexpr int kTickDecimals = 10;

constexpr std::array<Wide, kMaxWidePower + 1> make_powers() {
  std::array<Wide, kMaxWidePower + 1> p{};
  p[0] = 1;
  for (int i = 1; i <= kMaxWidePower; ++i)
    p[static_cast<std::size_t>(i)] = p[static_cast<std::size_t>(i - 1)] * 10;
  return p;
}
constexpr auto kPow10 = make_powers();

constexpr std::array<double, 23> kExactPow10 = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                                1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                                1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

Wide pow10(int n) {
  return kPow10[static_cast<std::size_t>(n)];
}

// value = coef x 10^exp, the coefficient without trailing zeros.
struct Decimal {
  bool negative = false;
  Wide coef = 0;
  int exp = 0;
};

// The shortest round-trip digits of a finite double as an exact decimal (the same digits
// shortest_decimal prints; read straight from to_chars so the rules allocate nothing).
Decimal decompose(double value) {
  Decimal d;
  if (value == 0.0) return d;
  char buf[40];
  const auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
  const char* p = buf;
  if (*p == '-') {
    d.negative = true;
    ++p;
  }
  int digits = 0;
  for (; p < res.ptr && *p != 'e'; ++p) {
    if (*p == '.') continue;
    d.coef = d.coef * 10 + static_cast<unsigned>(*p - '0');
    ++digits;
  }
  const char* e = p + 1;  // past the 'e'; from_chars takes a '-' but not a '+'
  if (e < res.ptr && *e == '+') ++e;
  int exp10 = 0;
  std::from_chars(e, res.ptr, exp10);
  d.exp = exp10 - (digits - 1);
  while (d.coef % 10 == 0) {
    d.coef /= 10;
    ++d.exp;
  }
  return d;
}

std::string digits_of(Wide v) {
  if (v == 0) return "0";
  char buf[40];
  char* end = buf + sizeof buf;
  char* p = end;
  while (v != 0) {
    *--p = static_cast<char>('0' + static_cast<int>(v % 10));
    v /= 10;
  }
  return std::string(p, end);
}

// Reads "digits e exp" back as the nearest double.
double parse_decimal(bool negative, const std::string& digits, int exp) {
  const std::string text = digits + "e" + std::to_string(exp);
  double out = 0.0;
  const auto res = std::from_chars(text.data(), text.data() + text.size(), out);
  if (res.ec == std::errc::result_out_of_range) out = exp > 0 ? HUGE_VAL : 0.0;
  return negative ? -out : out;
}

double to_double(const Decimal& d) {
  if (d.coef == 0) return 0.0;
  // Both operands exact: one correctly rounded operation gives the nearest double.
  if (d.coef <= (Wide{1} << 53) && d.exp >= -22 && d.exp <= 22) {
    const double c = static_cast<double>(d.coef);
    const double v = d.exp >= 0 ? c * kExactPow10[static_cast<std::size_t>(d.exp)]
                                : c / kExactPow10[static_cast<std::size_t>(-d.exp)];
    return d.negative ? -v : v;
  }
  return parse_decimal(d.negative, digits_of(d.coef), d.exp);
}

// Keeps the digits down to 10^min_exp. `up` rounds toward +infinity (a positive number with dropped
// digits gains one unit); otherwise the cut is toward zero.
Decimal cut(Decimal d, int min_exp, bool up) {
  if (d.exp >= min_exp) return d;
  const int k = min_exp - d.exp;
  Wide kept = 0;
  bool dropped = d.coef != 0;
  if (k <= kMaxWidePower) {
    kept = d.coef / pow10(k);
    dropped = d.coef % pow10(k) != 0;
  }
  if (up && dropped && !d.negative) ++kept;
  d.coef = kept;
  d.exp = min_exp;
  return d;
}

int digit_count(Wide v) {
  int n = 0;
  for (; v != 0; v /= 10) ++n;
  return n;
}

// A precision value read as a whole number of digits, kept in a range the exponents can carry.
int whole_digits(double p) {
  return static_cast<int>(std::clamp(std::round(p), -400.0, 400.0));
}

// Fast path: the floating-point quotient y (of the value by its unit) lies within a few ulps of the
// exact decimal quotient, so unless y is that close to a whole number its whole part is the exact one
// and the cut drops nonzero digits. False: too close to call, the exact path decides.
bool clear_whole_part(double y, double& whole) {
  if (!(y < 0x1p52)) return false;
  const double f = std::floor(y);
  const double frac = y - f;
  const double margin = y * 0x1p-49;
  if (frac <= margin || 1 - frac <= margin) return false;
  whole = f;
  return true;
}

// `value` cut to `places` decimals: toward zero, or toward +infinity when `up`.
double cut_places(double value, int places, bool up) {
  const bool negative = value < 0;
  const double magnitude = std::fabs(value);
  if (places >= 0 && places <= 22) {
    const double scale = kExactPow10[static_cast<std::size_t>(places)];
    double whole = 0.0;
    if (clear_whole_part(magnitude * scale, whole)) {
      if (up && !negative) whole += 1;
      const double out = whole / scale;  // both exact: the nearest double of the decimal result
      return negative ? -out : out;
    }
  }
  return to_double(cut(decompose(value), -places, up));
}

// `value` moved onto a whole multiple of `step` (> 0): toward zero, or toward +infinity when `up`.
// Exact decimal arithmetic on the shortest texts of both numbers.
double snap_to_step(double value, double step, bool up) {
  const bool negative = value < 0;
  const bool away = up && !negative;  // rounding a positive number up moves it away from zero
  const double magnitude = std::fabs(value);
  if (magnitude < step) return away && magnitude > 0 ? step : 0.0;

  const Decimal s = decompose(step);
  double whole = 0.0;
  if (clear_whole_part(magnitude / step, whole)) {
    const Wide steps = static_cast<Wide>(whole) + (away ? 1 : 0);
    return to_double(Decimal{negative, steps * s.coef, s.exp});
  }

  const Decimal v = decompose(magnitude);
  Wide coef = 0;
  int exp = 0;
  if (v.exp < s.exp) {
    // The value is at least one step, so the step in the value's units fits its coefficient.
    const Wide unit = s.coef * pow10(s.exp - v.exp);
    const Wide r = v.coef % unit;
    if (r == 0) return value;
    coef = v.coef - r + (away ? unit : 0);
    exp = v.exp;
  } else if (v.exp - s.exp <= kMaxWidePower - 17) {
    const Wide x = v.coef * pow10(v.exp - s.exp);
    const Wide r = x % s.coef;
    if (r == 0) return value;
    coef = x - r + (away ? s.coef : 0);
    exp = s.exp;
  } else {
    // The value's last digit lies more than 21 decades above the step's: the remainder is found by
    // modular arithmetic and the result written out as text (coefficients below 10^17).
    const int t = v.exp - s.exp;
    const auto step_coef = static_cast<std::uint64_t>(s.coef);
    auto r = static_cast<std::uint64_t>(v.coef % s.coef);
    for (int i = 0; i < t; ++i) r = r * 10 % step_coef;
    if (r == 0) return value;
    auto pad17 = [](std::uint64_t n) {
      std::string text = std::to_string(n);
      return std::string(17 - text.size(), '0') + text;
    };
    constexpr std::uint64_t kTen17 = 100000000000000000ULL;
    std::string digits;
    if (away) {  // C x 10^t + (step - r)
      digits = digits_of(v.coef) + std::string(static_cast<std::size_t>(t - 17), '0') + pad17(step_coef - r);
    } else {  // (C - 1) x 10^t + (10^t - r)
      digits = digits_of(v.coef - 1) + std::string(static_cast<std::size_t>(t - 17), '9') + pad17(kTen17 - r);
    }
    return parse_decimal(negative, digits, s.exp);
  }
  return to_double(Decimal{negative, coef, exp});
}

}  // namespace

double amount_to_precision(const Market& market, PrecisionMode mode, double amount) {
  const std::optional<double> p = market.precision.amount;
  if (!p || !std::isfinite(*p) || !std::isfinite(amount)) return amount;
  switch (mode) {
    case PrecisionMode::tick_size:
      if (*p <= 0) return amount;
      return snap_to_step(amount, *p, false);
    case PrecisionMode::decimal_places:
      return cut_places(amount, whole_digits(*p), false);
    case PrecisionMode::significant_digits: {
      const int keep = whole_digits(*p);
      if (keep <= 0) return 0.0;
      const Decimal d = decompose(amount);
      const int n = digit_count(d.coef);
      if (n <= keep) return amount;
      return to_double(cut(d, d.exp + n - keep, false));
    }
  }
  return amount;
}

double price_to_precision(const Market& market, PrecisionMode mode, double price) {
  const std::optional<double> p = market.precision.price;
  if (!p || !std::isfinite(*p) || !std::isfinite(price)) return price;
  if (mode == PrecisionMode::tick_size) {
    if (*p <= 0) return price;
    const double on_step = snap_to_step(price, *p, true);
    // A step finer than the decimals kept leaves a result with too many of them: raise it further.
    if (decompose(*p).exp >= -kTickDecimals) return on_step;
    return to_double(cut(decompose(on_step), -kTickDecimals, true));
  }
  return cut_places(price, whole_digits(*p), true);
}

}  // namespace zenvor
