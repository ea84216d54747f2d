// The rule for currency codes that come from outside (a scenario, a stored bot): they name the bot,
// its log file and its threads, so they must never steer a path out of the working folder.
#pragma once

#include <string_view>

namespace zenvor {

// Letters and digits, with ".", "-" or "_" after the first character; 1 to 20 characters.
bool is_currency_code(std::string_view code);

}  // namespace zenvor
