// KuCoin spot: failure answers into the client's failure kinds. Every answer carries a code;
// anything but "200000" is a failure, whatever the HTTP status. Pure; safe from any thread.
#pragma once

#include <optional>
#include <span>

#include "exchange/connectors/common/failure.hpp"
#include "exchange/connectors/common/json_read.hpp"

namespace zenvor::connectors::kucoin {

std::span<const CodeRow> code_table();
// Messages KuCoin sends under a shared code; they win over the code (400100 carries both bad
// parameters and unknown orders).
std::span<const MessageRow> message_table();

// None for a success; `body` may be a discarded value when the answer was not JSON.
std::optional<Failure> failure_of(const HttpResponse& response, const Json& body);

}  // namespace zenvor::connectors::kucoin
