// The exchange registry's view of the settings store: the stored keys, and the keys found not
// working written back to the table `exchanges`. Safe from any thread, as Settings is.
#pragma once

#include <memory>

#include "exchange/stored_keys.hpp"

namespace zenvor {

class Environment;
class Settings;

// Null for null settings (the registry then builds no adapter). A failure to store a key as not
// working is logged in `env`'s log file of the exchange.
std::shared_ptr<StoredKeys> settings_keys(std::shared_ptr<Settings> settings,
                                          std::shared_ptr<Environment> env = nullptr);

}  // namespace zenvor
