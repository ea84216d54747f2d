// The stored keys of one exchange, secrets in clear text (memory only). A plain value shared by the
// settings store and the exchange registry.
#pragma once

#include <string>

namespace zenvor {

struct ExchangeKeyEntry {
  std::string name;
  std::string public_key;
  std::string secret_key;  // clear text, memory only
  std::string password;    // clear text, memory only
  bool good_key = false;
};

}  // namespace zenvor
