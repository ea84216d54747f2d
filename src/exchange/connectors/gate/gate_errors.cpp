#include "exchange/connectors/gate/gate_errors.hpp"

#include <array>
#include <string>

#include <nlohmann/json.hpp>

#include "exchange/connectors/http_status.hpp"

namespace zenvor::connectors::gate {
namespace {

using K = ClientErrorKind;

constexpr std::array kTable{
    ErrorRow{"INVALID_KEY", K::authentication},              // the key is unknown
    ErrorRow{"INVALID_SIGNATURE", K::authentication},        // the signature does not match the secret
    ErrorRow{"INVALID_CREDENTIALS", K::authentication},      // key and secret do not belong together
    ErrorRow{"AUTHENTICATION_FAILED", K::authentication},    // generic sign-in failure
    ErrorRow{"MISSING_REQUIRED_HEADER", K::authentication},  // KEY, SIGN or Timestamp missing
    ErrorRow{"REQUEST_EXPIRED", K::authentication},          // Timestamp too far from the server's time
    ErrorRow{"IP_FORBIDDEN", K::authentication},            // the caller's address is not allowed for the key
    ErrorRow{"READ_ONLY", K::authentication},               // the key may not trade
    ErrorRow{"FORBIDDEN", K::authentication},               // the key lacks the permission
    ErrorRow{"ACCOUNT_LOCKED", K::authentication},          // the account is locked
    ErrorRow{"INVALID_PARAM_VALUE", K::bad_request},        // a parameter has a wrong value
    ErrorRow{"INVALID_PROTOCOL", K::bad_request},           // the request is not valid HTTP for Gate
    ErrorRow{"INVALID_ARGUMENT", K::bad_request},           // an argument is wrong
    ErrorRow{"INVALID_REQUEST_BODY", K::bad_request},       // the JSON body cannot be read
    ErrorRow{"MISSING_REQUIRED_PARAM", K::bad_request},     // a required parameter is missing
    ErrorRow{"BAD_REQUEST", K::bad_request},                // generic bad request
    ErrorRow{"INVALID_CONTENT_TYPE", K::bad_request},       // the body is not sent as JSON
    ErrorRow{"NOT_ACCEPTABLE", K::bad_request},             // the Accept header is not served
    ErrorRow{"METHOD_NOT_ALLOWED", K::bad_request},         // wrong HTTP method for the path
    ErrorRow{"INVALID_CURRENCY", K::bad_request},           // unknown currency
    ErrorRow{"INVALID_CURRENCY_PAIR", K::bad_request},      // unknown pair
    ErrorRow{"BALANCE_NOT_ENOUGH", K::insufficient_funds},  // not enough available balance
    ErrorRow{"MARGIN_BALANCE_NOT_ENOUGH", K::insufficient_funds},  // not enough margin balance
    ErrorRow{"INSUFFICIENT_AVAILABLE", K::insufficient_funds},     // available amount too small
    ErrorRow{"TRADE_RESTRICTED", K::insufficient_funds},     // trading restricted for the account's funds
    ErrorRow{"ORDER_NOT_FOUND", K::invalid_order},           // no such order
    ErrorRow{"CLIENT_ID_NOT_FOUND", K::invalid_order},       // no order with that client id
    ErrorRow{"ORDER_CLOSED", K::invalid_order},              // the order is already filled
    ErrorRow{"ORDER_CANCELLED", K::invalid_order},           // the order is already cancelled
    ErrorRow{"INVALID_PRECISION", K::invalid_order},         // amount or price off the pair's precision
    ErrorRow{"AMOUNT_TOO_LITTLE", K::invalid_order},         // below the pair's minimum
    ErrorRow{"AMOUNT_TOO_MUCH", K::invalid_order},           // above the pair's maximum
    ErrorRow{"QUANTITY_NOT_ENOUGH", K::invalid_order},       // amount too small to fill
    ErrorRow{"REPEATED_CREATION", K::invalid_order},         // an order with this client id exists
    ErrorRow{"TOO_MANY_ORDERS", K::invalid_order},           // open order count limit reached
    ErrorRow{"PRICE_TOO_DEVIATED", K::invalid_order},        // price too far from the market
    ErrorRow{"POC_FILL_IMMEDIATELY", K::invalid_order},      // post-only order would fill at once
    ErrorRow{"ORDER_POC_IMMEDIATE", K::invalid_order},       // the same, older label
    ErrorRow{"PRICE_THRESHOLD_EXCEEDED", K::invalid_order},  // price beyond the pair's band
    ErrorRow{"MARGIN_NOT_SUPPORTED", K::not_supported},      // margin trading not offered for the pair
    ErrorRow{"NOT_FOUND", K::not_supported},                 // the path does not exist
    ErrorRow{"SERVER_ERROR", K::network},                    // Gate failed internally
    ErrorRow{"INTERNAL", K::network},                        // the same, other wording
    ErrorRow{"TOO_BUSY", K::network},                        // Gate is overloaded
    ErrorRow{"TOO_MANY_REQUESTS", K::throttling},            // rate limit exceeded
    ErrorRow{"TOO_FAST", K::throttling},                     // rate limit exceeded, older label
};

}  // namespace

std::span<const ErrorRow> error_table() {
  return kTable;
}

std::optional<ClientErrorKind> kind_of_label(std::string_view label) {
  for (const auto& row : kTable) {
    if (row.label == label) return row.kind;
  }
  return std::nullopt;
}

void check_response(const HttpResponse& response) {
  if (response.status == 0) throw ClientError(K::network, "Gate did not answer: " + response.error);
  if (response.status >= 200 && response.status < 300) return;

  std::string label;
  std::string message;
  const auto doc = nlohmann::json::parse(response.body, nullptr, false);
  if (doc.is_object()) {
    if (auto it = doc.find("label"); it != doc.end() && it->is_string()) label = it->get<std::string>();
    for (const char* key : {"message", "detail"}) {
      if (auto it = doc.find(key); message.empty() && it != doc.end() && it->is_string()) {
        message = it->get<std::string>();
      }
    }
  }
  auto kind = kind_of_label(label);
  // Gate reports an order below the pair's minimum value as a parameter error.
  if (message.rfind("Your order size", 0) == 0) kind = K::invalid_order;
  if (!kind) kind = kind_of_http_status(response.status);

  std::string text = "Gate " + std::to_string(response.status);
  if (!label.empty()) text += " " + label;
  text += ": " + (message.empty() && label.empty() ? body_excerpt(response.body) : message);
  throw ClientError(*kind, text, *kind == K::throttling ? retry_after_ms(response.headers) : std::nullopt);
}

}  // namespace zenvor::connectors::gate
