// Building adapters outside the registry: the variant by exchange name, and the key test. Kept apart
// from the registry so that both can be used without a settings store.

#include "exceptions/exceptions.hpp"
#include "exchange/client/client_error.hpp"
#include "exchange/exchange_table.hpp"
#include "exchange/exchanges.hpp"

namespace zenvor {

namespace {

// Network trouble or throttling, raised by the client itself or carried as the cause of one of the
// system's error kinds.
bool is_unreachable(const std::exception& e) {
  if (const auto* client = dynamic_cast<const ClientError*>(&e)) return client->is(ClientErrorKind::network);
  if (dynamic_cast<const TemporaryError*>(&e)) return true;
  if (const auto* ours = dynamic_cast<const ZenvorException*>(&e); ours && ours->cause()) {
    try {
      std::rethrow_exception(ours->cause());
    } catch (const std::exception& cause) {
      return is_unreachable(cause);
    } catch (...) {
      return false;
    }
  }
  return false;
}

}  // namespace

std::shared_ptr<Exchange> Exchanges::exchange_init(const std::string& name, const std::string& public_key,
                                                   const std::string& secret_key, const std::string& password,
                                                   const ExchangeEnv& env, int key_version) {
  if (const ExchangeMakers* makers = exchange_makers(name)) {
    return makers->make_adapter(public_key, secret_key, password, env, key_version);
  }
  return std::make_shared<Exchange>(name, public_key, secret_key, "", env);
}

Exchanges::KeyCheck Exchanges::check_keys(const std::string& name, const std::string& public_key,
                                          const std::string& secret_key, const std::string& password,
                                          const ExchangeEnv& env, int key_version) {
  try {
    ExchangeEnv quiet = env;  // a key test opens no stream
    quiet.make_stream = nullptr;
    auto adapter = exchange_init(name, public_key, secret_key, password, quiet, key_version);
    adapter->balances_t();
    return KeyCheck::accepted;
  } catch (const std::exception& e) {
    env.environment()->print(blank_out_secrets(e.what(), {secret_key, password}) + "\n");
    return is_unreachable(e) ? KeyCheck::unreachable : KeyCheck::rejected;
  }
}

bool Exchanges::key_test(const std::string& name, const std::string& public_key,
                         const std::string& secret_key, const std::string& password, const ExchangeEnv& env,
                         int key_version) {
  return check_keys(name, public_key, secret_key, password, env, key_version) == KeyCheck::accepted;
}

}  // namespace zenvor
