#include "exchange/connectors/common/failure.hpp"

#include <charconv>

#include "exchange/connectors/common/json_read.hpp"

namespace zenvor::connectors {

std::optional<ClientErrorKind> find_code(std::span<const CodeRow> table, std::string_view code) {
  for (const auto& row : table) {
    if (row.code == code) return row.kind;
  }
  return std::nullopt;
}

std::optional<ClientErrorKind> find_message(std::span<const MessageRow> table, std::string_view message) {
  const std::string text = lower(message);
  for (const auto& row : table) {
    if (text.find(lower(row.fragment)) != std::string::npos) return row.kind;
  }
  return std::nullopt;
}

std::optional<std::string> header(const HttpHeaders& headers, std::string_view name) {
  const std::string wanted = lower(name);
  for (const auto& [k, v] : headers) {
    if (lower(k) == wanted) return v;
  }
  return std::nullopt;
}

std::optional<std::int64_t> retry_after_ms(const HttpHeaders& headers) {
  const auto value = header(headers, "Retry-After");
  if (!value) return std::nullopt;
  double seconds = 0;
  const auto [end, ec] = std::from_chars(value->data(), value->data() + value->size(), seconds);
  if (ec != std::errc() || end != value->data() + value->size() || seconds < 0 || seconds > 7 * 86400.0) {
    return std::nullopt;  // an HTTP date or garbage: no hint
  }
  return static_cast<std::int64_t>(seconds * 1000.0);
}

std::optional<Failure> http_status_failure(const HttpResponse& response) {
  const int s = response.status;
  if (s >= 200 && s < 300) return std::nullopt;
  Failure f;
  f.message = "HTTP " + std::to_string(s);
  if (s == 429 || s == 418) {
    f.kind = ClientErrorKind::throttling;  // 418: the address is banned for having ignored 429s
    f.retry_after_ms = retry_after_ms(response.headers);
  } else if (s >= 500 || s == 408) {
    f.kind = ClientErrorKind::network;  // the outcome of the request is unknown
  } else if (s == 401 || s == 403) {
    f.kind = ClientErrorKind::authentication;
  } else if (s >= 400) {
    f.kind = ClientErrorKind::bad_request;
  } else {
    f.kind = ClientErrorKind::exchange;  // 1xx/3xx: nothing a REST client should get
  }
  return f;
}

}  // namespace zenvor::connectors
