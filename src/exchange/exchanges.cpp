#include "exchange/exchanges.hpp"

#include <chrono>
#include <optional>

#include "common/clock.hpp"
#include "common/exchange_info.hpp"
#include "common/logging.hpp"
#include "exchange/paper/paper_exchange.hpp"
#include "exchange/paper/scaled_clock.hpp"
#include "exchange/variants.hpp"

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
  return exchange_ids();
}

bool Exchanges::inited() const {
  return inited_.load();
}

void Exchanges::init(std::shared_ptr<StoredKeys> keys) {
  {
    MutexLock lock(mutex_);
    keys_ = keys;
  }
  {
    MutexLock lock(paper_mutex_);
    paper_keys_ = keys;
  }
  if (keys) {
    for (const ExchangeKeyEntry& entry : keys->exchanges()) {
      if (!entry.good_key) continue;
      auto adapter = _get(entry.name);
      // An adapter that could not be built says nothing about the keys (the network may be down).
      if (adapter && !adapter->good()) keys->set_not_working(entry.name);
    }
  }
  inited_.store(true);
}

std::shared_ptr<Exchange> Exchanges::get(const std::string& name) {
  while (!inited_.load()) env_.clock->wait_or_stop(std::chrono::seconds(1));
  return _get(name);
}

std::shared_ptr<PaperExchange> Exchanges::paper() {
  if (env_.paper) return env_.paper;
  if (env_.make_client) return nullptr;
  MutexLock lock(paper_mutex_);
  // Its file sits beside trade.db, which the stored keys know once `init` has them.
  if (paper_ || !paper_keys_) return paper_;
  double scale = 1.0;
  const std::string text = paper_keys_->get_setting(kPaperTimeScale);
  try {
    if (!text.empty()) scale = std::stod(text);
  } catch (const std::exception&) {
    logging::diagnostics()->warn("The setting {} holds '{}', which is no number; Paper runs in real time",
                                 kPaperTimeScale, text);
  }
  PaperConfig config;
  config.db_path = paper_keys_->directory() / PaperExchange::kFileName;
  std::shared_ptr<Clock> clock = env_.clock;
  if (scale > 1.0) {
    // Sped-up time and a real exchange's prices do not mix.
    try {
      clock = std::make_shared<ScaledClock>(env_.clock, scale, PaperExchange::stored_time(config.db_path));
    } catch (const std::exception& e) {
      env_.environment()
          ->file_logger(PaperExchange::kId)
          ->error("Unable to open the Paper exchange: {}", e.what());
      return nullptr;
    }
    config.mirror.clear();
  }
  try {
    config.env = env_.env;
    paper_ = std::make_shared<PaperExchange>(std::move(config), clock);
  } catch (const std::exception& e) {
    env_.environment()
        ->file_logger(PaperExchange::kId)
        ->error("Unable to open the Paper exchange: {}", e.what());
  }
  return paper_;
}

std::shared_ptr<Exchange> Exchanges::_get(const std::string& name) {
  if (name == PaperExchange::kId) {
    auto paper_exchange = paper();
    if (!paper_exchange) return nullptr;
    auto adapter = paper_exchange->adapter();
    adapter->run_refresher();
    return adapter;
  }
  // Built without the lock, since loading the markets waits on the clock (and retries); a caller that
  // finds the adapter under construction waits on the clock for it, so each is built once.
  std::optional<ExchangeKeyEntry> entry;
  while (true) {
    {
      BlockingLock lock(mutex_, *env_.clock);
      if (auto found = find_locked(name)) return found;
      if (!building_.count(name)) {
        if (!keys_) return nullptr;
        entry = keys_->get_exchange(name);
        if (!entry || !entry->good_key) return nullptr;
        building_.insert(name);
        break;
      }
    }
    env_.clock->sleep_for(std::chrono::milliseconds(100));
  }
  std::shared_ptr<Exchange> adapter;
  try {
    adapter =
        exchange_init(name, entry->public_key, entry->secret_key, entry->password, env_, entry->key_version);
  } catch (const std::exception& e) {
    const std::string message = blank_out_secrets(e.what(), {entry->secret_key, entry->password});
    env_.environment()->file_logger(name)->error("Unable to build the adapter of {}: {}", name, message);
  }
  MutexLock lock(mutex_);
  building_.erase(name);
  if (!adapter) return nullptr;
  adapter->run_refresher();
  adapters_.push_back(adapter);
  return adapter;
}

std::shared_ptr<Exchange> Exchanges::built(const std::string& name) const {
  MutexLock lock(mutex_);
  return find_locked(name);
}

std::shared_ptr<Exchange> Exchanges::find_locked(const std::string& name) const {
  for (const auto& adapter : adapters_) {
    if (adapter->id() == name) return adapter;
  }
  return nullptr;
}

}  // namespace zenvor
