#include "exchange/connectors/market_buy.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "common/number_format.hpp"
#include "exchange/client/client_error.hpp"

namespace zenvor::connectors {

std::string cut_decimals(const std::string& text, int decimals) {
  const auto dot = text.find('.');
  if (dot == std::string::npos) return text.empty() ? std::string("0") : text;
  std::size_t end = decimals <= 0 ? dot : std::min(text.size(), dot + 1 + static_cast<std::size_t>(decimals));
  while (end > dot + 1 && text[end - 1] == '0') --end;
  if (end == dot + 1) end = dot;
  const std::string out = text.substr(0, end);
  return out.empty() || out == "-" ? std::string("0") : out;
}

std::string quote_to_spend(double amount, std::optional<double> price, std::optional<double> decimals) {
  if (!price || !(*price > 0.0) || !std::isfinite(*price)) {
    throw ClientError(ClientErrorKind::invalid_order,
                      "a market buy needs a price to work out the quote amount");
  }
  const double product = amount * *price;
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.12g", product);
  const std::string text = shortest_decimal(std::strtod(buf, nullptr));
  if (!decimals) return text;
  return cut_decimals(text, static_cast<int>(std::lround(*decimals)));
}

}  // namespace zenvor::connectors
