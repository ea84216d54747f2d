#include "exchange/connectors/binance/binance_errors.hpp"

#include <array>

namespace zenvor::connectors::binance {
namespace {

using K = ClientErrorKind;

constexpr std::array kCodes{
    CodeRow{"-1000", K::network},         // UNKNOWN: an unknown error while processing
    CodeRow{"-1001", K::network},         // DISCONNECTED: internal error, try again
    CodeRow{"-1002", K::authentication},  // UNAUTHORIZED: not authorised for this request
    CodeRow{"-1003", K::throttling},      // TOO_MANY_REQUESTS: request weight exceeded
    CodeRow{"-1006", K::network},         // UNEXPECTED_RESP: outcome unknown
    CodeRow{"-1007", K::network},         // TIMEOUT: outcome unknown, the order may exist
    CodeRow{"-1008", K::network},         // SERVER_BUSY: try again later
    CodeRow{"-1013", K::invalid_order},   // INVALID_MESSAGE: filter failure (tick, step, notional)
    CodeRow{"-1014", K::not_supported},   // UNKNOWN_ORDER_COMPOSITION
    CodeRow{"-1015", K::throttling},      // TOO_MANY_ORDERS: order rate exceeded
    CodeRow{"-1016", K::network},         // SERVICE_SHUTTING_DOWN
    CodeRow{"-1020", K::not_supported},   // UNSUPPORTED_OPERATION
    CodeRow{"-1021", K::network},         // INVALID_TIMESTAMP: our clock is off; resync and retry
    CodeRow{"-1022", K::authentication},  // INVALID_SIGNATURE
    CodeRow{"-1100", K::bad_request},     // ILLEGAL_CHARS
    CodeRow{"-1101", K::bad_request},     // TOO_MANY_PARAMETERS
    CodeRow{"-1102", K::bad_request},     // MANDATORY_PARAM_EMPTY_OR_MALFORMED
    CodeRow{"-1103", K::bad_request},     // UNKNOWN_PARAM
    CodeRow{"-1104", K::bad_request},     // UNREAD_PARAMETERS
    CodeRow{"-1105", K::bad_request},     // PARAM_EMPTY
    CodeRow{"-1106", K::bad_request},     // PARAM_NOT_REQUIRED
    CodeRow{"-1111", K::invalid_order},   // BAD_PRECISION: more decimals than the pair allows
    CodeRow{"-1112", K::invalid_order},   // NO_DEPTH: no orders on the book
    CodeRow{"-1114", K::bad_request},     // TIF_NOT_REQUIRED
    CodeRow{"-1115", K::bad_request},     // INVALID_TIF
    CodeRow{"-1116", K::bad_request},     // INVALID_ORDER_TYPE
    CodeRow{"-1117", K::bad_request},     // INVALID_SIDE
    CodeRow{"-1118", K::bad_request},     // EMPTY_NEW_CL_ORD_ID
    CodeRow{"-1119", K::bad_request},     // EMPTY_ORG_CL_ORD_ID
    CodeRow{"-1120", K::bad_request},     // BAD_INTERVAL
    CodeRow{"-1121", K::bad_request},     // BAD_SYMBOL: invalid symbol
    CodeRow{"-1125", K::authentication},  // INVALID_LISTEN_KEY
    CodeRow{"-1127", K::bad_request},     // MORE_THAN_XX_HOURS: time range too long
    CodeRow{"-1128", K::bad_request},     // OPTIONAL_PARAMS_BAD_COMBO
    CodeRow{"-1130", K::bad_request},     // INVALID_PARAMETER
    CodeRow{"-2010", K::invalid_order},   // NEW_ORDER_REJECTED (funds: see the message table)
    CodeRow{"-2011", K::invalid_order},   // CANCEL_REJECTED, e.g. "Unknown order sent."
    CodeRow{"-2013", K::invalid_order},   // NO_SUCH_ORDER: "Order does not exist."
    CodeRow{"-2014", K::authentication},  // BAD_API_KEY_FMT
    CodeRow{"-2015", K::authentication},  // REJECTED_MBX_KEY: invalid key, IP or permissions
    CodeRow{"-2026", K::invalid_order},   // ORDER_ARCHIVED: old order without fills
};

// -2010/-2011 carry the real reason in the message.
constexpr std::array kMessages{
    MessageRow{"insufficient balance", K::insufficient_funds},      // "Account has insufficient balance..."
    MessageRow{"not supported for this symbol", K::not_supported},  // order type not offered on the pair
};

}  // namespace

std::span<const CodeRow> code_table() {
  return kCodes;
}

std::optional<Failure> failure_of(const HttpResponse& response, const Json& body) {
  const auto code = int_at(body, "code");
  const bool ok_status = response.status >= 200 && response.status < 300;
  if (ok_status && !code) return std::nullopt;
  auto by_status = http_status_failure(response);
  if (response.status == 403) {
    by_status->kind = K::throttling;  // the web application firewall: Binance's own rate guard
    by_status->retry_after_ms = retry_after_ms(response.headers);
  }
  if (!code)
    return by_status ? by_status : std::optional<Failure>(Failure{K::exchange, "unknown answer", {}, false});
  Failure f;
  const std::string code_text = std::to_string(*code);
  const std::string msg = text_at(body, "msg");
  f.message = code_text + " " + msg;
  f.kind = find_message(kMessages, msg)
               .value_or(find_code(kCodes, code_text).value_or(by_status ? by_status->kind : K::exchange));
  f.timestamp_rejected = *code == -1021;
  if (response.status == 429 || response.status == 418) f.kind = K::throttling;
  f.retry_after_ms = retry_after_ms(response.headers);
  return f;
}

}  // namespace zenvor::connectors::binance
