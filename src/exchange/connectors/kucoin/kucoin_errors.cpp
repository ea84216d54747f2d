#include "exchange/connectors/kucoin/kucoin_errors.hpp"

#include <array>
#include <cstdlib>
#include <string>

#include <nlohmann/json.hpp>

#include "exchange/connectors/http_status.hpp"

namespace zenvor::connectors::kucoin {
namespace {

using K = ClientErrorKind;

constexpr std::array kCodes{
    ErrorRow{"400001", K::authentication},      // an authentication header is missing
    ErrorRow{"400002", K::authentication},      // KC-API-TIMESTAMP more than 5 s off the server time
    ErrorRow{"400003", K::authentication},      // the key does not exist
    ErrorRow{"400004", K::authentication},      // wrong passphrase
    ErrorRow{"400005", K::authentication},      // wrong signature
    ErrorRow{"400006", K::authentication},      // the caller's address is not whitelisted
    ErrorRow{"400007", K::authentication},      // the key lacks the permission
    ErrorRow{"400008", K::authentication},      // this key version is no longer accepted
    ErrorRow{"400401", K::authentication},      // not logged in
    ErrorRow{"400100", K::bad_request},         // parameter error
    ErrorRow{"400400", K::bad_request},         // bad request
    ErrorRow{"415000", K::bad_request},         // unsupported media type
    ErrorRow{"401000", K::bad_request},         // the interface is deprecated
    ErrorRow{"200004", K::insufficient_funds},  // balance insufficient
    ErrorRow{"230003", K::insufficient_funds},  // balance insufficient
    ErrorRow{"260100", K::insufficient_funds},  // account.noBalance
    ErrorRow{"600100", K::insufficient_funds},  // funds below what the order needs
    ErrorRow{"400200", K::invalid_order},       // placing orders is forbidden for this pair or account
    ErrorRow{"200003", K::invalid_order},       // open order count limit reached
    ErrorRow{"400350", K::invalid_order},       // the order breaks a trading rule
    ErrorRow{"400370", K::invalid_order},       // the order breaks the price protection
    ErrorRow{"400760", K::invalid_order},       // the order is not accepted
    ErrorRow{"300000", K::invalid_order},       // the order request failed the checks
    ErrorRow{"600101", K::invalid_order},       // funds below the pair's minimum
    ErrorRow{"126013", K::invalid_order},       // HF: the order breaks a trading rule
    ErrorRow{"126033", K::invalid_order},       // HF: duplicate client order id
    ErrorRow{"126043", K::invalid_order},       // HF: no such order
    ErrorRow{"126044", K::invalid_order},       // HF: the order is not accepted
    ErrorRow{"200001", K::not_supported},       // order creation suspended for the pair
    ErrorRow{"200002", K::not_supported},       // order cancel suspended for the pair
    ErrorRow{"400500", K::not_supported},       // not offered in the caller's region
    ErrorRow{"404000", K::not_supported},       // the URL does not exist
    ErrorRow{"900001", K::not_supported},       // the symbol does not exist
    ErrorRow{"500000", K::network},             // KuCoin failed internally
    ErrorRow{"429000", K::throttling},          // too many requests
};

constexpr std::array kMessages{
    ErrorRow{"order_not_exist_or_not_allow_to_cancel", K::invalid_order},        // unknown or finished order
    ErrorRow{"Order not exist or not allow to be cancelled", K::invalid_order},  // the same, other wording
    ErrorRow{"The order does not exist.", K::invalid_order},                     // unknown order
    ErrorRow{"order not exist", K::invalid_order},                               // unknown order
    ErrorRow{"order_not_exist", K::invalid_order},                               // unknown order
    ErrorRow{"Order size below the minimum requirement.", K::invalid_order},     // amount below the minimum
    ErrorRow{"Order size increment invalid.", K::invalid_order},                 // amount off the step
    ErrorRow{"The quantity is below the minimum requirement.", K::invalid_order},  // amount below the minimum
    ErrorRow{"Exceeded the access frequency", K::throttling},                      // rate limit exceeded
};

std::string text_of(const nlohmann::json& doc, const char* key) {
  const auto it = doc.find(key);
  if (it == doc.end()) return {};
  if (it->is_string()) return it->get<std::string>();
  if (it->is_number_integer()) return std::to_string(it->get<std::int64_t>());
  return {};
}

}  // namespace

std::span<const ErrorRow> code_table() {
  return kCodes;
}
std::span<const ErrorRow> message_table() {
  return kMessages;
}

std::optional<ClientErrorKind> kind_of(std::string_view code, std::string_view message) {
  for (const auto& row : kMessages) {
    if (message.find(row.code) != std::string_view::npos) return row.kind;
  }
  for (const auto& row : kCodes) {
    if (row.code == code) return row.kind;
  }
  return std::nullopt;
}

void check_response(const HttpResponse& response) {
  if (response.status == 0) throw ClientError(K::network, "KuCoin did not answer: " + response.error);
  const auto doc = nlohmann::json::parse(response.body, nullptr, false);
  std::string code;
  std::string message;
  if (doc.is_object()) {
    code = text_of(doc, "code");
    message = text_of(doc, "msg");
  }
  if (code == "200000" && response.status >= 200 && response.status < 300) return;

  std::optional<ClientErrorKind> kind;
  if (!code.empty()) kind = kind_of(code, message);
  if (!kind) kind = response.status >= 400 ? kind_of_http_status(response.status) : K::exchange;
  const std::string text =
      code.empty() ? "KuCoin " + std::to_string(response.status) + ": " + body_excerpt(response.body)
                   : "KuCoin " + code + ": " + message;
  std::optional<std::int64_t> retry_after;
  if (*kind == K::throttling) {
    retry_after = retry_after_ms(response.headers);
    // KuCoin's own hint: milliseconds until its 30-second window resets.
    const std::string reset = header_value(response.headers, "gw-ratelimit-reset");
    char* end = nullptr;
    const long long ms = std::strtoll(reset.c_str(), &end, 10);
    if (!retry_after && !reset.empty() && end && *end == '\0' && ms >= 0 && ms <= 60'000) retry_after = ms;
  }
  throw ClientError(*kind, text, retry_after);
}

}  // namespace zenvor::connectors::kucoin
