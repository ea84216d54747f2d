#include "enums/enums.hpp"

#include <array>
#include <utility>

namespace zenvor {
namespace {

constexpr std::array<std::pair<State, std::string_view>, 6> kStates{{
    {State::STOPPED, "STOPPED"},
    {State::RUNNING, "RUNNING"},
    {State::STOPPING, "STOPPING"},
    {State::EXTRA_STOP, "EXTRA_STOP"},
    {State::RELOAD_CONFIG, "RELOAD_CONFIG"},
    {State::FORCED_STOP, "FORCED_STOP"},
}};

constexpr std::array<std::pair<Strategies, std::string_view>, 2> kStrategies{{
    {Strategies::SHORT, "SHORT"},
    {Strategies::LONG, "LONG"},
}};

struct ModeNames {
  TradingMode mode;
  std::string_view name;
  std::string_view value;
};
constexpr std::array<ModeNames, 3> kModes{{
    {TradingMode::SPOT, "SPOT", "spot"},
    {TradingMode::MARGIN, "MARGIN", "margin"},
    {TradingMode::FUTURES, "FUTURES", "futures"},
}};

template <typename Table, typename E>
std::string_view name_of(const Table& table, E e) {
  for (const auto& [value, name] : table) {
    if (value == e) return name;
  }
  return {};
}

template <typename E, typename Table>
std::optional<E> from(const Table& table, std::string_view name) {
  for (const auto& [value, text] : table) {
    if (text == name) return value;
  }
  return std::nullopt;
}

}  // namespace

std::string_view to_name(State state) {
  return name_of(kStates, state);
}
std::string_view to_name(Strategies strategy) {
  return name_of(kStrategies, strategy);
}

std::string_view to_name(TradingMode mode) {
  for (const auto& m : kModes) {
    if (m.mode == mode) return m.name;
  }
  return {};
}

std::string_view to_value(TradingMode mode) {
  for (const auto& m : kModes) {
    if (m.mode == mode) return m.value;
  }
  return {};
}

std::optional<State> state_from_name(std::string_view name) {
  return from<State>(kStates, name);
}
std::optional<Strategies> strategy_from_name(std::string_view name) {
  return from<Strategies>(kStrategies, name);
}
std::optional<TradingMode> trading_mode_from_name(std::string_view name) {
  for (const auto& m : kModes) {
    if (m.name == name) return m.mode;
  }
  return std::nullopt;
}

}  // namespace zenvor
