// The six exchanges the program trades on and what it knows of each, in the program's order (the
// order of the table `exchanges` and of every list of exchanges). Constant data.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zenvor {

// How a market's `precision` values are read.
enum class PrecisionMode { decimal_places, significant_digits, tick_size };
std::string_view to_name(PrecisionMode mode);  // "decimal_places", "significant_digits", "tick_size"
std::optional<PrecisionMode> precision_mode_from_name(std::string_view name);

struct ExchangeInfo {
  std::string_view id;            // "binance": stored, logged, and the key of its client and adapter
  std::string_view display_name;  // how the simulated exchange calls itself: "Gate.io"
  bool needs_passphrase;          // the API keys include a passphrase
  bool has_testnet;               // the REST connector can switch to a testnet
  PrecisionMode precision_mode;   // how its markets' precision reads
};

inline constexpr std::array<ExchangeInfo, 6> kExchangeInfo{{
    {"binance", "Binance", false, true, PrecisionMode::tick_size},
    {"okx", "OKX", true, true, PrecisionMode::tick_size},
    {"bybit", "Bybit", false, true, PrecisionMode::tick_size},
    {"gate", "Gate.io", false, true, PrecisionMode::decimal_places},
    {"huobi", "Huobi", false, false, PrecisionMode::decimal_places},
    {"kucoin", "KuCoin", true, false, PrecisionMode::tick_size},
}};

// The row of `id`; null for any other text.
const ExchangeInfo* exchange_info(std::string_view id);
// The ids, in the table's order.
const std::vector<std::string>& exchange_ids();

}  // namespace zenvor
