// The registry of live bots: turns the stored bot records into Bots, keeps them in one list, and owns
// the exchange registry every bot takes its adapter from (set up on a background thread).
// Threads: the list is guarded by a mutex, so it may be used from any thread; bots are shared objects.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/thread_annotations.hpp"
#include "core/bot.hpp"
#include "exchange/exchange.hpp"

namespace zenvor {

class Exchanges;
class Settings;

// What a new bot is made of: the window's form or a replay's scenario.
struct NewBot {
  std::string exchange_name;  // lower-case id, "binance"
  std::string base_currency;
  std::string stake_currency;
  Strategies strategy = Strategies::LONG;
  std::shared_ptr<BotSettingsModel> settings;  // null: the defaults
};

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

  // Stores a new stopped bot with its settings row (one transaction) and lists it. Null when a bot
  // of the same pair, strategy and exchange exists; throws when the store refuses the write.
  std::shared_ptr<Bot> create_bot(const NewBot& spec);
  // Stops the bot's worker (waiting for it to end, so it places nothing more), then deletes its rows
  // of the four tables in one transaction and drops it from the list. When the store refuses, the
  // rows stay, a working bot is started again and the error is thrown.
  void delete_bot(std::int64_t bot_id);

  std::vector<std::shared_ptr<Bot>> bots() const;
  const std::shared_ptr<Exchanges>& exchanges() const { return exchanges_; }
  const std::shared_ptr<Settings>& settings() const { return settings_; }
  // Waits until the exchange registry is set up.
  void wait_exchanges();

 private:
  void init_exchanges();
  std::shared_ptr<Bot> make_bot(const std::shared_ptr<BotModel>& record);
  BotModel::Factory factory() const;
  Store& db() const;

  // Constant after construction
  std::shared_ptr<Clock> clock_;
  std::shared_ptr<Settings> settings_;
  std::shared_ptr<Exchanges> exchanges_;
  ProfitReporter report_;
  RoundObserver observe_;
  // Guarded by mutex_
  mutable Mutex mutex_;
  std::vector<std::shared_ptr<Bot>> bots_ GUARDED_BY(mutex_);
  // Guarded by thread_mutex_
  std::mutex thread_mutex_;
  std::jthread init_thread_;
};

}  // namespace zenvor
