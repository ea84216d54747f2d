#include "exchange/connectors/http_status.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>

namespace zenvor::connectors {

ClientErrorKind kind_of_http_status(int status) {
  if (status == 401 || status == 403) return ClientErrorKind::authentication;
  if (status == 418 || status == 429) return ClientErrorKind::throttling;
  if (status >= 500) return ClientErrorKind::network;
  if (status >= 400) return ClientErrorKind::bad_request;
  return ClientErrorKind::exchange;
}

std::string header_value(const HttpHeaders& headers, const std::string& name) {
  for (const auto& [key, value] : headers) {
    if (key.size() == name.size() && std::equal(key.begin(), key.end(), name.begin(), [](char a, char b) {
          return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
        })) {
      return value;
    }
  }
  return {};
}

std::optional<std::int64_t> retry_after_ms(const HttpHeaders& headers) {
  const std::string value = header_value(headers, "Retry-After");
  std::int64_t seconds = 0;
  const auto res = std::from_chars(value.data(), value.data() + value.size(), seconds);
  if (value.empty() || res.ec != std::errc() || seconds < 0 || seconds > 86'400) return std::nullopt;
  return seconds * 1000;
}

std::string body_excerpt(const std::string& body) {
  std::string out = body.substr(0, 200);
  for (char& c : out) {
    if (std::iscntrl(static_cast<unsigned char>(c))) c = ' ';
  }
  return out;
}

}  // namespace zenvor::connectors
