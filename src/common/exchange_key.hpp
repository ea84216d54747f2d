// The stored keys of one exchange, secrets in clear text (memory only). A plain value shared by the
// settings store and the exchange registry.
#pragma once

#include <string>

namespace zenvor {

// KuCoin API key versions: what the key panel offers for a new key, and what a key stored before
// the version was kept was always sent as (so that is the version it was made with).
inline constexpr int kNewKeyVersion = 3;
inline constexpr int kUnrecordedKeyVersion = 2;

struct ExchangeKeyEntry {
  std::string name;
  std::string public_key;
  std::string secret_key;  // clear text, memory only
  std::string password;    // clear text, memory only
  bool good_key = false;
  int key_version = kNewKeyVersion;  // KuCoin: the version the key was made with
};

}  // namespace zenvor
