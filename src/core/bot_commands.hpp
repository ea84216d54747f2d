// What a user may tell a bot, and in which states: the one table the bot page, the replay and the
// bot's own commands consult. Pure; safe from any thread.
#pragma once

#include "enums/enums.hpp"

namespace zenvor {

enum class BotCommand {
  start,              // a stopped bot begins a new start (or recovers its stored round)
  stop,               // a running bot finishes its round, then stops
  resume,             // a stopping bot calls the stop off and works on
  forced_stop,        // the worker stops at its next check, orders left as they are
  sell_all_and_stop,  // a long bot sells its position at the market and stops
  reset_profit,
  save_settings,
  delete_bot,  // offered for a stopped bot; the registry stops any worker first all the same
};

// True when a bot in `state` trading `strategy` takes the command.
bool command_allowed(BotCommand command, State state, Strategies strategy);

}  // namespace zenvor
