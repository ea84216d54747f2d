#include "exchange/client/records.hpp"

#include <array>
#include <utility>

namespace zenvor {
namespace {
constexpr std::array<std::pair<PrecisionMode, std::string_view>, 3> kModes{{
    {PrecisionMode::decimal_places, "decimal_places"},
    {PrecisionMode::significant_digits, "significant_digits"},
    {PrecisionMode::tick_size, "tick_size"},
}};
}  // namespace

std::string_view to_name(PrecisionMode mode) {
  for (const auto& [m, name] : kModes) {
    if (m == mode) return name;
  }
  return {};
}

std::optional<PrecisionMode> precision_mode_from_name(std::string_view name) {
  for (const auto& [m, text] : kModes) {
    if (text == name) return m;
  }
  return std::nullopt;
}

}  // namespace zenvor
