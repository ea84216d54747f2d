#include "common/exchange_info.hpp"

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

const ExchangeInfo* exchange_info(std::string_view id) {
  for (const ExchangeInfo& info : kExchangeInfo) {
    if (info.id == id) return &info;
  }
  return nullptr;
}

const std::vector<std::string>& exchange_ids() {
  static const std::vector<std::string> kIds = [] {
    std::vector<std::string> ids;
    for (const ExchangeInfo& info : kExchangeInfo) ids.emplace_back(info.id);
    return ids;
  }();
  return kIds;
}

}  // namespace zenvor
