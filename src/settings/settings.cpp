#include "settings/settings.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <set>

#include <openssl/crypto.h>
#include <openssl/rand.h>

#include "common/exchange_info.hpp"
#include "common/logging.hpp"
#include "common/thread_annotations.hpp"
#include "exceptions/exceptions.hpp"

namespace zenvor {
namespace {

constexpr const char* kTimeLastProfit = "time_last_profit";
constexpr const char* kFullLog = "full_log";
constexpr const char* kSendProfit = "send_profit";
constexpr const char* kServiceUrl = "service_url";
constexpr const char* kAccountId = "account_id";
constexpr int kTimeLastProfitDefault = 100;

std::string lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

const char* bool_text(bool value) {
  return value ? "True" : "False";
}

std::string trim(const std::string& text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return "";
  const auto last = text.find_last_not_of(" \t\r\n");
  return text.substr(first, last - first + 1);
}

std::optional<int> parse_int(const std::string& text) {
  std::string t = trim(text);
  if (!t.empty() && t.front() == '+') t.erase(0, 1);
  int value = 0;
  const auto res = std::from_chars(t.data(), t.data() + t.size(), value);
  if (t.empty() || res.ec != std::errc() || res.ptr != t.data() + t.size()) return std::nullopt;
  return value;
}

std::string new_uuid() {
  unsigned char b[16];
  if (RAND_bytes(b, sizeof b) != 1) throw OperationalException("The system's random number generator failed");
  b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40);  // version 4: random
  b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);  // RFC 4122 variant
  char out[37];
  std::snprintf(out, sizeof out, "%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x", b[0],
                b[1], b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14],
                b[15]);
  return out;
}

}  // namespace

bool str2bool(const std::string& text) {
  const std::string t = lower(text);
  return t == "yes" || t == "true" || t == "t" || t == "1";
}

struct Settings::Impl {
  // Constant after construction
  std::shared_ptr<Store> db;
  std::filesystem::path secret_file;
  int kdf_iterations = SecretBox::kDefaultIterations;

  // Guarded by map_mutex
  mutable Mutex map_mutex;
  std::map<std::string, std::string> map GUARDED_BY(map_mutex);
  std::set<std::string> warned_bad_values GUARDED_BY(map_mutex);

  // Held while a value goes to the table and then to the map, so that two writers of one setting
  // leave the table and the map with the same value. Taken before map_mutex, never after it.
  Mutex write_mutex;

  // Guarded by keys_mutex
  mutable Mutex keys_mutex;
  std::vector<ExchangeKeyEntry> keys GUARDED_BY(keys_mutex);

  // Guarded by box_mutex; made on first use
  mutable Mutex box_mutex;
  std::unique_ptr<SecretBox> box GUARDED_BY(box_mutex);

  std::optional<std::string> lookup(const std::string& name) const {
    MutexLock lock(map_mutex);
    auto it = map.find(name);
    if (it == map.end() || it->second.empty()) return std::nullopt;
    return it->second;
  }

  // The stored text of a setting, writing `fallback` to the table and the map when it has none.
  std::string value_or_store(const std::string& name, const std::string& fallback) {
    if (auto v = lookup(name)) return *v;
    MutexLock write(write_mutex);
    if (auto v = lookup(name)) return *v;  // another thread wrote it meanwhile
    SettingsModel::save(*db, name, fallback);
    MutexLock lock(map_mutex);
    map[name] = fallback;
    return fallback;
  }

  void store(const std::string& name, const std::string& value) {
    MutexLock write(write_mutex);
    SettingsModel::save(*db, name, value);
    MutexLock lock(map_mutex);
    map[name] = value;
  }

  const SecretBox& secret_box() {
    MutexLock lock(box_mutex);
    if (!box) {
      std::string secret = load_or_create_secret(secret_file, [this] {
        const auto rows = ExchangeModel::get_keys(*db);
        return std::any_of(rows.begin(), rows.end(),
                           [](const auto& r) { return !r->secret_key.empty() || !r->password.empty(); });
      });
      box = std::make_unique<SecretBox>(md5_hex(secret), kdf_iterations);
      OPENSSL_cleanse(secret.data(), secret.size());
    }
    return *box;
  }

  // The clear text of a stored value; `what` and `exchange` only name it in the warning.
  std::string reveal(const std::string& stored, const char* what, const std::string& exchange) {
    if (stored.empty()) return "";
    if (auto plain = secret_box().decrypt(stored)) return std::move(*plain);
    if (exchange.empty()) {
      logging::diagnostics()->warn("A stored exchange {} cannot be decrypted; it is left empty", what);
    } else {
      logging::diagnostics()->warn(
          "The stored {} of {} cannot be decrypted (the installation secret changed or the value is "
          "damaged); enter the key again",
          what, exchange);
    }
    return "";
  }
};

const std::vector<std::string>& Settings::available_exchanges() {
  return exchange_ids();
}

Settings::Settings(std::shared_ptr<Store> store, std::filesystem::path secret_dir, int kdf_iterations)
    : impl_(std::make_shared<Impl>()) {
  if (!store) throw OperationalException("The settings need an open store");
  impl_->db = std::move(store);
  impl_->secret_file =
      secret_dir.empty() ? std::filesystem::path(kSecretFileName) : secret_dir / kSecretFileName;
  impl_->kdf_iterations = kdf_iterations;
  // load_settings: a later row of the same name wins.
  for (const auto& row : SettingsModel::get_settings(*impl_->db)) impl_->map[row->name] = row->value;
}

Store& Settings::store() const {
  return *impl_->db;
}

std::filesystem::path Settings::directory() const {
  return impl_->secret_file.parent_path();
}

std::string Settings::get_setting(const std::string& name) const {
  MutexLock lock(impl_->map_mutex);
  auto it = impl_->map.find(name);
  return it == impl_->map.end() ? std::string() : it->second;
}

void Settings::set(const std::string& name, const std::string& value) {
  MutexLock lock(impl_->map_mutex);
  impl_->map[name] = value;
}

void Settings::save(const std::string& name, const std::string& value) {
  SettingsModel::save(*impl_->db, name, value);
}

int Settings::time_last_profit() {
  const std::string text = impl_->value_or_store(kTimeLastProfit, std::to_string(kTimeLastProfitDefault));
  if (auto v = parse_int(text)) return *v;
  // A hand-edited value that is no number: keep it in the table for the user, use the default.
  {
    MutexLock lock(impl_->map_mutex);
    if (!impl_->warned_bad_values.insert(kTimeLastProfit).second) return kTimeLastProfitDefault;
  }
  logging::diagnostics()->warn("The setting {} holds '{}', which is not a whole number; using {}",
                               kTimeLastProfit, text, kTimeLastProfitDefault);
  return kTimeLastProfitDefault;
}

bool Settings::full_log() {
  return str2bool(impl_->value_or_store(kFullLog, bool_text(true)));
}
bool Settings::send_profit() {
  return str2bool(impl_->value_or_store(kSendProfit, bool_text(true)));
}

void Settings::set_time_last_profit(int value) {
  impl_->store(kTimeLastProfit, std::to_string(value));
}
void Settings::set_full_log(bool value) {
  impl_->store(kFullLog, bool_text(value));
}
void Settings::set_send_profit(bool value) {
  impl_->store(kSendProfit, bool_text(value));
}

std::string Settings::service_url() const {
  return trim(get_setting(kServiceUrl));
}

std::string Settings::account_id() {
  if (auto v = impl_->lookup(kAccountId)) return *v;
  MutexLock write(impl_->write_mutex);
  if (auto v = impl_->lookup(kAccountId)) return *v;
  const std::string id = new_uuid();
  SettingsModel::save(*impl_->db, kAccountId, id);
  MutexLock lock(impl_->map_mutex);
  impl_->map[kAccountId] = id;
  return id;
}

std::optional<ExchangeKeyEntry> Settings::get_exchange(const std::string& name) const {
  MutexLock lock(impl_->keys_mutex);
  for (const auto& e : impl_->keys) {
    if (e.name == name) return e;
  }
  return std::nullopt;
}

std::vector<ExchangeKeyEntry> Settings::exchanges() const {
  MutexLock lock(impl_->keys_mutex);
  return impl_->keys;
}

void Settings::set_good_key(const std::string& name, bool good) {
  MutexLock lock(impl_->keys_mutex);
  for (auto& e : impl_->keys) {
    if (e.name == name) {
      e.good_key = good;
      return;
    }
  }
}

std::vector<std::string> Settings::working_exchanges() const {
  std::vector<std::string> out;
  MutexLock lock(impl_->keys_mutex);
  for (const auto& e : impl_->keys) {
    if (!e.good_key) continue;
    std::string name = lower(e.name);
    if (!name.empty()) name[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(name[0])));
    out.push_back(std::move(name));
  }
  // The Paper exchange needs no keys, so it always works; last, so stored keys come first.
  out.push_back("Paper");
  return out;
}

void Settings::set_exchange(const ExchangeModel& row) {
  // Decrypted before taking the list's lock: a key derivation takes tens of milliseconds.
  const bool stored_key = !row.public_key.empty() || !row.secret_key.empty();
  const auto version =
      static_cast<int>(row.key_version.value_or(stored_key ? kUnrecordedKeyVersion : kNewKeyVersion));
  ExchangeKeyEntry entry{row.name,
                         row.public_key,
                         impl_->reveal(row.secret_key, "API secret", row.name),
                         impl_->reveal(row.password, "pass phrase", row.name),
                         row.good_key,
                         version};
  MutexLock lock(impl_->keys_mutex);
  for (auto& e : impl_->keys) {
    if (e.name == entry.name) {
      e.public_key = std::move(entry.public_key);
      e.secret_key = std::move(entry.secret_key);
      e.password = std::move(entry.password);
      e.good_key = entry.good_key;
      e.key_version = entry.key_version;
      return;
    }
  }
  impl_->keys.push_back(std::move(entry));
}

void Settings::update_exchanges() {
  // On a first start this makes the secret, before any key can be saved under it.
  impl_->secret_box();

  const auto& available = available_exchanges();
  auto rows = ExchangeModel::get_keys(*impl_->db);
  bool added = false;
  for (const auto& name : available) {
    const bool present =
        std::any_of(rows.begin(), rows.end(), [&](const auto& r) { return r->name == name; });
    if (present) continue;
    auto row = std::make_shared<ExchangeModel>();
    row->name = name;
    Record::add(*impl_->db, row);
    Record::commit(*impl_->db);
    added = true;
  }
  if (added) rows = ExchangeModel::get_keys(*impl_->db);

  std::vector<std::int64_t> foreign;
  for (const auto& row : rows) {
    if (std::find(available.begin(), available.end(), row->name) != available.end()) {
      set_exchange(*row);
    } else {
      foreign.push_back(row->id);
    }
  }
  if (!foreign.empty()) ExchangeModel::delete_(*impl_->db, foreign);
}

std::string Settings::encrypt_exchange_secret(const std::string& text) const {
  if (text.empty()) return "";
  return impl_->secret_box().encrypt(text);
}

std::string Settings::decrypt_exchange_secret(const std::string& text) const {
  return impl_->reveal(text, "secret", "");
}

}  // namespace zenvor
