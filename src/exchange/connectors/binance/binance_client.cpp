// Placeholder until the binance connector is written: every client for it fails as not supported.
#include "exchange/connectors/connectors.hpp"

namespace zenvor::connectors {

std::unique_ptr<ExchangeClient> make_binance_client(const ClientConfig&) {
  throw ClientError(ClientErrorKind::not_supported, "the binance connector is not available yet");
}

}  // namespace zenvor::connectors
