#include "exchange/connectors/huobi/huobi_errors.hpp"

#include <array>
#include <string>

namespace zenvor::connectors::huobi {
namespace {

using K = ClientErrorKind;

constexpr std::array kTable{
    CodeRow{"api-signature-not-valid", K::authentication},         // signature, key or timestamp wrong
    CodeRow{"api-signature-check-failed", K::authentication},      // the signature does not match
    CodeRow{"login-required", K::authentication},                  // the request was not signed
    CodeRow{"1002", K::authentication},                            // v2: unauthorized
    CodeRow{"1003", K::authentication},                            // v2: signature check failed
    CodeRow{"403", K::authentication},                             // forbidden for this key
    CodeRow{"bad-request", K::bad_request},                        // generic bad request
    CodeRow{"bad-argument", K::bad_request},                       // an argument is wrong
    CodeRow{"invalid-parameter", K::bad_request},                  // a parameter is wrong
    CodeRow{"validation-format-error", K::bad_request},            // a value has the wrong format
    CodeRow{"validation-constraints-required", K::bad_request},    // a required parameter is missing
    CodeRow{"base-argument-unsupported", K::bad_request},          // the argument is not supported
    CodeRow{"parameter-required", K::bad_request},                 // a parameter is missing
    CodeRow{"invalid-interval", K::bad_request},                   // wrong candle period
    CodeRow{"invalid-start-time", K::bad_request},                 // history start outside what Huobi keeps
    CodeRow{"invalid-end-time", K::bad_request},                   // history end is wrong
    CodeRow{"invalid-start-date", K::bad_request},                 // the same, date form
    CodeRow{"invalid-end-date", K::bad_request},                   // the same, date form
    CodeRow{"base-date-limit-error", K::bad_request},              // the time window is too wide
    CodeRow{"order-date-limit-error", K::bad_request},             // the order history window is too wide
    CodeRow{"base-symbol-error", K::bad_request},                  // unknown symbol
    CodeRow{"require-symbol", K::bad_request},                     // the symbol is missing
    CodeRow{"order-accountbalance-error", K::insufficient_funds},  // balance too small for the order
    CodeRow{"account-frozen-balance-insufficient-error", K::insufficient_funds},  // frozen balance too small
    CodeRow{"account-balance-insufficient-error", K::insufficient_funds},         // balance too small
    CodeRow{"dw-insufficient-balance", K::insufficient_funds},                    // balance too small to move
    CodeRow{"order-limitorder-amount-min-error", K::invalid_order},   // limit amount below the minimum
    CodeRow{"order-limitorder-amount-max-error", K::invalid_order},   // limit amount above the maximum
    CodeRow{"order-marketorder-amount-min-error", K::invalid_order},  // market amount below the minimum
    CodeRow{"order-marketorder-amount-buy-max-error",
            K::invalid_order},  // market buy value above the maximum
    CodeRow{"order-marketorder-amount-sell-max-error",
            K::invalid_order},                                       // market sell amount above the maximum
    CodeRow{"order-orderprice-precision-error", K::invalid_order},   // price off the pair's precision
    CodeRow{"order-orderamount-precision-error", K::invalid_order},  // amount off the pair's precision
    CodeRow{"order-value-min-error", K::invalid_order},              // order value below the minimum
    CodeRow{"order-invalid-price", K::invalid_order},                // the price is not accepted
    CodeRow{"order-limitorder-price-min-error", K::invalid_order},   // sell price below the allowed band
    CodeRow{"order-limitorder-price-max-error", K::invalid_order},   // buy price above the allowed band
    CodeRow{"order-holding-limit-failed", K::invalid_order},         // holding limit of the pair reached
    CodeRow{"order-type-invalid", K::invalid_order},                 // unknown order type
    CodeRow{"invalid-client-order-id", K::invalid_order},            // client id reused within 24 hours
    CodeRow{"order-amount-over-limit", K::invalid_order},            // amount above the pair's limit
    CodeRow{"order-user-cancel-forbidden", K::invalid_order},        // this order may not be cancelled
    CodeRow{"order-orderstate-error", K::invalid_order},             // the order is already finished
    CodeRow{"order-queryorder-invalid", K::invalid_order},           // no such order
    CodeRow{"base-record-invalid", K::invalid_order},                // no such record
    CodeRow{"not-found", K::invalid_order},                          // no such order
    CodeRow{"base-not-found", K::invalid_order},                     // no such record
    CodeRow{"order-disabled", K::not_supported},                     // ordering disabled for the pair
    CodeRow{"cancel-disabled", K::not_supported},                    // cancelling disabled for the pair
    CodeRow{"base-symbol-trade-disabled", K::not_supported},         // the pair does not trade
    CodeRow{"symbol-not-support", K::not_supported},                 // the pair is not offered
    CodeRow{"market-orders-not-support-during-limit-price-trading", K::not_supported},  // limit-only phase
    CodeRow{"forbidden-trade-for-open-protect", K::not_supported},  // opening protection phase
    CodeRow{"base-operation-forbidden", K::not_supported},          // the operation is not allowed
    CodeRow{"base-system-error", K::network},                       // Huobi failed internally
    CodeRow{"gateway-internal-error", K::network},                  // Huobi's gateway failed
    CodeRow{"timeout", K::network},                                 // Huobi timed out
    CodeRow{"system-maintenance", K::network},                      // maintenance, try later
    CodeRow{"510", K::throttling},                                  // "You request too often"
    CodeRow{"rate-too-many-requests", K::throttling},               // rate limit exceeded
    CodeRow{"base-request-exceed-frequency-limit", K::throttling},  // rate limit exceeded
    CodeRow{"frequent-invoke", K::throttling},                      // rate limit exceeded
    CodeRow{"base-user-request-exceed-limit", K::throttling},       // per-user limit exceeded
    CodeRow{"1006", K::throttling},                                 // v2: rate limit exceeded
};

}  // namespace

std::span<const CodeRow> code_table() {
  return kTable;
}

std::optional<Failure> failure_of(const HttpResponse& response, const Json& body) {
  std::string code;
  std::string message;
  if (text_at(body, "status") == "error") {
    code = text_at(body, "err-code");
    message = text_at(body, "err-msg");
  } else if (body.is_object() && body.contains("code") && !body.contains("status") &&
             text_at(body, "code") != "200") {
    // v2 envelope: {"code": 200, "data": ...} on success.
    code = text_at(body, "code");
    message = text_at(body, "message");
  } else if (body.is_object() && body.contains("err_code")) {
    code = text_at(body, "err_code");
    message = text_at(body, "err_msg");
  }
  auto by_status = http_status_failure(response);
  if (code.empty() && message.empty()) return by_status;
  Failure f;
  f.message = code + " " + message;
  const std::string lowered = lower(message);
  if (auto kind = find_code(kTable, code)) {
    f.kind = *kind;
  } else if (lowered.find("invalid symbol") != std::string::npos) {
    f.kind = K::bad_request;
  } else if (lowered.find("request limit") != std::string::npos ||
             lowered.find("too often") != std::string::npos) {
    f.kind = K::throttling;
  } else {
    f.kind = by_status ? by_status->kind : K::exchange;
  }
  if (response.status == 429) f.kind = K::throttling;
  f.retry_after_ms = retry_after_ms(response.headers);
  // A Timestamp outside Huobi's five minutes fails the signature check: Huobi documents no code of its
  // own for it, so the message naming the timestamp is what tells it from a wrong key (a fallback).
  f.timestamp_rejected = code == "api-signature-not-valid" && lowered.find("timestamp") != std::string::npos;
  // Our clock is off, not the key: a key problem would stop the exchange for good.
  if (f.timestamp_rejected) f.kind = K::network;
  return f;
}

}  // namespace zenvor::connectors::huobi
