// Gate API v4: failure answers (HTTP status with a label) into the client's failure kinds.
// Pure; safe from any thread.
#pragma once

#include <optional>
#include <span>

#include "exchange/connectors/common/failure.hpp"
#include "exchange/connectors/common/json_read.hpp"

namespace zenvor::connectors::gate {

std::span<const CodeRow> label_table();

// None for a success; `body` may be a discarded value when the answer was not JSON.
std::optional<Failure> failure_of(const HttpResponse& response, const Json& body);

}  // namespace zenvor::connectors::gate
