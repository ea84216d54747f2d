// What an exchange answer means when it is not a success: the client's failure kind, the exchange's
// own words, the retry hint, and whether the exchange rejected our timestamp. Shared by the
// connectors' error tables. Pure functions, safe from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "exchange/client/client_error.hpp"
#include "exchange/client/http_transport.hpp"

namespace zenvor::connectors {

struct Failure {
  ClientErrorKind kind = ClientErrorKind::exchange;
  std::string message;
  std::optional<std::int64_t> retry_after_ms;
  bool timestamp_rejected = false;  // resynchronise the clock and try once more
};

// One row of an exchange's code table.
struct CodeRow {
  std::string_view code;
  ClientErrorKind kind;
};

// One row of a message table: the kind when the exchange's message contains `fragment`.
struct MessageRow {
  std::string_view fragment;
  ClientErrorKind kind;
};

std::optional<ClientErrorKind> find_code(std::span<const CodeRow> table, std::string_view code);
std::optional<ClientErrorKind> find_message(std::span<const MessageRow> table, std::string_view message);

// The Retry-After header (seconds, as exchanges send it) in milliseconds.
std::optional<std::int64_t> retry_after_ms(const HttpHeaders& headers);

// A header's value, names compared without case.
std::optional<std::string> header(const HttpHeaders& headers, std::string_view name);

// The meaning of an HTTP status alone, for answers whose body names no known code:
// 429 and 418 throttling (with Retry-After), 5xx network, 401/403 authentication, other 4xx
// bad request. Success statuses give none.
std::optional<Failure> http_status_failure(const HttpResponse& response);

}  // namespace zenvor::connectors
