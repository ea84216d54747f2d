// KuCoin spot: failure answers into the client's failure kinds. Every answer carries a code;
// anything but "200000" is a failure, whatever the HTTP status. Pure; safe from any thread.
#pragma once

#include <optional>
#include <span>
#include <string_view>

#include "exchange/client/client_error.hpp"
#include "exchange/client/http_transport.hpp"

namespace zenvor::connectors::kucoin {

struct ErrorRow {
  std::string_view code;  // a code, or a message KuCoin sends under a shared code
  ClientErrorKind kind;
};

std::span<const ErrorRow> code_table();
std::span<const ErrorRow> message_table();
// The message wins over the code: 400100 carries both bad parameters and unknown orders.
std::optional<ClientErrorKind> kind_of(std::string_view code, std::string_view message);

// Returns for a success; otherwise throws the ClientError the answer stands for.
void check_response(const HttpResponse& response);

}  // namespace zenvor::connectors::kucoin
