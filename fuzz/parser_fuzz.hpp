// Shared body of the parser fuzz targets: the input is an exchange answer; every parser of one
// connector reads it, and a malformed answer may only ever end in ClientError.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

#include "exchange/client/client_error.hpp"
#include "exchange/connectors/common/json_read.hpp"

namespace zenvor::fuzz {

using Parser = std::function<void(const connectors::Json&)>;

inline void run_parsers(const std::uint8_t* data, std::size_t size, const std::vector<Parser>& parsers) {
  const connectors::Json body =
      connectors::parse_json(std::string_view(reinterpret_cast<const char*>(data), size));
  if (body.is_discarded()) return;
  for (const auto& parse : parsers) {
    try {
      parse(body);
    } catch (const ClientError&) {
      // The expected end of a malformed answer; anything else escapes and is a finding.
    }
  }
}

}  // namespace zenvor::fuzz
