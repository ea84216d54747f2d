// Building adapters outside the registry: the variant by exchange name, and the key test. Kept apart
// from the registry so that both can be used without a settings store.
#include <iostream>

#include "exchange/exchange_table.hpp"
#include "exchange/exchanges.hpp"

namespace zenvor {

std::shared_ptr<Exchange> Exchanges::exchange_init(const std::string& name, const std::string& public_key,
                                                   const std::string& secret_key, const std::string& password,
                                                   const ExchangeEnv& env, int key_version) {
  if (const ExchangeMakers* makers = exchange_makers(name)) {
    return makers->make_adapter(public_key, secret_key, password, env, key_version);
  }
  return std::make_shared<Exchange>(name, public_key, secret_key, "", env);
}

bool Exchanges::key_test(const std::string& name, const std::string& public_key,
                         const std::string& secret_key, const std::string& password, const ExchangeEnv& env,
                         int key_version) {
  try {
    auto adapter = exchange_init(name, public_key, secret_key, password, env, key_version);
    adapter->balances_t();
    return true;
  } catch (const std::exception& e) {
    const std::string message = blank_out_secrets(e.what(), {secret_key, password});
    env.environment()->print(message + "\n");
    return false;
  }
}

}  // namespace zenvor
