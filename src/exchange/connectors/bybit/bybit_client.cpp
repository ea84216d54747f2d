// Placeholder until the bybit connector is written: every client for it fails as not supported.
#include "exchange/connectors/connectors.hpp"

namespace zenvor::connectors {

std::unique_ptr<ExchangeClient> make_bybit_client(const ClientConfig&) {
  throw ClientError(ClientErrorKind::not_supported, "the bybit connector is not available yet");
}

}  // namespace zenvor::connectors
