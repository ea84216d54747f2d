#include "exchange/client/exchange_client.hpp"
#include "exchange/exchange_table.hpp"

namespace zenvor {

const std::vector<std::string>& client_exchanges() {
  return exchange_ids();
}

bool client_knows(const std::string& exchange_id) {
  return exchange_makers(exchange_id) != nullptr;
}

std::unique_ptr<ExchangeClient> make_rest_client(const std::string& exchange_id, const ClientConfig& config) {
  const ExchangeMakers* makers = exchange_makers(exchange_id);
  if (!makers) throw ClientError(ClientErrorKind::not_supported, "exchange " + exchange_id + " is not known");
  return makers->make_client(config);
}

}  // namespace zenvor
