#include "exchange/connectors/bybit/bybit_errors.hpp"

#include <algorithm>
#include <array>

namespace zenvor::connectors::bybit {
namespace {

using K = ClientErrorKind;

constexpr std::int64_t kIpBanMs = 10 * 60 * 1000;  // Bybit asks for at least 10 minutes after a 403

constexpr std::array kCodes{
    CodeRow{"-1", K::network},                 // request expired: our clock is off; resync and retry
    CodeRow{"429", K::throttling},             // service overloaded: back off
    CodeRow{"10000", K::network},              // server timeout: outcome unknown
    CodeRow{"10001", K::bad_request},          // parameter error
    CodeRow{"10002", K::network},              // timestamp outside the receive window: resync and retry
    CodeRow{"10003", K::authentication},       // invalid API key, or a key of the other environment
    CodeRow{"10004", K::authentication},       // signature error
    CodeRow{"10005", K::authentication},       // permission denied for the key
    CodeRow{"10006", K::throttling},           // too many visits: the account's rate limit
    CodeRow{"10007", K::authentication},       // authentication failed
    CodeRow{"10010", K::authentication},       // request from an IP the key is not bound to
    CodeRow{"10016", K::network},              // server error or restart
    CodeRow{"10018", K::throttling},           // the IP's rate limit
    CodeRow{"10028", K::not_supported},        // only for unified trading accounts
    CodeRow{"33004", K::authentication},       // the API key has expired
    CodeRow{"100028", K::not_supported},       // not available for unified trading accounts
    CodeRow{"110001", K::invalid_order},       // the order does not exist
    CodeRow{"110004", K::insufficient_funds},  // wallet balance insufficient
    CodeRow{"110007", K::insufficient_funds},  // available balance insufficient
    CodeRow{"110012", K::insufficient_funds},  // insufficient available balance
    CodeRow{"170001", K::network},             // internal error
    CodeRow{"170005", K::throttling},          // too many new orders
    CodeRow{"170007", K::network},             // timeout waiting for the backend
    CodeRow{"170032", K::network},             // network error, try again
    CodeRow{"170105", K::bad_request},         // parameter error
    CodeRow{"170115", K::bad_request},         // invalid timeInForce
    CodeRow{"170116", K::bad_request},         // invalid orderType
    CodeRow{"170117", K::bad_request},         // invalid side
    CodeRow{"170121", K::bad_request},         // invalid symbol
    CodeRow{"170124", K::invalid_order},       // order amount too large
    CodeRow{"170130", K::bad_request},         // data sent exceeds the limit
    CodeRow{"170131", K::insufficient_funds},  // balance insufficient
    CodeRow{"170033", K::insufficient_funds},  // margin insufficient
    CodeRow{"170132", K::invalid_order},       // price too high
    CodeRow{"170133", K::invalid_order},       // price too low
    CodeRow{"170134", K::invalid_order},       // price has too many decimals
    CodeRow{"170135", K::invalid_order},       // quantity too large
    CodeRow{"170136", K::invalid_order},       // quantity too small
    CodeRow{"170137", K::invalid_order},       // quantity has too many decimals
    CodeRow{"170139", K::invalid_order},       // the order has been filled
    CodeRow{"170140", K::invalid_order},       // order value below the minimum
    CodeRow{"170141", K::invalid_order},       // duplicate orderLinkId
    CodeRow{"170142", K::invalid_order},       // the order has been cancelled
    CodeRow{"170143", K::invalid_order},       // cannot be cancelled while partly filled
    CodeRow{"170146", K::network},             // order creation timeout: outcome unknown
    CodeRow{"170147", K::network},             // order cancellation timeout: outcome unknown
    CodeRow{"170148", K::invalid_order},       // market order amount has too many decimals
    CodeRow{"170157", K::not_supported},       // pair not available for API trading
    CodeRow{"170210", K::invalid_order},       // new order rejected
    CodeRow{"170213", K::invalid_order},       // order does not exist
    CodeRow{"170217", K::invalid_order},       // only LIMIT-MAKER orders now
    CodeRow{"170218", K::invalid_order},       // LIMIT-MAKER order rejected
    CodeRow{"170222", K::throttling},          // too many requests in this time frame
    CodeRow{"170227", K::not_supported},       // this feature is not supported
};

// Bybit answers 403 for three reasons: the address went over its limit ("403, access too frequent":
// wait at least 10 minutes), the address is in a region Bybit refuses, or a GET carried a body. Only
// the first passes by waiting.
Failure forbidden_failure(const HttpResponse& response) {
  const std::string text = lower(response.body);
  Failure f;
  if (text.empty() || text.find("too frequent") != std::string::npos ||
      text.find("rate limit") != std::string::npos) {
    f.kind = K::throttling;
    f.message = "HTTP 403 access too frequent";
    f.retry_after_ms = retry_after_ms(response.headers).value_or(kIpBanMs);
  } else if (text.find("country") != std::string::npos || text.find("region") != std::string::npos) {
    f.kind = K::not_supported;
    f.message = "HTTP 403: Bybit refuses requests from this country or region";
  } else {
    f.kind = K::bad_request;
    f.message = "HTTP 403: Bybit refused the request";
  }
  return f;
}

}  // namespace

std::span<const CodeRow> code_table() {
  return kCodes;
}

std::optional<Failure> failure_of(const HttpResponse& response, const Json& body) {
  const bool ok_status = response.status >= 200 && response.status < 300;
  const std::string code = text_at(body, "retCode");  // a number on the wire, text in some recordings
  if (ok_status && (code.empty() || code == "0")) return std::nullopt;
  auto by_status = http_status_failure(response);
  const auto forbidden =
      response.status == 403 ? std::optional<Failure>(forbidden_failure(response)) : std::nullopt;
  if (forbidden) by_status = forbidden;
  if (code.empty() || code == "0") return by_status;
  Failure f;
  f.message = code + " " + text_at(body, "retMsg");
  f.kind = find_code(kCodes, code).value_or(by_status ? by_status->kind : K::exchange);
  if (response.status == 429 || (forbidden && forbidden->kind == K::throttling)) f.kind = K::throttling;
  f.retry_after_ms =
      by_status && by_status->retry_after_ms ? by_status->retry_after_ms : retry_after_ms(response.headers);
  if (f.kind == K::throttling && !f.retry_after_ms) {
    // Bybit names the moment its window reopens; the answer's own time says how far off that is.
    const auto reset = header(response.headers, "X-Bapi-Limit-Reset-Timestamp");
    const auto now = int_at(body, "time");
    if (reset && now) {
      const auto reset_ms = read_int(Json(*reset));
      if (reset_ms && *now > 0 && *reset_ms >= *now && *reset_ms - *now <= kIpBanMs) {
        f.retry_after_ms = *reset_ms - *now;
      }
    }
  }
  f.timestamp_rejected = code == "10002" || code == "-1";
  return f;
}

}  // namespace zenvor::connectors::bybit
