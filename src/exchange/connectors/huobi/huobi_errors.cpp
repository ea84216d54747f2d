#include "exchange/connectors/huobi/huobi_errors.hpp"

#include <array>
#include <string>

#include <nlohmann/json.hpp>

#include "exchange/connectors/http_status.hpp"

namespace zenvor::connectors::huobi {
namespace {

using K = ClientErrorKind;

constexpr std::array kTable{
    ErrorRow{"api-signature-not-valid", K::authentication},         // signature, key or timestamp wrong
    ErrorRow{"api-signature-check-failed", K::authentication},      // the signature does not match
    ErrorRow{"login-required", K::authentication},                  // the request was not signed
    ErrorRow{"1002", K::authentication},                            // v2: unauthorized
    ErrorRow{"1003", K::authentication},                            // v2: signature check failed
    ErrorRow{"403", K::authentication},                             // forbidden for this key
    ErrorRow{"bad-request", K::bad_request},                        // generic bad request
    ErrorRow{"bad-argument", K::bad_request},                       // an argument is wrong
    ErrorRow{"invalid-parameter", K::bad_request},                  // a parameter is wrong
    ErrorRow{"validation-format-error", K::bad_request},            // a value has the wrong format
    ErrorRow{"validation-constraints-required", K::bad_request},    // a required parameter is missing
    ErrorRow{"base-argument-unsupported", K::bad_request},          // the argument is not supported
    ErrorRow{"parameter-required", K::bad_request},                 // a parameter is missing
    ErrorRow{"invalid-interval", K::bad_request},                   // wrong candle period
    ErrorRow{"invalid-start-time", K::bad_request},                 // history start outside what Huobi keeps
    ErrorRow{"invalid-end-time", K::bad_request},                   // history end is wrong
    ErrorRow{"invalid-start-date", K::bad_request},                 // the same, date form
    ErrorRow{"invalid-end-date", K::bad_request},                   // the same, date form
    ErrorRow{"base-date-limit-error", K::bad_request},              // the time window is too wide
    ErrorRow{"order-date-limit-error", K::bad_request},             // the order history window is too wide
    ErrorRow{"base-symbol-error", K::bad_request},                  // unknown symbol
    ErrorRow{"require-symbol", K::bad_request},                     // the symbol is missing
    ErrorRow{"order-accountbalance-error", K::insufficient_funds},  // balance too small for the order
    ErrorRow{"account-frozen-balance-insufficient-error", K::insufficient_funds},  // frozen balance too small
    ErrorRow{"account-balance-insufficient-error", K::insufficient_funds},         // balance too small
    ErrorRow{"dw-insufficient-balance", K::insufficient_funds},        // balance too small to move
    ErrorRow{"order-limitorder-amount-min-error", K::invalid_order},   // limit amount below the minimum
    ErrorRow{"order-limitorder-amount-max-error", K::invalid_order},   // limit amount above the maximum
    ErrorRow{"order-marketorder-amount-min-error", K::invalid_order},  // market amount below the minimum
    ErrorRow{"order-marketorder-amount-buy-max-error",
             K::invalid_order},  // market buy value above the maximum
    ErrorRow{"order-marketorder-amount-sell-max-error",
             K::invalid_order},                                       // market sell amount above the maximum
    ErrorRow{"order-orderprice-precision-error", K::invalid_order},   // price off the pair's precision
    ErrorRow{"order-orderamount-precision-error", K::invalid_order},  // amount off the pair's precision
    ErrorRow{"order-value-min-error", K::invalid_order},              // order value below the minimum
    ErrorRow{"order-invalid-price", K::invalid_order},                // the price is not accepted
    ErrorRow{"order-limitorder-price-min-error", K::invalid_order},   // sell price below the allowed band
    ErrorRow{"order-limitorder-price-max-error", K::invalid_order},   // buy price above the allowed band
    ErrorRow{"order-holding-limit-failed", K::invalid_order},         // holding limit of the pair reached
    ErrorRow{"order-type-invalid", K::invalid_order},                 // unknown order type
    ErrorRow{"invalid-client-order-id", K::invalid_order},            // client id reused within 24 hours
    ErrorRow{"order-amount-over-limit", K::invalid_order},            // amount above the pair's limit
    ErrorRow{"order-user-cancel-forbidden", K::invalid_order},        // this order may not be cancelled
    ErrorRow{"order-orderstate-error", K::invalid_order},             // the order is already finished
    ErrorRow{"order-queryorder-invalid", K::invalid_order},           // no such order
    ErrorRow{"base-record-invalid", K::invalid_order},                // no such record
    ErrorRow{"not-found", K::invalid_order},                          // no such order
    ErrorRow{"base-not-found", K::invalid_order},                     // no such record
    ErrorRow{"order-disabled", K::not_supported},                     // ordering disabled for the pair
    ErrorRow{"cancel-disabled", K::not_supported},                    // cancelling disabled for the pair
    ErrorRow{"base-symbol-trade-disabled", K::not_supported},         // the pair does not trade
    ErrorRow{"symbol-not-support", K::not_supported},                 // the pair is not offered
    ErrorRow{"market-orders-not-support-during-limit-price-trading", K::not_supported},  // limit-only phase
    ErrorRow{"forbidden-trade-for-open-protect", K::not_supported},  // opening protection phase
    ErrorRow{"base-operation-forbidden", K::not_supported},          // the operation is not allowed
    ErrorRow{"base-system-error", K::network},                       // Huobi failed internally
    ErrorRow{"gateway-internal-error", K::network},                  // Huobi's gateway failed
    ErrorRow{"timeout", K::network},                                 // Huobi timed out
    ErrorRow{"system-maintenance", K::network},                      // maintenance, try later
    ErrorRow{"510", K::throttling},                                  // "You request too often"
    ErrorRow{"rate-too-many-requests", K::throttling},               // rate limit exceeded
    ErrorRow{"base-request-exceed-frequency-limit", K::throttling},  // rate limit exceeded
    ErrorRow{"frequent-invoke", K::throttling},                      // rate limit exceeded
    ErrorRow{"base-user-request-exceed-limit", K::throttling},       // per-user limit exceeded
    ErrorRow{"1006", K::throttling},                                 // v2: rate limit exceeded
};

std::string text_of(const nlohmann::json& doc, const char* key) {
  const auto it = doc.find(key);
  if (it == doc.end()) return {};
  if (it->is_string()) return it->get<std::string>();
  if (it->is_number_integer()) return std::to_string(it->get<std::int64_t>());
  return {};
}

[[noreturn]] void fail(ClientErrorKind kind, const std::string& text, const HttpResponse& response) {
  throw ClientError(kind, text, kind == K::throttling ? retry_after_ms(response.headers) : std::nullopt);
}

}  // namespace

std::span<const ErrorRow> error_table() {
  return kTable;
}

std::optional<ClientErrorKind> kind_of_code(std::string_view code) {
  for (const auto& row : kTable) {
    if (row.code == code) return row.kind;
  }
  return std::nullopt;
}

void check_response(const HttpResponse& response) {
  if (response.status == 0) throw ClientError(K::network, "Huobi did not answer: " + response.error);
  const auto doc = nlohmann::json::parse(response.body, nullptr, false);
  if (doc.is_object()) {
    std::string code;
    std::string message;
    if (text_of(doc, "status") == "error") {
      code = text_of(doc, "err-code");
      message = text_of(doc, "err-msg");
    } else if (doc.contains("code") && text_of(doc, "code") != "200" && !doc.contains("status")) {
      // v2 envelope: {"code": 200, "data": ...} on success.
      code = text_of(doc, "code");
      message = text_of(doc, "message");
    } else if (doc.contains("err_code")) {
      code = text_of(doc, "err_code");
      message = text_of(doc, "err_msg");
    }
    if (!code.empty() || !message.empty()) {
      auto kind = kind_of_code(code);
      if (!kind && message.find("invalid symbol") != std::string::npos) kind = K::bad_request;
      if (!kind && message.find("request limit") != std::string::npos) kind = K::throttling;
      if (!kind) kind = response.status >= 400 ? kind_of_http_status(response.status) : K::exchange;
      fail(*kind, "Huobi " + code + ": " + message, response);
    }
  }
  if (response.status >= 200 && response.status < 300) {
    if (!doc.is_object())
      throw ClientError(K::exchange, "malformed answer from Huobi: " + body_excerpt(response.body));
    return;
  }
  fail(kind_of_http_status(response.status),
       "Huobi " + std::to_string(response.status) + ": " + body_excerpt(response.body), response);
}

}  // namespace zenvor::connectors::huobi
