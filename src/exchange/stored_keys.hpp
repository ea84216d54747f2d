// What the exchange registry reads from the program's store: the saved keys of each exchange and the
// Paper exchange's settings. The engine implements it over the settings store; tests may fake it.
// Implementations are safe from any thread.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "common/exchange_key.hpp"

namespace zenvor {

class StoredKeys {
 public:
  virtual ~StoredKeys() = default;

  virtual std::vector<ExchangeKeyEntry> exchanges() const = 0;
  virtual std::optional<ExchangeKeyEntry> get_exchange(const std::string& name) const = 0;
  // Marks the keys of `name` as not working, in memory and in the store; never throws.
  virtual void set_not_working(const std::string& name) = 0;
  virtual std::string get_setting(const std::string& name) const = 0;
  // The folder of trade.db.
  virtual std::filesystem::path directory() const = 0;
};

}  // namespace zenvor
