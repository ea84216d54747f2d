// Hashes, HMACs and text encodings the connectors sign with (OpenSSL underneath).
// Pure functions, safe from any thread.
#pragma once

#include <string>
#include <string_view>

namespace zenvor::crypto {

// Raw digests (binary strings).
std::string sha256(std::string_view data);
std::string sha512(std::string_view data);
std::string hmac_sha256(std::string_view key, std::string_view data);
std::string hmac_sha512(std::string_view key, std::string_view data);

// Lower-case hexadecimal of binary data.
std::string to_hex(std::string_view bytes);
// Standard base64 with padding.
std::string base64(std::string_view bytes);

}  // namespace zenvor::crypto
