#include "exchange/connectors/gate/gate_errors.hpp"

#include <array>
#include <string>

namespace zenvor::connectors::gate {
namespace {

using K = ClientErrorKind;

constexpr std::array kTable{
    CodeRow{"INVALID_KEY", K::authentication},              // the key is unknown
    CodeRow{"INVALID_SIGNATURE", K::authentication},        // the signature does not match the secret
    CodeRow{"INVALID_CREDENTIALS", K::authentication},      // key and secret do not belong together
    CodeRow{"AUTHENTICATION_FAILED", K::authentication},    // generic sign-in failure
    CodeRow{"MISSING_REQUIRED_HEADER", K::authentication},  // KEY, SIGN or Timestamp missing
    CodeRow{"REQUEST_EXPIRED", K::network},  // Timestamp too far from Gate's clock: ours is off, not the key
    CodeRow{"IP_FORBIDDEN", K::authentication},            // the caller's address is not allowed for the key
    CodeRow{"READ_ONLY", K::authentication},               // the key may not trade
    CodeRow{"FORBIDDEN", K::authentication},               // the key lacks the permission
    CodeRow{"ACCOUNT_LOCKED", K::authentication},          // the account is locked
    CodeRow{"INVALID_PARAM_VALUE", K::bad_request},        // a parameter has a wrong value
    CodeRow{"INVALID_PROTOCOL", K::bad_request},           // the request is not valid HTTP for Gate
    CodeRow{"INVALID_ARGUMENT", K::bad_request},           // an argument is wrong
    CodeRow{"INVALID_REQUEST_BODY", K::bad_request},       // the JSON body cannot be read
    CodeRow{"MISSING_REQUIRED_PARAM", K::bad_request},     // a required parameter is missing
    CodeRow{"BAD_REQUEST", K::bad_request},                // generic bad request
    CodeRow{"INVALID_CONTENT_TYPE", K::bad_request},       // the body is not sent as JSON
    CodeRow{"NOT_ACCEPTABLE", K::bad_request},             // the Accept header is not served
    CodeRow{"METHOD_NOT_ALLOWED", K::bad_request},         // wrong HTTP method for the path
    CodeRow{"INVALID_CURRENCY", K::bad_request},           // unknown currency
    CodeRow{"INVALID_CURRENCY_PAIR", K::bad_request},      // unknown pair
    CodeRow{"BALANCE_NOT_ENOUGH", K::insufficient_funds},  // not enough available balance
    CodeRow{"MARGIN_BALANCE_NOT_ENOUGH", K::insufficient_funds},  // not enough margin balance
    CodeRow{"INSUFFICIENT_AVAILABLE", K::insufficient_funds},     // available amount too small
    CodeRow{"TRADE_RESTRICTED", K::insufficient_funds},     // trading restricted for the account's funds
    CodeRow{"ORDER_NOT_FOUND", K::invalid_order},           // no such order
    CodeRow{"CLIENT_ID_NOT_FOUND", K::invalid_order},       // no order with that client id
    CodeRow{"ORDER_CLOSED", K::invalid_order},              // the order is already filled
    CodeRow{"ORDER_CANCELLED", K::invalid_order},           // the order is already cancelled
    CodeRow{"INVALID_PRECISION", K::invalid_order},         // amount or price off the pair's precision
    CodeRow{"AMOUNT_TOO_LITTLE", K::invalid_order},         // below the pair's minimum
    CodeRow{"AMOUNT_TOO_MUCH", K::invalid_order},           // above the pair's maximum
    CodeRow{"QUANTITY_NOT_ENOUGH", K::invalid_order},       // amount too small to fill
    CodeRow{"REPEATED_CREATION", K::invalid_order},         // an order with this client id exists
    CodeRow{"TOO_MANY_ORDERS", K::invalid_order},           // open order count limit reached
    CodeRow{"PRICE_TOO_DEVIATED", K::invalid_order},        // price too far from the market
    CodeRow{"POC_FILL_IMMEDIATELY", K::invalid_order},      // post-only order would fill at once
    CodeRow{"ORDER_POC_IMMEDIATE", K::invalid_order},       // the same, older label
    CodeRow{"PRICE_THRESHOLD_EXCEEDED", K::invalid_order},  // price beyond the pair's band
    CodeRow{"MARGIN_NOT_SUPPORTED", K::not_supported},      // margin trading not offered for the pair
    CodeRow{"NOT_FOUND", K::not_supported},                 // the path does not exist
    CodeRow{"SERVER_ERROR", K::network},                    // Gate failed internally
    CodeRow{"INTERNAL", K::network},                        // the same, other wording
    CodeRow{"TOO_BUSY", K::network},                        // Gate is overloaded
    CodeRow{"TOO_MANY_REQUESTS", K::throttling},            // rate limit exceeded
    CodeRow{"TOO_FAST", K::throttling},                     // rate limit exceeded, older label
};

}  // namespace

std::span<const CodeRow> label_table() {
  return kTable;
}

std::optional<Failure> failure_of(const HttpResponse& response, const Json& body) {
  auto by_status = http_status_failure(response);
  if (!by_status) return std::nullopt;
  const std::string label = text_at(body, "label");
  std::string message = text_at(body, "message");
  if (message.empty()) message = text_at(body, "detail");
  Failure f = *by_status;
  if (auto kind = find_code(kTable, label)) f.kind = *kind;
  // Gate reports an order below the pair's minimum value as a parameter error.
  if (message.rfind("Your order size", 0) == 0) f.kind = K::invalid_order;
  if (!label.empty() || !message.empty()) f.message = label + " " + message;
  f.retry_after_ms = retry_after_ms(response.headers);
  f.timestamp_rejected = label == "REQUEST_EXPIRED";
  return f;
}

}  // namespace zenvor::connectors::gate
