// Placeholder until the gate connector is written: every client for it fails as not supported.
#include "exchange/connectors/connectors.hpp"

namespace zenvor::connectors {

std::unique_ptr<ExchangeClient> make_gate_client(const ClientConfig&) {
  throw ClientError(ClientErrorKind::not_supported, "the gate connector is not available yet");
}

}  // namespace zenvor::connectors
