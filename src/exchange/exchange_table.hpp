// How each exchange of kExchangeInfo (common/exchange_info.hpp) is reached: its REST client and its
// adapter variant. The rows follow kExchangeInfo's, row for row; the facts themselves live there,
// below the store, which lists the exchanges too. Constant data.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "common/exchange_info.hpp"

namespace zenvor {

class Exchange;
class ExchangeClient;
struct ClientConfig;
struct ExchangeEnv;

struct ExchangeMakers {
  std::string_view id;
  std::unique_ptr<ExchangeClient> (*make_client)(const ClientConfig& config);
  // The password reaches only the adapters of exchanges whose keys have one.
  std::shared_ptr<Exchange> (*make_adapter)(const std::string& public_key, const std::string& secret_key,
                                            const std::string& password, const ExchangeEnv& env,
                                            int key_version);
};

// The row of `id`; null for any other text.
const ExchangeMakers* exchange_makers(std::string_view id);

}  // namespace zenvor
