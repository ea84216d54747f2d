// The Paper exchange: trading without keys or money on the simulated exchange, one account per
// program, kept in its own file beside trade.db. Its prices mirror a real exchange's public last
// prices and market rules when that exchange answers, and otherwise follow a seeded random walk
// over built-in market rules. One feed thread (started through the clock) moves the prices; every
// public member is safe from any thread, and only `adapter` may wait (for the first price source
// decision, which can take a network round trip).
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "common/thread_annotations.hpp"
#include "exchange/client/exchange_client.hpp"
#include "exchange/exchange.hpp"
#include "exchange/sim/sim_exchange.hpp"

namespace zenvor {

class Clock;

// 10,000 USDT, 0.1 BTC and 1 ETH.
std::map<std::string, double> paper_default_wallet();

struct PaperConfig {
  // Wallet, orders and last prices; empty: memory only. Never trade.db.
  std::filesystem::path db_path;
  std::map<std::string, double> start_wallet = paper_default_wallet();
  // The exchange whose public prices and rules are mirrored; empty: always simulated prices.
  std::string mirror = "binance";
  // Builds the mirror's client (without keys); null: the REST connector.
  ClientMaker mirror_maker;
  // Seed of the random walks; none: taken from the clock when the walks start.
  std::optional<std::uint64_t> seed;
  std::chrono::milliseconds poll_interval{5'000};  // live prices
  std::chrono::milliseconds walk_step{5'000};      // simulated prices
  // Its log file and its adapter's; null: the program's standard environment.
  std::shared_ptr<Environment> env;
};

enum class PaperPrices { starting, live, simulated };

// The adapter of the Paper exchange: the plain adapter over the Paper client.
class Paper : public Exchange {
 public:
  Paper(ExchangeEnv env);
};

class PaperExchange {
 public:
  static constexpr const char* kId = "paper";
  static constexpr const char* kName = "Paper";
  static constexpr const char* kFileName = "paper.db";

  // Opens (or creates) the state file; throws std::runtime_error naming it when it cannot be used.
  PaperExchange(PaperConfig config, std::shared_ptr<Clock> clock);
  ~PaperExchange();
  PaperExchange(const PaperExchange&) = delete;
  PaperExchange& operator=(const PaperExchange&) = delete;

  // Starts the price feed once; returns at once.
  void start();
  // The one adapter, built on first use after the feed has chosen its price source.
  std::shared_ptr<Exchange> adapter();
  // Clients on the Paper account (id "paper", no keys needed). Their market load waits for the
  // price source, so `start` comes first.
  ClientMaker maker();

  PaperPrices prices() const;
  // "live prices from Binance", "simulated prices", or "starting" before the choice is made.
  std::string price_source() const;
  // The wallet as the feed last saw it (refreshed every feed step and after a reset); never waits on
  // the exchange, so the GUI may call it.
  std::map<std::string, WalletEntry> wallet() const;
  // Cancels every open Paper order and puts the starting wallet back. The caller makes sure no Paper
  // bot is running.
  void reset_wallet();

  // The latest time the state file at `path` remembers (an order, a match, a price); 0 when there
  // is no such file. A sped-up clock starts from it, so Paper time never runs backwards.
  static std::int64_t stored_time(const std::filesystem::path& path);

  const std::shared_ptr<SimExchange>& sim() const { return sim_; }
  const std::shared_ptr<Clock>& clock() const { return clock_; }

  // The price feed, shared by the feed thread and the clients (which may outlive this object).
  struct Feed;

 private:
  // Constant after construction
  std::shared_ptr<Clock> clock_;
  std::shared_ptr<Environment> env_;  // null: the standard one
  std::shared_ptr<SimExchange> sim_;
  std::shared_ptr<Feed> feed_;
  // Guarded by thread_mutex_
  Mutex thread_mutex_;
  std::jthread thread_ GUARDED_BY(thread_mutex_);
  // Guarded by adapter_mutex_, which is never held while waiting for the prices
  Mutex adapter_mutex_;
  std::shared_ptr<Exchange> adapter_ GUARDED_BY(adapter_mutex_);
};

}  // namespace zenvor
