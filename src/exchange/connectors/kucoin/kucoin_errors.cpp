#include "exchange/connectors/kucoin/kucoin_errors.hpp"

#include <array>
#include <string>

namespace zenvor::connectors::kucoin {
namespace {

using K = ClientErrorKind;

constexpr std::array kCodes{
    CodeRow{"400001", K::authentication},      // an authentication header is missing
    CodeRow{"400002", K::network},             // KC-API-TIMESTAMP more than 5 s off: our clock, not the key
    CodeRow{"400003", K::authentication},      // the key does not exist
    CodeRow{"400004", K::authentication},      // wrong passphrase
    CodeRow{"400005", K::authentication},      // wrong signature
    CodeRow{"400006", K::authentication},      // the caller's address is not whitelisted
    CodeRow{"400007", K::authentication},      // the key lacks the permission
    CodeRow{"400008", K::authentication},      // this key version is no longer accepted
    CodeRow{"400009", K::authentication},      // KC-API-KEY-VERSION is not the key's version
    CodeRow{"400401", K::authentication},      // not logged in
    CodeRow{"400100", K::bad_request},         // parameter error
    CodeRow{"400400", K::bad_request},         // bad request
    CodeRow{"415000", K::bad_request},         // unsupported media type
    CodeRow{"401000", K::bad_request},         // the interface is deprecated
    CodeRow{"200004", K::insufficient_funds},  // balance insufficient
    CodeRow{"230003", K::insufficient_funds},  // balance insufficient
    CodeRow{"260100", K::insufficient_funds},  // account.noBalance
    CodeRow{"600100", K::insufficient_funds},  // funds below what the order needs
    CodeRow{"400200", K::invalid_order},       // placing orders is forbidden for this pair or account
    CodeRow{"200003", K::invalid_order},       // open order count limit reached
    CodeRow{"400350", K::invalid_order},       // the order breaks a trading rule
    CodeRow{"400370", K::invalid_order},       // the order breaks the price protection
    CodeRow{"400760", K::invalid_order},       // the order is not accepted
    CodeRow{"300000", K::invalid_order},       // the order request failed the checks
    CodeRow{"600101", K::invalid_order},       // funds below the pair's minimum
    CodeRow{"126013", K::invalid_order},       // HF: the order breaks a trading rule
    CodeRow{"126033", K::invalid_order},       // HF: duplicate client order id
    CodeRow{"126043", K::invalid_order},       // HF: no such order
    CodeRow{"126044", K::invalid_order},       // HF: the order is not accepted
    CodeRow{"200001", K::not_supported},       // order creation suspended for the pair
    CodeRow{"200002", K::not_supported},       // order cancel suspended for the pair
    CodeRow{"400500", K::not_supported},       // not offered in the caller's region
    CodeRow{"404000", K::not_supported},       // the URL does not exist
    CodeRow{"900001", K::not_supported},       // the symbol does not exist
    CodeRow{"500000", K::network},             // KuCoin failed internally
    CodeRow{"429000", K::throttling},          // too many requests
};

constexpr std::array kMessages{
    MessageRow{"order_not_exist_or_not_allow_to_cancel", K::invalid_order},  // unknown or finished order
    MessageRow{"Order not exist or not allow to be cancelled", K::invalid_order},  // the same, other wording
    MessageRow{"The order does not exist.", K::invalid_order},                     // unknown order
    MessageRow{"order not exist", K::invalid_order},                               // unknown order
    MessageRow{"order_not_exist", K::invalid_order},                               // unknown order
    MessageRow{"Order size below the minimum requirement.", K::invalid_order},     // amount below the minimum
    MessageRow{"Order size increment invalid.", K::invalid_order},                 // amount off the step
    MessageRow{"The quantity is below the minimum requirement.",
               K::invalid_order},                                   // amount below the minimum
    MessageRow{"Exceeded the access frequency", K::throttling},     // rate limit exceeded
    MessageRow{"account.available.amount", K::insufficient_funds},  // 400100: the balance is short
};

}  // namespace

std::span<const CodeRow> code_table() {
  return kCodes;
}
std::span<const MessageRow> message_table() {
  return kMessages;
}

std::optional<Failure> failure_of(const HttpResponse& response, const Json& body) {
  const std::string code = text_at(body, "code");
  auto by_status = http_status_failure(response);
  if (code.empty()) return by_status;
  if (code == "200000" && !by_status) return std::nullopt;
  const std::string message = text_at(body, "msg");
  Failure f;
  f.message = code + " " + message;
  if (code == "400009") {
    f.message += " (wrong API key version: choose the version KuCoin's API Management shows for this key)";
  }
  if (auto kind = find_message(kMessages, message)) {
    f.kind = *kind;
  } else if (auto by_code = find_code(kCodes, code)) {
    f.kind = *by_code;
  } else {
    f.kind = by_status ? by_status->kind : K::exchange;
  }
  if (response.status == 429) f.kind = K::throttling;
  f.retry_after_ms = retry_after_ms(response.headers);
  if (!f.retry_after_ms && f.kind == K::throttling) {
    // KuCoin's own hint: milliseconds until its 30-second window starts again.
    if (auto reset = header(response.headers, "gw-ratelimit-reset")) {
      if (auto ms = read_int(Json(*reset)); ms && *ms >= 0 && *ms <= 60'000) f.retry_after_ms = *ms;
    }
  }
  f.timestamp_rejected = code == "400002";
  return f;
}

}  // namespace zenvor::connectors::kucoin
