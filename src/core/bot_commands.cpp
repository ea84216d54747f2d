#include "core/bot_commands.hpp"

#include <array>

namespace zenvor {
namespace {

constexpr unsigned bit(State s) {
  return 1u << static_cast<unsigned>(s);
}

constexpr unsigned kAnyState = ~0u;
constexpr unsigned kWorking = bit(State::RUNNING) | bit(State::STOPPING);

struct Rule {
  BotCommand command;
  unsigned states;  // bits of the states that take the command
  bool long_only;
};

constexpr std::array kRules{
    Rule{BotCommand::start, bit(State::STOPPED), false},
    Rule{BotCommand::stop, bit(State::RUNNING), false},
    Rule{BotCommand::resume, bit(State::STOPPING), false},
    Rule{BotCommand::forced_stop, kWorking, false},
    Rule{BotCommand::sell_all_and_stop, kWorking, true},
    Rule{BotCommand::reset_profit, kAnyState, false},
    Rule{BotCommand::save_settings, kAnyState, false},
    Rule{BotCommand::delete_bot, bit(State::STOPPED), false},
};

const Rule& rule(BotCommand command) {
  for (const Rule& r : kRules) {
    if (r.command == command) return r;
  }
  return kRules.front();  // every command has its row
}

}  // namespace

bool command_allowed(BotCommand command, State state, Strategies strategy) {
  const Rule& r = rule(command);
  return (r.states & bit(state)) != 0 && (!r.long_only || strategy == Strategies::LONG);
}

}  // namespace zenvor
