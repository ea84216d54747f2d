#include "core/currency_code.hpp"

#include <algorithm>
#include <cctype>

namespace zenvor {

bool is_currency_code(std::string_view code) {
  if (code.empty() || code.size() > 20 || !std::isalnum(static_cast<unsigned char>(code.front())))
    return false;
  return std::all_of(code.begin(), code.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '_';
  });
}

}  // namespace zenvor
