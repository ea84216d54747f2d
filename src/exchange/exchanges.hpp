// Exchange registry: at most one adapter per exchange, built from the stored keys and kept for the
// life of the program. Safe from any thread; `get` waits until `init` has finished.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "exchange/exchange.hpp"

namespace zenvor {

class Settings;

class Exchanges {
 public:
  explicit Exchanges(ExchangeEnv env = {});

  static const std::vector<std::string>& available();  // binance, okx, bybit, gate, huobi, kucoin

  void init(std::shared_ptr<Settings> settings);
  std::shared_ptr<Exchange> get(const std::string& name);
  bool inited() const;
  // What the registry builds its adapters with (the key test of the window uses the same).
  const ExchangeEnv& env() const { return env_; }

  static std::shared_ptr<Exchange> exchange_init(const std::string& name, const std::string& public_key,
                                                 const std::string& secret_key, const std::string& password,
                                                 const ExchangeEnv& env = {});
  static bool key_test(const std::string& name, const std::string& public_key, const std::string& secret_key,
                       const std::string& password, const ExchangeEnv& env = {});

 private:
  std::shared_ptr<Exchange> _get(const std::string& name);

  // Constant after construction
  ExchangeEnv env_;
  // Guarded by mutex_
  mutable std::mutex mutex_;
  std::vector<std::shared_ptr<Exchange>> adapters_;
  std::shared_ptr<Settings> settings_;
  std::atomic<bool> inited_{false};
};

}  // namespace zenvor
