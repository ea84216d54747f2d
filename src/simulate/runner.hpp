// Replays a scenario through the program's own pieces: the bot registry, the exchange registry and
// adapters, the store (trade.db in a working folder) and the application settings, against the
// simulated exchange, in virtual time. `restart` events end the program as a crash would and build it
// again from the same trade.db, while the exchange (which a crash of the program does not touch) keeps
// its state and goes on filling orders.
// Threads: run_scenario drives the virtual clock from the calling thread; the engine's threads (bot
// workers, adapter refreshers, the registry's set-up) run as fibers of that thread, one at a time, so
// a run is deterministic and a hand-over costs no OS context switch. Each program start of a run has
// its own environment (log files, printed lines, order tags) and its own store, so two runs may go at
// once on two threads of one process.
#pragma once

#include <filesystem>
#include <functional>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "simulate/scenario.hpp"

namespace zenvor {

class Bot;
class SimExchange;

struct SimulateOptions {
  // Folder for trade.db and the log files; it must not hold a trade.db yet. Empty: a temporary
  // folder, removed afterwards.
  std::filesystem::path db_dir;
  // Called with the temporary folder once it is made, so that a caller can remove it when the
  // process is ended by a signal. Null: not called.
  std::function<void(const std::filesystem::path&)> on_temporary_dir;
  // Progress lines of long replays and notes on events that could not be carried out; null: none.
  std::ostream* progress = nullptr;
  // Called at until_ms, before the program ends, with the scenario's bots in their order (null for
  // one that is not in the store); lets a caller look at what the engine holds. Null: not called.
  std::function<void(const std::vector<std::shared_ptr<Bot>>& bots, const SimExchange& exchange)> inspect;
  // Adds "positions" to the report, the bots' open positions looked at every minute of the run:
  // `max_drawdown`, their largest loss together at the price of the moment; `max_capital`, the most
  // quote they tied up at once (positions at their fill cost, plus what resting orders reserve of the
  // bots' quote currencies); `time_in_position_ms`, the time some bot held a position. For a
  // parameter search; the rest of the report is the same with or without it.
  bool track_positions = false;
};

// Runs the scenario and returns its report. Throws ScenarioError for a working folder that cannot
// be used; failures of the engine during the run are what the report shows.
nlohmann::ordered_json run_scenario(const Scenario& scenario, const SimulateOptions& options = {});

// The report as printed: two-space indented JSON, numbers in their shortest round-trip form (with
// ".0" on whole reals), a final newline.
std::string report_text(const nlohmann::ordered_json& report);

}  // namespace zenvor
