#include "core/bots.hpp"

#include <algorithm>

#include "common/clock.hpp"
#include "core/settings_keys.hpp"
#include "exchange/exchanges.hpp"
#include "gateway/gateway.hpp"
#include "settings/settings.hpp"

namespace zenvor {

Bots::Bots(std::shared_ptr<Settings> settings, ExchangeEnv exchange_env, ProfitReporter report,
           RoundObserver observe)
    : settings_(std::move(settings)), report_(std::move(report)), observe_(std::move(observe)) {
  if (!exchange_env.clock) exchange_env.clock = std::make_shared<SystemClock>();
  clock_ = exchange_env.clock;
  if (!report_ && settings_) {
    report_ = [settings = settings_](const ProfitReport& r) { Gateway(*settings).send_profit(r); };
  }
  exchanges_ = std::make_shared<Exchanges>(std::move(exchange_env));
  std::lock_guard lock(thread_mutex_);
  init_thread_ = clock_->start_thread([this](std::stop_token) { init_exchanges(); });
}

Bots::~Bots() {
  std::vector<std::shared_ptr<Bot>> all;
  {
    MutexLock lock(mutex_);
    all.swap(bots_);
  }
  for (auto& bot : all) bot->shutdown();
  std::lock_guard lock(thread_mutex_);
  if (init_thread_.joinable()) clock_->join(init_thread_);
}

void Bots::init_exchanges() {
  exchanges_->init(settings_keys(settings_, exchanges_->env().env));
}

void Bots::wait_exchanges() {
  while (!exchanges_->inited()) clock_->wait_or_stop(std::chrono::milliseconds(100));
}

Store& Bots::db() const {
  return settings_->store();
}

BotModel::Factory Bots::factory() const {
  return [] { return std::static_pointer_cast<BotModel>(std::make_shared<Bot>()); };
}

std::shared_ptr<Bot> Bots::make_bot(const std::shared_ptr<BotModel>& record) {
  auto bot = std::dynamic_pointer_cast<Bot>(record);
  if (!bot) return nullptr;
  bot->set(BotDeps{clock_, exchanges_, settings_, report_, observe_, exchanges_->env().env});
  return bot;
}

void Bots::load_bots() {
  auto records = BotModel::get_all(db(), factory());
  std::vector<std::shared_ptr<Bot>> kept;
  {
    MutexLock lock(mutex_);
    for (const auto& bot : bots_) {
      const State s = bot->state;
      if (s == State::RUNNING || s == State::STOPPING) kept.push_back(bot);
    }
  }
  std::vector<std::shared_ptr<Bot>> list = kept;
  for (const auto& record : records) {
    const std::int64_t record_id = record->id;
    const bool is_kept =
        std::any_of(kept.begin(), kept.end(), [&](const auto& b) { return b->id.get() == record_id; });
    if (is_kept) continue;
    // A record read back as an object already in use (the store keeps one per row) is a fresh Bot
    // only when it is not one of the kept ones.
    if (auto bot = make_bot(record)) list.push_back(std::move(bot));
  }
  std::vector<std::shared_ptr<Bot>> dropped;
  {
    MutexLock lock(mutex_);
    for (auto& old : bots_) {
      if (std::find(list.begin(), list.end(), old) == list.end()) dropped.push_back(old);
    }
    bots_ = std::move(list);
  }
}

std::shared_ptr<Bot> Bots::get_bot(std::int64_t bot_id) {
  {
    MutexLock lock(mutex_);
    for (const auto& bot : bots_) {
      if (bot->id.get() == bot_id) return bot;
    }
  }
  auto record = BotModel::get(db(), bot_id, factory());
  if (!record) return nullptr;
  auto bot = make_bot(record);
  if (!bot) return nullptr;
  MutexLock lock(mutex_);
  bots_.push_back(bot);
  return bot;
}

std::shared_ptr<Bot> Bots::add_bot(const std::shared_ptr<BotModel>& bot_model) {
  if (!bot_model) return nullptr;
  std::shared_ptr<Bot> bot = std::dynamic_pointer_cast<Bot>(bot_model);
  if (bot) {
    bot = make_bot(bot);
  } else if (bot_model->id.get() != 0) {
    bot = make_bot(BotModel::get(db(), bot_model->id, factory()));
  }
  if (!bot) return nullptr;
  MutexLock lock(mutex_);
  bots_.push_back(bot);
  return bot;
}

void Bots::delete_(std::int64_t bot_id) {
  MutexLock lock(mutex_);
  auto it = std::find_if(bots_.begin(), bots_.end(), [&](const auto& b) { return b->id.get() == bot_id; });
  if (it != bots_.end()) bots_.erase(it);
}

std::shared_ptr<Bot> Bots::create_bot(const NewBot& spec) {
  auto bot = std::make_shared<Bot>();
  bot->exchange_name = spec.exchange_name;
  bot->base_currency = spec.base_currency;
  bot->stake_currency = spec.stake_currency;
  bot->strategy = spec.strategy;
  bot->state = State::STOPPED;
  bot->last_activity = clock_->now_s();
  auto settings = spec.settings ? spec.settings : std::make_shared<BotSettingsModel>();
  if (!BotModel::create(db(), bot, settings)) return nullptr;
  make_bot(bot);
  MutexLock lock(mutex_);
  bots_.push_back(bot);
  return bot;
}

void Bots::delete_bot(std::int64_t bot_id) {
  std::shared_ptr<Bot> bot;
  {
    MutexLock lock(mutex_);
    auto it = std::find_if(bots_.begin(), bots_.end(), [&](const auto& b) { return b->id.get() == bot_id; });
    if (it != bots_.end()) bot = *it;
  }
  if (bot) bot->shutdown();
  try {
    BotModel::delete_with_rows(db(), bot_id);
  } catch (...) {
    const State s = bot ? bot->state.get() : State::STOPPED;
    if (s == State::RUNNING || s == State::STOPPING) bot->run_start_bot();
    throw;
  }
  if (bot) bot->forget_records();
  delete_(bot_id);
}

std::vector<std::shared_ptr<Bot>> Bots::bots() const {
  MutexLock lock(mutex_);
  return bots_;
}

}  // namespace zenvor
