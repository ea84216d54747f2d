// Exchange registry: at most one adapter per exchange, built from the stored keys and kept for the
// life of the program, and the Paper exchange, which needs no keys. Safe from any thread; `get`
// waits until `init` has finished; `paper` never waits on an exchange.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "common/thread_annotations.hpp"
#include "exchange/exchange.hpp"
#include "exchange/stored_keys.hpp"

namespace zenvor {

class Exchanges {
 public:
  explicit Exchanges(ExchangeEnv env = {});

  static const std::vector<std::string>& available();  // binance, okx, bybit, gate, huobi, kucoin

  // Builds the adapters of the stored working keys; null keys: none.
  void init(std::shared_ptr<StoredKeys> keys);
  std::shared_ptr<Exchange> get(const std::string& name);
  // The adapter when it is built already; never waits and never builds one, so it suits the GUI thread.
  std::shared_ptr<Exchange> built(const std::string& name) const;
  bool inited() const;
  // What the registry builds its adapters with (the key test of the window uses the same).
  const ExchangeEnv& env() const { return env_; }

  // The Paper exchange: the environment's, else on the REST connectors one kept in
  // PaperExchange::kFileName beside trade.db (the store's directory), made on first use after
  // `init` has the stored keys; null before, in other environments, or when its file cannot be opened.
  // Its time runs faster by the setting kPaperTimeScale (for end-to-end runs; live prices are then
  // not mirrored).
  std::shared_ptr<PaperExchange> paper();
  static constexpr const char* kPaperTimeScale = "paper_time_scale";

  // `key_version`: the API key's version where the exchange has versions (KuCoin).
  static std::shared_ptr<Exchange> exchange_init(const std::string& name, const std::string& public_key,
                                                 const std::string& secret_key, const std::string& password,
                                                 const ExchangeEnv& env = {},
                                                 int key_version = kNewKeyVersion);
  // Opens the account with the keys: accepted, refused by the exchange (the keys are wrong), or the
  // exchange could not be reached (network trouble or throttling: the keys were not judged).
  enum class KeyCheck { accepted, rejected, unreachable };
  static KeyCheck check_keys(const std::string& name, const std::string& public_key,
                             const std::string& secret_key, const std::string& password,
                             const ExchangeEnv& env = {}, int key_version = kNewKeyVersion);
  static bool key_test(const std::string& name, const std::string& public_key, const std::string& secret_key,
                       const std::string& password, const ExchangeEnv& env = {},
                       int key_version = kNewKeyVersion);

 private:
  std::shared_ptr<Exchange> _get(const std::string& name);
  std::shared_ptr<Exchange> find_locked(const std::string& name) const REQUIRES(mutex_);

  // Constant after construction
  ExchangeEnv env_;
  // Guarded by mutex_
  mutable Mutex mutex_;
  std::vector<std::shared_ptr<Exchange>> adapters_ GUARDED_BY(mutex_);
  std::set<std::string> building_ GUARDED_BY(mutex_);  // adapters under construction, outside the lock
  std::shared_ptr<StoredKeys> keys_ GUARDED_BY(mutex_);
  std::atomic<bool> inited_{false};
  // Guarded by paper_mutex_, which is never held while an exchange is asked
  Mutex paper_mutex_;
  std::shared_ptr<PaperExchange> paper_ GUARDED_BY(paper_mutex_);
  std::shared_ptr<StoredKeys> paper_keys_ GUARDED_BY(paper_mutex_);
};

}  // namespace zenvor
