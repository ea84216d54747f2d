// Application settings and the exchange key list, with stored secrets encrypted. One instance is
// shared by the window, the registries and every bot; all members are safe from any thread (the map
// and the key list sit behind their own mutexes, and no lock is held while a key is derived).
#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "common/exchange_key.hpp"
#include "repository/records.hpp"
#include "settings/secret_box.hpp"

namespace zenvor {

// True for "yes", "true", "t" and "1" in any case; false for every other text.
bool str2bool(const std::string& text);

class Settings {
 public:
  static constexpr const char* kVersion = "2.5.4";

  // The exchanges the program supports, in the order the table `exchanges` is filled.
  static const std::vector<std::string>& available_exchanges();

  // Loads the table `settings` of `store`, which it keeps and hands to whoever it is given to.
  // `secret_dir` holds the installation secret file kSecretFileName (beside trade.db; the working
  // directory when empty). `kdf_iterations` is lowered by tests only.
  explicit Settings(std::shared_ptr<Store> store, std::filesystem::path secret_dir = {},
                    int kdf_iterations = SecretBox::kDefaultIterations);

  // The store the settings live in: the program's (or the replay run's) trade.db.
  Store& store() const;

  std::string version() const { return kVersion; }
  // The folder of trade.db and the installation secret (empty: the working directory).
  std::filesystem::path directory() const;
  std::string get_setting(const std::string& name) const;
  void set(const std::string& name, const std::string& value);
  // Writes the setting to the table only (the map keeps what it was loaded with).
  void save(const std::string& name, const std::string& value);

  int time_last_profit();
  bool full_log();
  bool send_profit();
  void set_time_last_profit(int value);
  void set_full_log(bool value);
  void set_send_profit(bool value);

  // Base address of the profit report service ("https://host[:port]"); empty: no report is sent.
  std::string service_url() const;
  // This installation's id for the profit report: a random UUID, created and stored on first use.
  std::string account_id();

  // A copy of the entry, or none. Entries are changed only through the calls below.
  std::optional<ExchangeKeyEntry> get_exchange(const std::string& name) const;
  std::vector<ExchangeKeyEntry> exchanges() const;
  void set_good_key(const std::string& name, bool good);
  // "Binance", "Okx", ... for the stored working keys, then "Paper", which needs none.
  std::vector<std::string> working_exchanges() const;
  // Loads a row, decrypting its secrets; a value that cannot be decrypted gives the empty text and
  // one warning naming the exchange.
  void set_exchange(const ExchangeModel& row);
  // Adds the missing rows of the available exchanges, deletes foreign rows and loads the rest. Makes
  // the installation secret on a first start; throws OperationalException when it is missing or
  // unreadable while stored secrets depend on it.
  void update_exchanges();

  // Empty texts stay empty (the table's "none"); everything else becomes "v1:..." and back.
  std::string encrypt_exchange_secret(const std::string& text) const;
  std::string decrypt_exchange_secret(const std::string& text) const;

 private:
  struct Impl;
  std::shared_ptr<Impl> impl_;
};

}  // namespace zenvor
