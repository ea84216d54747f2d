// Entry filters. Until the indicators are in, every filter counts as met.
#include "core/bot.hpp"

namespace zenvor {

bool Bot::check_filters() {
  _candles.clear();
  return true;
}

std::pair<bool, double> Bot::check_filter(const std::optional<std::string>&) {
  return {true, 0.0};
}

}  // namespace zenvor
