// Failure kinds of plain HTTP answers, shared by the connectors whose exchanges leave some failures
// to the HTTP status. Pure; safe from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "exchange/client/client_error.hpp"
#include "exchange/client/http_transport.hpp"

namespace zenvor::connectors {

// 401/403 authentication, 418/429 throttling, 5xx network, other 4xx bad request, else exchange.
ClientErrorKind kind_of_http_status(int status);

// A header's value by case-insensitive name; empty when absent.
std::string header_value(const HttpHeaders& headers, const std::string& name);

// Retry-After in whole seconds (the only form exchanges send), as milliseconds.
std::optional<std::int64_t> retry_after_ms(const HttpHeaders& headers);

// The start of an answer body for a message: at most 200 characters, controls blanked.
std::string body_excerpt(const std::string& body);

}  // namespace zenvor::connectors
