#include "exchange/exchanges.hpp"

#include <chrono>

#include "common/clock.hpp"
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
  static const std::vector<std::string> kNames{"binance", "okx", "bybit", "gate", "huobi", "kucoin"};
  return kNames;
}

bool Exchanges::inited() const {
  return inited_.load();
}

void Exchanges::init(std::shared_ptr<StoredKeys> keys) {
  {
    std::lock_guard lock(mutex_);
    keys_ = keys;
  }
  {
    std::lock_guard lock(paper_mutex_);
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
  while (!inited_.load()) env_.clock->sleep_for(std::chrono::seconds(1));
  return _get(name);
}

std::shared_ptr<PaperExchange> Exchanges::paper() {
  if (env_.paper) return env_.paper;
  if (env_.make_client) return nullptr;
  std::lock_guard lock(paper_mutex_);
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
      logging::file_logger(PaperExchange::kId)->error("Unable to open the Paper exchange: {}", e.what());
      return nullptr;
    }
    config.mirror.clear();
  }
  try {
    paper_ = std::make_shared<PaperExchange>(std::move(config), clock);
  } catch (const std::exception& e) {
    logging::file_logger(PaperExchange::kId)->error("Unable to open the Paper exchange: {}", e.what());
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
  std::unique_lock lock(mutex_, std::defer_lock);
  if (!lock.try_lock()) env_.clock->blocking([&] { lock.lock(); });
  for (const auto& adapter : adapters_) {
    if (adapter->id() == name) return adapter;
  }
  if (!keys_) return nullptr;
  const auto entry = keys_->get_exchange(name);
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
