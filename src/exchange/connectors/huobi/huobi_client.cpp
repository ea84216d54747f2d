// Placeholder until the huobi connector is written: every client for it fails as not supported.
#include "exchange/connectors/connectors.hpp"

namespace zenvor::connectors {

std::unique_ptr<ExchangeClient> make_huobi_client(const ClientConfig&) {
  throw ClientError(ClientErrorKind::not_supported, "the huobi connector is not available yet");
}

}  // namespace zenvor::connectors
