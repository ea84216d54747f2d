#include "exchange/client/client_error.hpp"

namespace zenvor {

std::string_view to_name(ClientErrorKind kind) {
  switch (kind) {
    case ClientErrorKind::client:
      return "BaseError";
    case ClientErrorKind::exchange:
      return "ExchangeError";
    case ClientErrorKind::authentication:
      return "AuthenticationError";
    case ClientErrorKind::bad_request:
      return "BadRequest";
    case ClientErrorKind::insufficient_funds:
      return "InsufficientFunds";
    case ClientErrorKind::invalid_order:
      return "InvalidOrder";
    case ClientErrorKind::not_supported:
      return "NotSupported";
    case ClientErrorKind::network:
      return "NetworkError";
    case ClientErrorKind::throttling:
      return "DDoSProtection";
  }
  return "BaseError";
}

bool is_a(ClientErrorKind kind, ClientErrorKind ancestor) {
  if (kind == ancestor || ancestor == ClientErrorKind::client) return true;
  switch (ancestor) {
    case ClientErrorKind::exchange:
      return kind == ClientErrorKind::authentication || kind == ClientErrorKind::bad_request ||
             kind == ClientErrorKind::insufficient_funds || kind == ClientErrorKind::invalid_order ||
             kind == ClientErrorKind::not_supported;
    case ClientErrorKind::network:
      return kind == ClientErrorKind::throttling;
    default:
      return false;
  }
}

}  // namespace zenvor
