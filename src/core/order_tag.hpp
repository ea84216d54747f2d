// Client order ids that tag every order the program places with the bot that placed it, so that
// bots sharing a pair tell their own orders from each other's. Pure functions, safe from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zenvor {

// Longest tag: the tightest limit among the exchanges once their own prefixes are added.
inline constexpr std::size_t kOrderTagMaxLength = 20;

// "zv" + bot id + "x" + a base-36 number unique to this order: letters and digits only, at most
// kOrderTagMaxLength characters. `unique` should grow with time so that tags stay unique across
// restarts (see next_order_tag_serial).
std::string make_order_tag(std::int64_t bot_id, std::uint64_t unique);

// The bot id a client order id names, or none for orders that no bot of this program placed.
std::optional<std::int64_t> order_tag_bot(std::string_view client_order_id);

// A process-wide serial that is strictly increasing and starts from the time: now_ms * 64, or one more
// than the previous serial when that is larger. Safe from any thread.
std::uint64_t next_order_tag_serial(std::int64_t now_ms);
// Forgets the last serial, as a new process would start (the simulator's program restarts and runs).
void reset_order_tag_serial();

}  // namespace zenvor
