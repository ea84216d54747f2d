// zenvorctl: the engine without the window. Exit codes: 0 success, 1 failure, 2 bad usage.
#include <cstdio>
#include <exception>
#include <iostream>
#include <string>

#include "args.hpp"
#include "commands.hpp"

namespace {

using namespace zenvorctl;

constexpr Command kCommands[] = {
    {"grid",
     "zenvorctl grid --balance B --price P [--strategy LONG|SHORT] [--precision-mode MODE] "
     "[--price-precision X] [--amount-precision Y] [--min-cost C] [--max-cost C] [--min-amount A] "
     "[--max-amount A] [--min-price P] [--max-price P] [--first-step S] [--order-step S] [--step-plus S] "
     "[--martingale M] [--order-size S] [--profit P] [--limit-percent PCT | --limit-amount N] [--stop-loss "
     "PCT] [--json]",
     &cmd_grid},
    {"bots", "zenvorctl bots --db PATH [--json]", &cmd_bots},
    {"history",
     "zenvorctl history --db PATH [--bot ID] [--since DATE] [--until DATE] --json|--csv [--orders]   "
     "(DATE: YYYY-MM-DD[THH:MM[:SS]] UTC; --orders: the rounds' orders as CSV)",
     &cmd_history},
    {"ntp", "zenvorctl ntp --server HOST[:PORT] [--timeout S] [--json]", &cmd_ntp},
    {"exchange",
     "zenvorctl exchange NAME OP [ARGS...] [--key K] [--secret S] [--password P] [--base-url URL] "
     "[--testnet] [--client-id ID]   (keys also from ZENVOR_KEY, ZENVOR_SECRET, ZENVOR_PASSWORD)",
     &cmd_exchange},
    {"simulate", "zenvorctl simulate FILE [--db DIR] [--candles [PAIR=]FILE]...", &cmd_simulate},
    {"optimize",
     "zenvorctl optimize FILE --vary NAME=FROM:TO:STEP|NAME=A,B,C [--vary ...] [--sample N [--seed S]] "
     "[--candles [PAIR=]FILE]... [--jobs N] [--json|--csv]",
     &cmd_optimize},
};

void print_usage() {
  std::cerr << "usage:\n";
  for (const auto& c : kCommands) std::cerr << "  " << c.usage << "\n";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    print_usage();
    return 2;
  }
  const std::string name = argv[1];
  for (const auto& c : kCommands) {
    if (name != c.name) continue;
    Words words(argv + 2, argv + argc);
    try {
      return c.run(words);
    } catch (const UsageError& e) {
      std::cerr << "zenvorctl " << name << ": " << e.what() << "\nusage: " << c.usage << "\n";
      return 2;
    } catch (const std::exception& e) {
      std::cerr << "zenvorctl " << name << ": " << e.what() << "\n";
      return 1;
    }
  }
  std::cerr << "zenvorctl: unknown command '" << name << "'\n";
  print_usage();
  return 2;
}
