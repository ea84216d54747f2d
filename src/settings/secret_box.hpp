// Encryption of the exchange secrets kept in trade.db and the installation secret it is keyed on.
// SecretBox is safe from any thread (its key cache is guarded); the secret file is read or created
// once per process by the Settings store.
#pragma once

#include <array>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "common/thread_annotations.hpp"

namespace zenvor {

// AES-256-GCM under a key derived from a password with PBKDF2-HMAC-SHA256. Every value carries its
// own random salt and nonce, stored as "v1:" + base64(salt 16 | nonce 12 | ciphertext | tag 16).
class SecretBox {
 public:
  static constexpr int kDefaultIterations = 100'000;
  static constexpr std::string_view kPrefix = "v1:";

  // `iterations` below the default is meant for tests only; values made with one count can be read
  // only with the same count.
  explicit SecretBox(std::string password, int iterations = kDefaultIterations);
  ~SecretBox();
  SecretBox(const SecretBox&) = delete;
  SecretBox& operator=(const SecretBox&) = delete;

  std::string encrypt(std::string_view plain) const;
  // The plain text, or none when the value is damaged, of another format or made under another
  // password.
  std::optional<std::string> decrypt(std::string_view stored) const;

 private:
  using Key = std::array<unsigned char, 32>;
  Key key_for(const std::string& salt) const;

  // Constant after construction
  std::string password_;
  int iterations_;
  // Guarded by mutex_: keys by salt, so that a value read again costs no new derivation (about
  // 50 ms each at the default count).
  mutable Mutex mutex_;
  mutable std::map<std::string, Key> keys_ GUARDED_BY(mutex_);
};

// MD5 digest as 32 lower-case hexadecimal digits.
std::string md5_hex(std::string_view bytes);

inline constexpr const char* kSecretFileName = "zenvor.secret";
inline constexpr std::size_t kSecretSize = 32;

// Reads the installation secret from `file`. When the file is absent it is created with 32 bytes
// from the system's generator, readable by the owner only, unless `secrets_stored()` reports that
// encrypted values exist already: a new secret would make them unreadable, so that case, like an
// unreadable or damaged file, throws OperationalException naming the file.
std::string load_or_create_secret(const std::filesystem::path& file,
                                  const std::function<bool()>& secrets_stored);

}  // namespace zenvor
