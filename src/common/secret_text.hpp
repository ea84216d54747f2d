// Keeps secrets out of texts that are logged or shown: error messages may echo what was sent.
#pragma once

#include <string>
#include <vector>

namespace zenvor {

// `text` with every occurrence of the `secrets` replaced by "***" (texts under 4 characters are left).
std::string blank_out_secrets(std::string text, const std::vector<std::string>& secrets);

}  // namespace zenvor
