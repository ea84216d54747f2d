// The registry of live bots: turns the stored bot records into Bots, keeps them in one list, and owns
// the exchange registry every bot takes its adapter from (set up on a background thread).
// Threads: the list is guarded by a mutex, so it may be used from any thread; bots are shared objects.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "common/watched_mutex.hpp"
#include "core/bot.hpp"
#include "exchange/exchange.hpp"

namespace zenvor {

class Exchanges;
class Settings;

class Bots {
 public:
  // Creates the exchange registry with `exchange_env` and starts setting it up with `settings`.
  // `report` sends the profit reports of the bots (null: through the service gateway); `observe`
  // watches every bot's rounds (null: nobody does).
  Bots(std::shared_ptr<Settings> settings, ExchangeEnv exchange_env = {}, ProfitReporter report = nullptr,
       RoundObserver observe = nullptr);
  // Ends the workers (their stored states stay, so the next start resumes them).
  ~Bots();
  Bots(const Bots&) = delete;
  Bots& operator=(const Bots&) = delete;

  void load_bots();
  // The listed bot, else the stored one (added to the list), else null.
  std::shared_ptr<Bot> get_bot(std::int64_t bot_id);
  // The Bot of a stored record: the record itself when it was loaded as a Bot, else read anew.
  std::shared_ptr<Bot> add_bot(const std::shared_ptr<BotModel>& bot_model);
  // Drops the bot from the list; its worker is not stopped here.
  void delete_(std::int64_t bot_id);

  std::vector<std::shared_ptr<Bot>> bots() const;
  const std::shared_ptr<Exchanges>& exchanges() const { return exchanges_; }
  const std::shared_ptr<Settings>& settings() const { return settings_; }
  // Waits until the exchange registry is set up.
  void wait_exchanges();

 private:
  void init_exchanges();
  std::shared_ptr<Bot> make_bot(const std::shared_ptr<BotModel>& record);
  BotModel::Factory factory() const;

  // Constant after construction
  std::shared_ptr<Clock> clock_;
  std::shared_ptr<Settings> settings_;
  std::shared_ptr<Exchanges> exchanges_;
  ProfitReporter report_;
  RoundObserver observe_;
  // Guarded by mutex_
  mutable WatchedMutex mutex_;
  std::vector<std::shared_ptr<Bot>> bots_;
  // Guarded by thread_mutex_
  std::mutex thread_mutex_;
  std::jthread init_thread_;
};

}  // namespace zenvor
