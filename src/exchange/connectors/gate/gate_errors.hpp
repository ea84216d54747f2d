// Gate API v4: failure answers into the client's failure kinds. Pure; safe from any thread.
#pragma once

#include <optional>
#include <span>
#include <string_view>

#include "exchange/client/client_error.hpp"
#include "exchange/client/http_transport.hpp"

namespace zenvor::connectors::gate {

struct ErrorRow {
  std::string_view label;
  ClientErrorKind kind;
};

// Gate's error labels, one row each.
std::span<const ErrorRow> error_table();
std::optional<ClientErrorKind> kind_of_label(std::string_view label);

// Returns for a success; otherwise throws the ClientError the answer stands for (no answer at all
// is a network failure, a throttling answer carries Retry-After as retry_after_ms).
void check_response(const HttpResponse& response);

}  // namespace zenvor::connectors::gate
