// zenvorctl simulate: replays a scenario file through the engine on the simulated exchange and prints
// the report on stdout; progress and notes go to stderr.
#include <iostream>

#include "args.hpp"
#include "commands.hpp"
#include "simulate/runner.hpp"
#include "simulate/scenario.hpp"

namespace zenvorctl {

int run_simulate(const Words& words, std::ostream& out, std::ostream& err) {
  const Args args(words, {"db", "candles"}, {});
  if (args.positional().size() != 1) throw UsageError("one scenario FILE is expected");
  std::map<std::string, std::filesystem::path> candles;
  if (auto c = args.get("candles")) {
    // PAIR=FILE, or FILE for the scenario's only market.
    const auto eq = c->find('=');
    if (eq != std::string::npos && c->substr(0, eq).find('/') != std::string::npos) {
      candles[c->substr(0, eq)] = c->substr(eq + 1);
    } else {
      candles[""] = *c;
    }
  }
  zenvor::SimulateOptions options;
  if (auto db = args.get("db")) options.db_dir = *db;
  options.progress = &err;
  try {
    const zenvor::Scenario scenario = zenvor::load_scenario(args.positional().front(), candles);
    out << zenvor::report_text(zenvor::run_scenario(scenario, options)) << std::flush;
  } catch (const zenvor::ScenarioError& e) {
    throw Failure(e.what());
  }
  return 0;
}

int cmd_simulate(const Words& words) {
  return run_simulate(words, std::cout, std::cerr);
}

}  // namespace zenvorctl
