// Shared body of the parser fuzz targets: the input is an exchange answer; every parser of one
// connector reads it, and a malformed answer may only ever end in ClientError.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

#include "exchange/client/client_error.hpp"
#include "exchange/client/http_transport.hpp"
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

// An error table fed the answer under each status it may come with, with both retry hints set.
template <typename FailureOf>
Parser under_each_status(FailureOf failure_of) {
  return [failure_of](const connectors::Json& j) {
    for (int status : {200, 400, 429, 503}) {
      HttpResponse r;
      r.status = status;
      r.headers = {{"Retry-After", "1"}, {"gw-ratelimit-reset", "500"}};
      failure_of(r, j);
    }
  };
}

}  // namespace zenvor::fuzz
