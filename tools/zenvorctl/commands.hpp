// The zenvorctl subcommands. Each takes the words after its name, prints its result on stdout
// (JSON with --json) and returns 0; it throws UsageError or Failure otherwise.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace zenvorctl {

using Words = std::vector<std::string>;

struct Command {
  const char* name;
  const char* usage;
  int (*run)(const Words& args);
};

int cmd_grid(const Words& args);
// cmd_grid writing to `out`, for tests.
int run_grid(const Words& args, std::ostream& out);
int cmd_bots(const Words& args);
int cmd_history(const Words& args);
// cmd_history writing to `out` and `err`, for tests.
int run_history(const Words& args, std::ostream& out, std::ostream& err);
int cmd_ntp(const Words& args);
int cmd_exchange(const Words& args);
int cmd_simulate(const Words& args);
// cmd_simulate writing the report to `out` and progress to `err`, for tests.
int run_simulate(const Words& args, std::ostream& out, std::ostream& err);
int cmd_optimize(const Words& args);
int run_optimize(const Words& args, std::ostream& out, std::ostream& err);

}  // namespace zenvorctl
