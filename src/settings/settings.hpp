// Application settings and the exchange key list, with stored secrets encrypted. One instance is
// shared by the window, the registries and every bot; all members are safe from any thread.
#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "repository/records.hpp"

namespace zenvor {

struct ExchangeKeyEntry {
  std::string name;
  std::string public_key;
  std::string secret_key;  // clear text, memory only
  std::string password;    // clear text, memory only
  bool good_key = false;
};

bool str2bool(const std::string& text);

class Settings {
 public:
  static constexpr const char* kVersion = "2.5.4";

  // Loads the table `settings`. `secret_dir` holds the installation secret file (beside trade.db).
  explicit Settings(std::filesystem::path secret_dir = {});

  std::string version() const { return kVersion; }
  std::string get_setting(const std::string& name) const;
  void set(const std::string& name, const std::string& value);
  static void save(const std::string& name, const std::string& value);

  int time_last_profit();
  bool full_log();
  bool send_profit();
  void set_time_last_profit(int value);
  void set_full_log(bool value);
  void set_send_profit(bool value);

  // A copy of the entry, or none. Entries are changed only through the calls below.
  std::optional<ExchangeKeyEntry> get_exchange(const std::string& name) const;
  std::vector<ExchangeKeyEntry> exchanges() const;
  void set_good_key(const std::string& name, bool good);
  std::vector<std::string> working_exchanges() const;  // "Binance", "Okx", ...
  void set_exchange(const ExchangeModel& row);
  void update_exchanges();

  std::string encrypt_exchange_secret(const std::string& text) const;
  std::string decrypt_exchange_secret(const std::string& text) const;

 private:
  struct Impl;
  std::shared_ptr<Impl> impl_;
};

}  // namespace zenvor
