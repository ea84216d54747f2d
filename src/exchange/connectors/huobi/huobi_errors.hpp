// Huobi spot: failure answers into the client's failure kinds. Huobi reports most failures in a
// 200 answer with status "error" (v1) or a code other than 200 (v2). Pure; safe from any thread.
#pragma once

#include <optional>
#include <span>
#include <string_view>

#include "exchange/client/client_error.hpp"
#include "exchange/client/http_transport.hpp"

namespace zenvor::connectors::huobi {

struct ErrorRow {
  std::string_view code;  // err-code, or a v2 code as text
  ClientErrorKind kind;
};

std::span<const ErrorRow> error_table();
std::optional<ClientErrorKind> kind_of_code(std::string_view code);

// Returns for a success; otherwise throws the ClientError the answer stands for.
void check_response(const HttpResponse& response);

}  // namespace zenvor::connectors::huobi
