#include "exchange/connectors/okx/okx_errors.hpp"

#include <array>

namespace zenvor::connectors::okx {
namespace {

using K = ClientErrorKind;

constexpr std::array kCodes{
    CodeRow{"50000", K::bad_request},         // body must not be empty
    CodeRow{"50001", K::network},             // service temporarily unavailable (maintenance)
    CodeRow{"50002", K::bad_request},         // JSON syntax error
    CodeRow{"50004", K::network},             // endpoint timeout: outcome unknown
    CodeRow{"50005", K::network},             // API offline or unavailable
    CodeRow{"50006", K::bad_request},         // invalid Content-Type
    CodeRow{"50011", K::throttling},          // request too frequent
    CodeRow{"50013", K::network},             // system busy
    CodeRow{"50014", K::bad_request},         // parameter {x} cannot be empty
    CodeRow{"50015", K::bad_request},         // either of the parameters is required
    CodeRow{"50016", K::bad_request},         // parameters do not match
    CodeRow{"50026", K::network},             // system error, try again later
    CodeRow{"50061", K::throttling},          // sub-account order rate limit
    CodeRow{"50101", K::authentication},      // key does not match the environment (demo vs live)
    CodeRow{"50102", K::network},             // timestamp expired: our clock is off; resync and retry
    CodeRow{"50103", K::authentication},      // OK-ACCESS-KEY missing
    CodeRow{"50104", K::authentication},      // OK-ACCESS-PASSPHRASE missing
    CodeRow{"50105", K::authentication},      // OK-ACCESS-PASSPHRASE wrong
    CodeRow{"50106", K::authentication},      // OK-ACCESS-SIGN missing
    CodeRow{"50107", K::authentication},      // OK-ACCESS-TIMESTAMP missing
    CodeRow{"50110", K::authentication},      // this IP is not allowed for the key
    CodeRow{"50111", K::authentication},      // invalid OK-ACCESS-KEY
    CodeRow{"50112", K::network},             // invalid OK-ACCESS-TIMESTAMP: resync and retry
    CodeRow{"50113", K::authentication},      // invalid signature
    CodeRow{"50114", K::authentication},      // invalid authorisation
    CodeRow{"50115", K::not_supported},       // invalid request method
    CodeRow{"51000", K::bad_request},         // parameter {x} error
    CodeRow{"51001", K::bad_request},         // instrument does not exist
    CodeRow{"51003", K::bad_request},         // ordId or clOrdId required
    CodeRow{"51004", K::invalid_order},       // order amount exceeds the tier limit
    CodeRow{"51005", K::invalid_order},       // order amount exceeds the maximum
    CodeRow{"51006", K::invalid_order},       // price outside the allowed band
    CodeRow{"51007", K::invalid_order},       // order size below one lot
    CodeRow{"51008", K::insufficient_funds},  // insufficient balance
    CodeRow{"51010", K::not_supported},       // the account mode does not support this request
    CodeRow{"51011", K::invalid_order},       // duplicated ordId
    CodeRow{"51016", K::invalid_order},       // duplicated clOrdId
    CodeRow{"51020", K::invalid_order},       // order amount below the minimum
    CodeRow{"51100", K::invalid_order},       // trading amount does not meet the minimum
    CodeRow{"51119", K::insufficient_funds},  // margin insufficient
    CodeRow{"51120", K::invalid_order},       // order quantity below the minimum
    CodeRow{"51121", K::invalid_order},       // order size not a multiple of the lot size
    CodeRow{"51122", K::invalid_order},       // order value below the minimum
    CodeRow{"51127", K::insufficient_funds},  // available balance is 0
    CodeRow{"51131", K::insufficient_funds},  // insufficient balance
    CodeRow{"51137", K::invalid_order},       // buy price above the highest allowed
    CodeRow{"51138", K::invalid_order},       // sell price below the lowest allowed
    CodeRow{"51201", K::invalid_order},       // market order value above the maximum
    CodeRow{"51202", K::invalid_order},       // market order amount above the maximum
    CodeRow{"51203", K::invalid_order},       // order amount above the instrument's maximum
    CodeRow{"51204", K::invalid_order},       // price cannot be empty
    CodeRow{"51205", K::invalid_order},       // reduce-only not available
    CodeRow{"51400", K::invalid_order},       // cancel failed: the order does not exist
    CodeRow{"51401", K::invalid_order},       // cancel failed: already cancelled
    CodeRow{"51402", K::invalid_order},       // cancel failed: already completed
    CodeRow{"51407", K::bad_request},         // ordId or clOrdId required
    CodeRow{"51410", K::invalid_order},       // cancel failed: the order is already being cancelled
    CodeRow{"51736", K::insufficient_funds},  // insufficient balance
    CodeRow{"51603", K::invalid_order},       // order does not exist
    CodeRow{"59200", K::insufficient_funds},  // insufficient account balance
};

bool is_timestamp_code(const std::string& code) {
  return code == "50102" || code == "50112";
}

}  // namespace

std::span<const CodeRow> code_table() {
  return kCodes;
}

std::optional<Failure> failure_of(const HttpResponse& response, const Json& body) {
  const bool ok_status = response.status >= 200 && response.status < 300;
  std::string code = text_at(body, "code");
  std::string msg = text_at(body, "msg");
  if (ok_status && (code.empty() || code == "0")) return std::nullopt;
  // A trade request that failed ("1", or "2" for a partial batch) names the reason per item.
  if (code == "1" || code == "2") {
    const Json& data = member(body, "data");
    if (data.is_array() && !data.empty()) {
      const std::string s_code = text_at(data[0], "sCode");
      if (!s_code.empty() && s_code != "0") {
        code = s_code;
        msg = text_at(data[0], "sMsg");
      }
    }
  }
  auto by_status = http_status_failure(response);
  if (code.empty()) return by_status;
  Failure f;
  f.message = code + " " + msg;
  f.kind = find_code(kCodes, code).value_or(by_status ? by_status->kind : K::exchange);
  if (response.status == 429) f.kind = K::throttling;
  f.timestamp_rejected = is_timestamp_code(code);
  f.retry_after_ms = retry_after_ms(response.headers);
  return f;
}

}  // namespace zenvor::connectors::okx
