#include "common/secret_text.hpp"

namespace zenvor {

std::string blank_out_secrets(std::string text, const std::vector<std::string>& secrets) {
  for (const std::string& secret : secrets) {
    // Texts this short are no real key, and blanking them would garble ordinary words.
    if (secret.size() < 4) continue;
    for (auto pos = text.find(secret); pos != std::string::npos; pos = text.find(secret, pos + 3)) {
      text.replace(pos, secret.size(), "***");
    }
  }
  return text;
}

}  // namespace zenvor
