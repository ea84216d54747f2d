// A scenario of `zenvorctl simulate`: the simulated market, the application settings, the bots and
// the timed events, read from JSON and checked whole before anything runs, so that a bad file is
// refused with the field at fault instead of failing half-way through a replay. Plain data, no threads.
//
// Times in a scenario are milliseconds from its start. The virtual clock reads `epoch_ms` at the
// start; candles whose times are real dates (history) keep them, and the scenario's start is then
// their first candle.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "enums/enums.hpp"
#include "exchange/sim/sim_exchange.hpp"

namespace zenvor {

class BotSettingsModel;

// A scenario that cannot be run; the message names the file (when read from one) and the field.
struct ScenarioError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

struct ScenarioBot {
  std::string pair;
  Strategies strategy = Strategies::LONG;
  nlohmann::json settings = nlohmann::json::object();  // bot_settings columns by name
};

struct ScenarioEvent {
  std::size_t index = 0;  // position in the file's list
  std::int64_t at_ms = 0;
  std::string action;
  int bot = -1;                                        // bot actions
  nlohmann::json settings = nlohmann::json::object();  // set
  std::int64_t down_ms = 0;                            // restart, stream_down
  std::string currency;                                // deposit, withdraw
  double amount = 0.0;                                 // deposit, withdraw, place_order, fill
  std::string pair, side, type;                        // place_order
  std::optional<double> price;                         // place_order (limit)
  std::string order_id;                                // cancel_order, fill
};

struct Scenario {
  std::int64_t seed = 1;  // names the installation in the profit reports; the market has no chance in it
  std::int64_t until_ms = 0;
  std::int64_t epoch_ms = 0;
  SimConfig market;                             // path and candle times already on the virtual clock
  std::map<std::string, std::string> settings;  // application settings: name -> stored text
  std::vector<ScenarioBot> bots;
  std::vector<ScenarioEvent> events;  // in time order; equal times keep the file's order
};

// The virtual clock's reading at a scenario's start when no history dates it (a whole day, so that
// minutes and candle periods begin on the scenario's own round times).
inline constexpr std::int64_t kScenarioEpochMs = 1'699'920'000'000;

// Reads a scenario. `candle_files` (pair -> CSV file; "" for the only market) replace those pairs' paths;
// relative candle file names inside the scenario are found from `base_dir`. Throws ScenarioError naming the
// field.
Scenario parse_scenario(const nlohmann::json& scenario, const std::filesystem::path& base_dir = {},
                        const std::map<std::string, std::filesystem::path>& candle_files = {});
// Reads the file; every message starts with the file's path.
Scenario load_scenario(const std::filesystem::path& file,
                       const std::map<std::string, std::filesystem::path>& candle_files = {});

// Sets one column of bot_settings by its name from a JSON value; throws ScenarioError naming `field`
// for an unknown column or a value of the wrong kind.
void apply_bot_setting(BotSettingsModel& settings, const std::string& column, const nlohmann::json& value,
                       const std::string& field);

}  // namespace zenvor
