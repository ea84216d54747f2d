// URL pieces the connectors build requests from: percent-encoding, query strings, host checks.
// Pure functions, safe from any thread.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zenvor::url {

using Params = std::vector<std::pair<std::string, std::string>>;

// Percent-encodes everything but the unreserved characters A-Z a-z 0-9 - _ . ~ (RFC 3986).
std::string encode(std::string_view text);

// Undoes percent-encoding ("%3A" -> ":"); malformed escapes stay as they are.
std::string decode(std::string_view text);

// "k1=v1&k2=v2" in the given order, keys and values percent-encoded.
std::string query(const Params& params);

// The URL's scheme and host ("https", "api.binance.com"); empty strings when it does not parse.
struct Parts {
  std::string scheme;
  std::string host;
  std::string path;  // path and query after the host, "/" at least
};
Parts split(std::string_view url);

// 127.0.0.1/8, ::1 and localhost.
bool is_loopback_host(std::string_view host);

}  // namespace zenvor::url
