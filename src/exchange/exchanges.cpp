#include "exchange/exchanges.hpp"

#include <chrono>

#include "common/clock.hpp"
#include "common/logging.hpp"
#include "exchange/variants.hpp"
#include "repository/records.hpp"
#include "settings/settings.hpp"

namespace zenvor {
namespace {

std::shared_ptr<Clock> clock_of(const ExchangeEnv& env) {
  static const std::shared_ptr<Clock> kSystem = std::make_shared<SystemClock>();
  return env.clock ? env.clock : kSystem;
}

}  // namespace

Exchanges::Exchanges(ExchangeEnv env) : env_(std::move(env)) {
  env_.clock = clock_of(env_);
}

const std::vector<std::string>& Exchanges::available() {
  static const std::vector<std::string> kNames{"binance", "okx", "bybit", "gate", "huobi", "kucoin"};
  return kNames;
}

bool Exchanges::inited() const {
  return inited_.load();
}

void Exchanges::init(std::shared_ptr<Settings> settings) {
  {
    std::lock_guard lock(mutex_);
    settings_ = settings;
  }
  if (settings) {
    for (const ExchangeKeyEntry& entry : settings->exchanges()) {
      if (!entry.good_key) continue;
      auto adapter = _get(entry.name);
      // An adapter that could not be built says nothing about the keys (the network may be down).
      if (adapter && !adapter->good()) {
        settings->set_good_key(entry.name, false);
        try {
          ExchangeModel::update_status(entry.name, false);
        } catch (const std::exception& e) {
          logging::file_logger(entry.name)
              ->error("Unable to store the keys of {} as not working: {}", entry.name, e.what());
        }
      }
    }
  }
  inited_.store(true);
}

std::shared_ptr<Exchange> Exchanges::get(const std::string& name) {
  while (!inited_.load()) env_.clock->sleep_for(std::chrono::seconds(1));
  return _get(name);
}

std::shared_ptr<Exchange> Exchanges::_get(const std::string& name) {
  std::unique_lock lock(mutex_, std::defer_lock);
  if (!lock.try_lock()) env_.clock->blocking([&] { lock.lock(); });
  for (const auto& adapter : adapters_) {
    if (adapter->id() == name) return adapter;
  }
  if (!settings_) return nullptr;
  const auto entry = settings_->get_exchange(name);
  if (!entry || !entry->good_key) return nullptr;
  std::shared_ptr<Exchange> adapter;
  try {
    adapter = exchange_init(name, entry->public_key, entry->secret_key, entry->password, env_);
  } catch (const std::exception& e) {
    const std::string message = blank_out_secrets(e.what(), {entry->secret_key, entry->password});
    logging::file_logger(name)->error("Unable to build the adapter of {}: {}", name, message);
    return nullptr;
  }
  adapter->run_refresher();
  adapters_.push_back(adapter);
  return adapter;
}

}  // namespace zenvor
