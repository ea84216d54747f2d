// Bot state, direction and trading mode, with the names they are stored and shown by.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zenvor {

enum class State {
  STOPPED = 0,
  RUNNING = 1,
  STOPPING = 2,
  EXTRA_STOP = 3,
  RELOAD_CONFIG = 4,
  FORCED_STOP = 5
};
enum class Strategies { SHORT, LONG };
enum class TradingMode { SPOT, MARGIN, FUTURES };

// Stored names: "RUNNING", "LONG", "SPOT"; the lower-case value of a trading mode is "spot".
std::string_view to_name(State state);
std::string_view to_name(Strategies strategy);
std::string_view to_name(TradingMode mode);
std::string_view to_value(TradingMode mode);

std::optional<State> state_from_name(std::string_view name);
std::optional<Strategies> strategy_from_name(std::string_view name);
std::optional<TradingMode> trading_mode_from_name(std::string_view name);

}  // namespace zenvor
