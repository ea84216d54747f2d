// Huobi spot: failure answers into the client's failure kinds. Huobi reports most failures in a
// 200 answer with status "error" (v1) or a code other than 200 (v2). Pure; safe from any thread.
#pragma once

#include <optional>
#include <span>

#include "exchange/connectors/common/failure.hpp"
#include "exchange/connectors/common/json_read.hpp"

namespace zenvor::connectors::huobi {

std::span<const CodeRow> code_table();

// None for a success; `body` may be a discarded value when the answer was not JSON.
std::optional<Failure> failure_of(const HttpResponse& response, const Json& body);

}  // namespace zenvor::connectors::huobi
