// The exchange registry's view of the settings store: the stored keys, and the keys found not
// working written back to the table `exchanges`. Safe from any thread, as Settings is.
#pragma once

#include <memory>

#include "exchange/stored_keys.hpp"

namespace zenvor {

class Settings;

// Null for null settings (the registry then builds no adapter).
std::shared_ptr<StoredKeys> settings_keys(std::shared_ptr<Settings> settings);

}  // namespace zenvor
