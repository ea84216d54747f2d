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
// restarts (Environment::next_order_tag_serial).
std::string make_order_tag(std::int64_t bot_id, std::uint64_t unique);

// The bot id a client order id names, or none for orders that no bot of this program placed.
std::optional<std::int64_t> order_tag_bot(std::string_view client_order_id);

}  // namespace zenvor
