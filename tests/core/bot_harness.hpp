// Test bench for the bot engine: a temporary store, the simulated exchange behind a real adapter, the
// application settings and a virtual clock the test thread is attached to. Time moves only when the
// test calls advance(); one harness per test, used from the test thread.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "books_check.hpp"
#include "common/clock.hpp"
#include "core/bot.hpp"
#include "exchange/exchange.hpp"
#include "exchange/sim/sim_exchange.hpp"
#include "settings/settings.hpp"
#include "temp_store.hpp"

namespace zenvor::testing {

// The worked example's levels: start price 100, limit 1000 USDT, default grid settings.
inline constexpr double kL1Price = 99.9, kL1Amount = 0.34;
inline constexpr double kL2Price = 99.31, kL2Amount = 0.401;
inline constexpr double kL3Price = 98.32, kL3Amount = 0.473;

// BTC/USDT with prices rounded up to 2 decimals, amounts truncated to 3, a minimum cost of 5 and no
// fees; `usdt` free to trade with.
SimConfig btc_usdt_market(double usdt = 1000.0);

// Lets a test shape what the simulated exchange answers, to stand for exchange behaviour the simulator
// does not have (a capped order history, an order that fills just before it is cancelled).
struct ClientHooks {
  std::function<void(std::vector<Order>&)> after_fetch_orders;
  std::function<void(const std::string& id)> before_cancel;

  // Resting orders filled in part by the test (fill_part): every answer about them shows the part.
  void show_parts(Order& o) const;
  mutable std::mutex parts_mutex;
  std::map<std::string, double> parts;  // order id -> base filled
};

struct ProfitCall {
  ProfitReport report;
};

class BotHarness {
 public:
  explicit BotHarness(SimConfig config = btc_usdt_market());
  ~BotHarness();

  // A stored bot with its settings row (interval 2 s, the rest at the constructor values unless
  // `tune` changes them), made ready with set(): its worker starts when `stored` is RUNNING/STOPPING.
  std::shared_ptr<Bot> add_bot(Strategies strategy = Strategies::LONG,
                               const std::function<void(BotSettingsModel&)>& tune = {},
                               State stored = State::STOPPED);
  // A bot record with its settings row, stored only (no Bot is made); returns its id.
  std::int64_t store_bot(Strategies strategy, State stored);
  // The stored bot read back as a new object, as a program start does.
  std::shared_ptr<Bot> reload_bot(std::int64_t bot_id);
  void prepare(Bot& bot);

  // Moves virtual time on, letting the workers run.
  void advance(double seconds);
  // Advances in steps of `step` seconds until `done` holds or `limit` seconds passed; true when done.
  bool advance_until(const std::function<bool()>& done, double limit, double step = 1.0);
  // Sets the pair's price path, times in seconds from the harness's start.
  void prices(const std::vector<std::pair<double, double>>& points, const std::string& pair = "BTC/USDT");
  // The fill road of the worked example: level 1 fills at 70 s, level 2 at 210 s, and the price
  // reaches level 2's take-profit price 100.08 at 410 s.
  void fill_road_prices();

  std::vector<Order> orders() const {
    sim->settle();
    auto all = sim->all_orders();
    for (Order& o : all) hooks->show_parts(o);
    return all;
  }
  // Fills `amount` of the resting order `id` at its price, as an exchange filling in parts would (the
  // simulated exchange fills whole): the wallet moves and every answer shows the part. The order must
  // not fill whole later. BTC/USDT, no fees.
  void fill_part(const std::string& id, double amount);
  // The stored value of a column of the bot's `grids` row, as text (read from the file itself).
  std::optional<std::string> stored_grid(std::int64_t bot_id, const std::string& column) const;
  std::optional<std::string> stored_bot(std::int64_t bot_id, const std::string& column) const;
  // How many rows of the bot the tables bots, bot_settings, grids and orders hold, in that order.
  std::vector<int> stored_rows(std::int64_t bot_id) const;

  TempStore store;
  std::shared_ptr<VirtualClock> clock;
  std::int64_t t0 = 0;
  std::shared_ptr<SimExchange> sim;
  std::shared_ptr<ClientHooks> hooks = std::make_shared<ClientHooks>();
  ExchangeEnv env;
  std::shared_ptr<Environment> environment;  // log files in log_dir, printed lines dropped
  std::shared_ptr<Settings> settings;
  std::shared_ptr<Exchange> adapter;
  std::vector<ProfitReport> reports;
  std::vector<RoundEvent> events;
  TempDir log_dir;

 private:
  std::optional<std::string> query(const std::string& sql, std::int64_t bot_id) const;
  std::optional<VirtualClock::Attach> attach_;
};

// expect_books_balance over the simulated exchange's orders.
void expect_books_balance(const BotHarness& h, const Bot& bot);

// Orders of `side` (and of `status`, when one is given), in creation order.
std::vector<Order> with(const std::vector<Order>& all, const std::string& side,
                        const std::string& status = "");

// Orders of `side` at `price` and `amount` (exact), in creation order.
std::vector<Order> find_orders(const std::vector<Order>& all, const std::string& side, double price,
                               double amount);

}  // namespace zenvor::testing
