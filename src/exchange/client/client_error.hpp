// The exchange client's own failure kinds. A kind also matches every kind below it:
// client > exchange > {authentication, bad_request, insufficient_funds, invalid_order, not_supported}
// and client > network > throttling.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace zenvor {

enum class ClientErrorKind {
  client,
  exchange,
  authentication,
  bad_request,
  insufficient_funds,
  invalid_order,
  not_supported,
  network,
  throttling,
};

// The kind's name as the client reports it: "ExchangeError", "AuthenticationError", "BadRequest",
// "InsufficientFunds", "InvalidOrder", "NotSupported", "NetworkError", "DDoSProtection", "BaseError".
std::string_view to_name(ClientErrorKind kind);

// True when `kind` is `ancestor` or lies below it.
bool is_a(ClientErrorKind kind, ClientErrorKind ancestor);

class ClientError : public std::runtime_error {
 public:
  ClientError(ClientErrorKind kind, const std::string& message,
              std::optional<std::int64_t> retry_after_ms = std::nullopt)
      : std::runtime_error(message), kind_(kind), retry_after_ms_(retry_after_ms) {}

  ClientErrorKind kind() const noexcept { return kind_; }
  std::string_view kind_name() const noexcept { return to_name(kind_); }
  bool is(ClientErrorKind ancestor) const noexcept { return is_a(kind_, ancestor); }
  // The exchange's hint for throttling answers, when it gave one.
  std::optional<std::int64_t> retry_after_ms() const noexcept { return retry_after_ms_; }

 private:
  ClientErrorKind kind_;
  std::optional<std::int64_t> retry_after_ms_;
};

}  // namespace zenvor
