// The work loop and the registry: logging, recovery or a new start, states loaded from the store,
// restarts after errors, and the GUI's reads while a worker trades.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <limits>
#include <regex>
#include <thread>

#include "bot_harness.hpp"
#include "common/order_tag.hpp"
#include "core/bots.hpp"
#include "core/settings_keys.hpp"
#include "exchange/exchanges.hpp"
#include "exchange/retrier.hpp"
#include "repository/sqlite_db.hpp"

namespace zenvor::testing {
namespace {

bool has_log(const Bot& bot, const std::string& line) {
  auto logs = bot.logs();
  return std::find(logs.begin(), logs.end(), line) != logs.end();
}

Order status_of(const BotHarness& h, const std::string& id) {
  for (const Order& o : h.orders()) {
    if (o.id == id) return o;
  }
  return {};
}

TEST(BotRunner, LogFileIsNamedAfterTheBotAndStartsWithStartBot) {
  BotHarness h;
  h.settings->set_full_log(true);
  auto bot = h.add_bot();
  EXPECT_EQ(bot->name, "BTC_USDT_LONG_BINANCE");
  bot->run_start_bot();
  h.advance(5);
  std::ifstream file(h.log_dir.path() / "BTC_USDT_LONG_BINANCE.log");
  std::string first;
  ASSERT_TRUE(std::getline(file, first));
  EXPECT_TRUE(std::regex_match(
      first, std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d,\d{3} : 2\.5\.4 \[0/0\] Start bot\.\.\.)")))
      << first;
}

// A stored bot opens its log file with its first line, not when it is loaded: 200 stopped bots
// open no files.
TEST(BotRunner, LogFileOpensAtTheFirstLine) {
  BotHarness h;
  h.settings->set_full_log(true);
  auto bot = h.add_bot();
  const auto path = h.log_dir.path() / "BTC_USDT_LONG_BINANCE.log";
  EXPECT_FALSE(std::filesystem::exists(path));
  bot->log_info("hello");
  EXPECT_TRUE(std::filesystem::exists(path));
}

TEST(BotRunner, FullLoggingOffWritesNoFileButFillsLogs) {
  BotHarness h;
  auto bot = h.add_bot();
  bot->run_start_bot();
  h.advance(5);
  const auto path = h.log_dir.path() / "BTC_USDT_LONG_BINANCE.log";
  EXPECT_FALSE(std::filesystem::exists(path));
  ASSERT_FALSE(bot->logs().empty());
  EXPECT_EQ(bot->logs()[0], "Start bot...");
  h.settings->set_full_log(true);  // read at every message: the file opens at the next one
  h.advance(30);
  EXPECT_TRUE(std::filesystem::exists(path));
}

TEST(BotRunner, StoredRunningBotResumesOrStartsAnew) {
  for (const bool resumable : {true, false}) {
    SCOPED_TRACE(resumable ? "start_at set: resume" : "start_at 0: new start");
    BotHarness h;
    // Orders on the pair: level 1 of the stored round (untagged, as after a restart they all look alike
    // to the matching) and an order of another bot of this program.
    const Order level1 = h.sim->place_order("BTC/USDT", "buy", "limit", 0.34, 99.9);
    ClientConfig cfg;
    auto client = h.sim->client(cfg);
    OrderRequest other{"BTC/USDT", "limit", "buy", 0.2, 98.0, make_order_tag(99, 12345)};
    const Order others = client->create_order(other);

    auto bot = h.add_bot(Strategies::LONG, {}, State::RUNNING);
    auto grid = GridModel::get_or_create(h.store.db(), *bot->settings());
    grid->start_price = 100.0;
    grid->balance_limit = 1000.0;
    grid->initial_balance_limit = 1000.0;
    grid->start_at = resumable ? h.clock->now_ms() - 1000 : 0;
    Record::commit(h.store.db());

    h.advance(60);
    EXPECT_EQ(status_of(h, others.id).status, OrderStatus::open)
        << "another bot's order is never ours to cancel";
    if (resumable) {
      EXPECT_TRUE(has_log(*bot, "Recovery old trade"));
      EXPECT_EQ(status_of(h, level1.id).status, OrderStatus::open);
      const auto rows = bot->snapshot().rows;
      ASSERT_FALSE(rows.empty());
      ASSERT_TRUE(rows[0].order.has_value());
      EXPECT_EQ(rows[0].order->id, level1.id);
    } else {
      EXPECT_TRUE(has_log(*bot, "Close open orders: 1"));
      EXPECT_EQ(status_of(h, level1.id).status, OrderStatus::canceled);
    }
  }
}

TEST(BotRunner, ForcedAndExtraStopLoadAsStopped) {
  for (const State stored : {State::FORCED_STOP, State::EXTRA_STOP}) {
    SCOPED_TRACE(std::string(to_name(stored)));
    BotHarness h;
    auto bot = h.add_bot(Strategies::LONG, {}, stored);
    EXPECT_EQ(bot->state.get(), State::STOPPED);
    h.advance(60);
    EXPECT_TRUE(h.orders().empty());
    EXPECT_TRUE(bot->logs().empty()) << "no worker was started";
  }
}

TEST(BotRunner, FilterWaitEndsOnStopOrWhenFiltersAreSwitchedOff) {
  for (const bool stop : {true, false}) {
    SCOPED_TRACE(stop ? "Stop pressed" : "filters switched off");
    BotHarness h;
    auto bot = h.add_bot(Strategies::LONG, [](BotSettingsModel& s) {
      s.filter1 = std::string("rsi|14|15m|>|200.0");  // an RSI never passes 200
      s.filters_active = true;
    });
    bot->run_start_bot();
    h.advance(120);
    ASSERT_TRUE(bot->wait_filters.get());
    EXPECT_TRUE(h.orders().empty());
    if (stop) {
      bot->run_stop_bot();
    } else {
      bot->settings()->filters_active = false;
    }
    h.advance(1);
    EXPECT_FALSE(bot->wait_filters.get());
    if (stop) {
      EXPECT_EQ(bot->state.get(), State::STOPPED);
      const auto logs = bot->logs();
      ASSERT_GE(logs.size(), 2u);
      EXPECT_EQ(logs[logs.size() - 2], "Bot STOPPING");
      EXPECT_EQ(logs.back(), "Bot STOPPED");
    } else {
      h.advance(30);
      EXPECT_EQ(bot->state.get(), State::RUNNING);
      EXPECT_FALSE(h.orders().empty()) << "the grid was built";
    }
  }
}

TEST(BotRunner, GridThatCannotBeBuiltStopsTheBot) {
  BotHarness h(btc_usdt_market(1.0));
  auto bot = h.add_bot();
  bot->run_start_bot();
  h.advance(30);
  EXPECT_EQ(bot->state.get(), State::STOPPED);
  EXPECT_EQ(h.stored_bot(bot->id, "state"), "STOPPED");
  EXPECT_TRUE(has_log(*bot, "USDT limit < 5"));
  EXPECT_TRUE(h.orders().empty());
  EXPECT_FALSE(bot->grid.get());
}

TEST(BotRunner, ExchangeWithoutAdapterEndsTheWorkerKeepingTheState) {
  BotHarness h;
  auto bot = h.add_bot();
  bot->exchange = nullptr;  // no key stored for the exchange
  bot->set(BotDeps{h.clock, std::make_shared<Exchanges>(h.env), h.settings, nullptr, nullptr, h.environment});
  bot->exchanges->init(settings_keys(h.settings));
  bot->state = State::RUNNING;
  bot->run_start_bot();
  h.advance(30);
  EXPECT_EQ(bot->error.get(), std::optional<std::string>("Exchange API not working"));
  EXPECT_EQ(bot->state.get(), State::RUNNING);
  EXPECT_TRUE(h.orders().empty());
}

TEST(BotRunner, FailuresOutsideARoundRestartWithGrowingPauses) {
  SimConfig config = btc_usdt_market();
  config.faults.push_back(SimFault{"open_orders", 0, 1, ClientErrorKind::exchange, false, ""});
  BotHarness h(config);
  auto bot = h.add_bot();
  bot->run_start_bot();
  auto calls = [&] { return h.sim->request_counts()["open_orders"]; };
  h.advance(5);
  EXPECT_EQ(bot->error.get(), std::optional<std::string>("Exit with error"));
  EXPECT_TRUE(has_log(*bot, "Try recovery bot work............."));
  const auto per_try = calls();
  ASSERT_GT(per_try, 0);
  // Pauses of 10, 20, 40, 80, 160 s and then 300 s: about a dozen tries in the first hour, not thousands.
  h.advance(3600);
  const auto tries = calls() / per_try;
  EXPECT_GE(tries, 10);
  EXPECT_LE(tries, 20);
  EXPECT_EQ(bot->state.get(), State::RUNNING) << "the state is kept for the next try";
}

TEST(BotRunner, RoundFailureResumesTheRoundInsteadOfStartingAnew) {
  BotHarness h;
  h.prices({{0, 100.0}, {60, 100.0}, {70, 99.9}});
  auto bot = h.add_bot();
  bot->run_start_bot();
  h.advance(65);
  // The exchange throttles every read of the filled order until the retry policy gives up.
  const int done = static_cast<int>(h.sim->request_counts()["fetch_order"]);
  for (int n = 1; n <= API_RETRY_COUNT + 1; ++n) {
    h.sim->add_fault(SimFault{"fetch_order", done + n, 0, ClientErrorKind::throttling, false, ""});
  }
  h.advance(200);
  EXPECT_TRUE(has_log(*bot, "Bot error. Exit"));
  EXPECT_TRUE(has_log(*bot, "Recovery old trade"));
  EXPECT_EQ(bot->state.get(), State::RUNNING);
  const auto all = h.orders();
  const auto level1 = find_orders(all, "buy", 99.9, 0.34);
  ASSERT_EQ(level1.size(), 1u);
  EXPECT_EQ(level1[0].status, OrderStatus::closed);
  const auto level2 = find_orders(all, "buy", 99.31, 0.401);
  ASSERT_EQ(level2.size(), 1u);
  EXPECT_EQ(level2[0].status, OrderStatus::open) << "a new start would have cancelled it";
  const auto take_profit = find_orders(all, "sell", 100.4, 0.34);
  ASSERT_EQ(take_profit.size(), 1u);
  EXPECT_EQ(take_profit[0].status, OrderStatus::open);
}

// The program ends (a restart, the window closed) while the worker waits out a throttling backoff:
// the worker ends at once, in virtual time, and asks the exchange nothing more.
TEST(BotRunner, ShutdownNeverWaitsForARetryBackoff) {
  BotHarness h;
  h.prices({{0, 100.0}, {60, 100.0}, {70, 99.9}});
  auto bot = h.add_bot();
  bot->run_start_bot();
  h.advance(65);
  const auto reads = [&] { return h.sim->request_counts()["fetch_order"]; };
  const auto done = reads();
  for (int n = 1; n <= API_RETRY_COUNT + 1; ++n) {
    h.sim->add_fault(
        SimFault{"fetch_order", static_cast<int>(done) + n, 0, ClientErrorKind::throttling, false, ""});
  }
  ASSERT_TRUE(h.advance_until([&] { return reads() > done; }, 60, 0.1));
  const auto requests = h.sim->request_counts();
  const auto stopped_at = h.clock->now_ms();
  bot->shutdown();
  EXPECT_EQ(h.clock->now_ms(), stopped_at);
  EXPECT_EQ(h.sim->request_counts(), requests);
  EXPECT_EQ(bot->state.get(), State::RUNNING) << "the next start resumes the round";
}

class BotRegistry : public ::testing::Test {
 protected:
  BotRegistry() {
    ExchangeModel keys;
    keys.name = "binance";
    keys.public_key = "key";
    keys.good_key = true;
    h.settings->set_exchange(keys);
  }
  BotHarness h;
};

TEST_F(BotRegistry, LoadsEveryStoredBotAndStartsTheRunningOnes) {
  const auto running = h.store_bot(Strategies::LONG, State::RUNNING);
  const auto stopped = h.store_bot(Strategies::SHORT, State::STOPPED);
  const auto forced = h.store_bot(Strategies::LONG, State::FORCED_STOP);
  Bots bots(h.settings, h.env, [](const ProfitReport&) {});
  bots.load_bots();
  ASSERT_EQ(bots.bots().size(), 3u);
  h.advance(60);
  auto run = bots.get_bot(running);
  ASSERT_TRUE(run);
  EXPECT_EQ(run->state.get(), State::RUNNING);
  EXPECT_FALSE(h.orders().empty()) << "the running bot trades once the exchange registry is set up";
  EXPECT_EQ(bots.get_bot(stopped)->state.get(), State::STOPPED);
  EXPECT_EQ(bots.get_bot(forced)->state.get(), State::STOPPED);

  EXPECT_EQ(bots.get_bot(running), run) << "the listed object";
  EXPECT_EQ(bots.get_bot(99999), nullptr);
  EXPECT_EQ(bots.bots().size(), 3u);

  const auto stopped_before = bots.get_bot(stopped);
  bots.load_bots();
  EXPECT_EQ(bots.bots().size(), 3u);
  EXPECT_EQ(bots.get_bot(running), run) << "a running bot keeps its object and worker";
  EXPECT_NE(bots.get_bot(stopped), stopped_before) << "stopped bots are read anew";
  EXPECT_EQ(bots.bots().front(), run);

  bots.delete_(stopped);
  EXPECT_EQ(bots.bots().size(), 2u);
}

TEST_F(BotRegistry, GetBotAddsAStoredBotNotYetListed) {
  Bots bots(h.settings, h.env, [](const ProfitReport&) {});
  bots.load_bots();
  EXPECT_TRUE(bots.bots().empty());
  const auto id = h.store_bot(Strategies::LONG, State::STOPPED);
  auto bot = bots.get_bot(id);
  ASSERT_TRUE(bot);
  EXPECT_EQ(bot->name, "BTC_USDT_LONG_BINANCE");
  EXPECT_EQ(bots.bots().size(), 1u);
}

TEST_F(BotRegistry, RunInitNeverWaitsForALookupUnderWay) {
  // The registry takes ten seconds to build its adapter, as a slow market download would.
  ExchangeEnv slow = h.env;
  slow.make_client = [clock = h.clock, maker = h.env.make_client](const std::string& name,
                                                                  const ClientConfig& config) {
    clock->sleep_for(std::chrono::seconds(10));
    return maker(name, config);
  };
  Bots bots(h.settings, slow, [](const ProfitReport&) {});
  const auto id = h.store_bot(Strategies::LONG, State::STOPPED);
  auto bot = bots.get_bot(id);
  ASSERT_TRUE(bot);
  const std::int64_t before = h.clock->now_ms();
  for (int call = 0; call < 3; ++call) bot->run_init();  // a page opened again and again
  EXPECT_EQ(h.clock->now_ms(), before);
  ASSERT_TRUE(h.advance_until([&] { return bot->exchange.get() != nullptr; }, 30));
  EXPECT_TRUE(bot->market.get());
  bot->run_init();  // the adapter is known: nothing to do
  EXPECT_EQ(bot->exchange.get(), bots.exchanges()->get("binance"));
}

TEST_F(BotRegistry, CreateStoresTheBotWithItsSettingsInOneTransactionAndRefusesATwin) {
  Bots bots(h.settings, h.env, [](const ProfitReport&) {});
  NewBot spec{"binance", "BTC", "USDT", Strategies::LONG, std::make_shared<BotSettingsModel>()};
  spec.settings->profit = 1.5;
  auto bot = bots.create_bot(spec);
  ASSERT_TRUE(bot);
  EXPECT_EQ(bot->name, "BTC_USDT_LONG_BINANCE");
  EXPECT_EQ(bots.get_bot(bot->id), bot) << "listed";
  EXPECT_EQ(h.stored_bot(bot->id, "state"), "STOPPED");
  EXPECT_EQ(h.stored_rows(bot->id), (std::vector<int>{1, 1, 0, 0}));
  EXPECT_EQ(bot->settings()->profit.get(), 1.5);

  EXPECT_EQ(bots.create_bot(spec), nullptr) << "the same pair, strategy and exchange";
  EXPECT_EQ(bots.bots().size(), 1u);

  // A settings row the store refuses (NaN in a column that takes no null) leaves no bot row behind.
  NewBot broken{"binance", "ETH", "USDT", Strategies::LONG, std::make_shared<BotSettingsModel>()};
  broken.settings->profit = std::numeric_limits<double>::quiet_NaN();
  EXPECT_ANY_THROW(bots.create_bot(broken));
  EXPECT_EQ(BotModel::count(h.store.db(), "ETH", "USDT", "LONG", "binance"), 0);

  spec.strategy = Strategies::SHORT;
  ASSERT_TRUE(bots.create_bot(spec)) << "the other direction is another bot";
  EXPECT_EQ(bots.bots().size(), 2u);
}

TEST_F(BotRegistry, DeletingARunningBotStopsItsWorkerFirstAndLeavesNoRow) {
  h.fill_road_prices();
  const auto id = h.store_bot(Strategies::LONG, State::RUNNING);
  Bots bots(h.settings, h.env, [](const ProfitReport&) {});
  bots.load_bots();
  ASSERT_TRUE(h.advance_until([&] { return h.sim->orders_created() >= 2; }, 60));
  ASSERT_EQ(h.stored_rows(id), (std::vector<int>{1, 1, 1, 0}));
  auto bot = bots.get_bot(id);
  bot->profit = 3.0;  // a change not yet committed must not come back for a deleted bot

  bots.delete_bot(id);
  EXPECT_EQ(bots.get_bot(id), nullptr);
  EXPECT_EQ(h.stored_rows(id), (std::vector<int>{0, 0, 0, 0}));
  const auto placed = h.sim->orders_created();
  h.advance(600);  // the fill road: two entries fill and the take profit is reached
  EXPECT_EQ(h.sim->orders_created(), placed) << "nothing is placed for a deleted bot";
  Record::commit(h.store.db());
  EXPECT_EQ(h.stored_rows(id), (std::vector<int>{0, 0, 0, 0}));
}

TEST_F(BotRegistry, CommandsActOnlyInTheStatesThatTakeThem) {
  const auto id = h.store_bot(Strategies::LONG, State::STOPPED);
  Bots bots(h.settings, h.env, [](const ProfitReport&) {});
  auto bot = bots.get_bot(id);
  ASSERT_TRUE(bot);
  EXPECT_FALSE(bot->stop());
  EXPECT_FALSE(bot->resume());
  EXPECT_FALSE(bot->forced_stop()) << "a stopped bot has no worker to carry a stop state out";
  EXPECT_EQ(bot->state.get(), State::STOPPED);

  ASSERT_TRUE(bot->start());
  ASSERT_TRUE(h.advance_until([&] { return bot->state.get() == State::RUNNING; }, 10));
  EXPECT_FALSE(bot->start()) << "one worker";
  ASSERT_TRUE(bot->stop());
  EXPECT_EQ(h.stored_bot(id, "state"), "STOPPING");
  ASSERT_TRUE(bot->resume());
  EXPECT_EQ(h.stored_bot(id, "state"), "RUNNING");
  ASSERT_TRUE(bot->forced_stop());
  ASSERT_TRUE(h.advance_until([&] { return bot->state.get() == State::STOPPED; }, 10));
  EXPECT_EQ(h.stored_bot(id, "state"), "STOPPED");

  bot->profit = 4.0;
  bot->reset_profit();
  EXPECT_EQ(h.stored_bot(id, "profit"), "0.0");
}

TEST(BotCommands, SaveWritesTheSettingsRowAloneAndInsertsAMissingOne) {
  BotHarness h;
  auto bot = h.add_bot();
  bot->settings()->profit = 2.5;
  auto grid = GridModel::get_or_create(h.store.db(), *bot->settings());
  grid->start_price = 123.0;  // another record's change, not the window's to commit
  h.advance(30);
  bot->save_settings();
  EXPECT_EQ(h.stored_bot(bot->id, "last_activity"), std::to_string(h.clock->now_s()));
  EXPECT_EQ(h.stored_grid(bot->id, "start_price"), "0.0");

  // A bot whose settings row is missing: the window edits the defaults and Save stores them.
  const auto id = h.store_bot(Strategies::SHORT, State::STOPPED);
  BotSettingsModel::delete_(h.store.db(), id);
  auto bare = h.reload_bot(id);
  auto fresh = std::make_shared<BotSettingsModel>();
  fresh->bot_id = id;
  fresh->order_size = 4.0;
  bare->set_settings(fresh);
  bare->save_settings();
  EXPECT_EQ(h.stored_rows(id)[1], 1);
  bare->save_settings();
  EXPECT_EQ(h.stored_rows(id)[1], 1) << "inserted once";
}

TEST(BotCommands, TheTableOffersEachCommandInItsStates) {
  struct Case {
    BotCommand command;
    State state;
    Strategies strategy;
    bool allowed;
  };
  const Case cases[] = {
      {BotCommand::start, State::STOPPED, Strategies::LONG, true},
      {BotCommand::start, State::STOPPING, Strategies::LONG, false},
      {BotCommand::resume, State::STOPPING, Strategies::SHORT, true},
      {BotCommand::resume, State::RUNNING, Strategies::LONG, false},
      {BotCommand::stop, State::RUNNING, Strategies::SHORT, true},
      {BotCommand::stop, State::STOPPING, Strategies::LONG, false},
      {BotCommand::forced_stop, State::STOPPING, Strategies::SHORT, true},
      {BotCommand::forced_stop, State::EXTRA_STOP, Strategies::LONG, false},
      {BotCommand::sell_all_and_stop, State::RUNNING, Strategies::LONG, true},
      {BotCommand::sell_all_and_stop, State::RUNNING, Strategies::SHORT, false},
      {BotCommand::reset_profit, State::RUNNING, Strategies::LONG, true},
      {BotCommand::delete_bot, State::STOPPED, Strategies::SHORT, true},
      {BotCommand::delete_bot, State::RUNNING, Strategies::LONG, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(command_allowed(c.command, c.state, c.strategy), c.allowed)
        << static_cast<int>(c.command) << " " << to_name(c.state) << " " << to_name(c.strategy);
  }
}

TEST(BotConcurrency, GuiReadsWhileTheWorkerTrades) {
  BotHarness h;
  h.fill_road_prices();
  auto bot = h.add_bot();
  bot->run_start_bot();
  std::atomic<bool> done{false};
  std::size_t max_rows = 0;
  std::thread gui([&] {
    std::size_t seen_logs = 0;
    while (!done.load()) {
      const BotSnapshot s = bot->snapshot(seen_logs);
      seen_logs = s.logs_total;
      max_rows = std::max(max_rows, s.rows.size());
      if (s.grid) {
        for (const RowModel& r : s.rows) ASSERT_GT(r.price, 0.0);
      }
      bot->settings()->profit = 0.5;  // the settings form writes while the worker reads
      std::this_thread::yield();
    }
  });
  h.advance(600);
  done = true;
  gui.join();
  EXPECT_GT(max_rows, 0u);
  EXPECT_NEAR(bot->profit, 0.36997, 1e-9);
}

}  // namespace
}  // namespace zenvor::testing

namespace zenvor::testing {
namespace {

// A store edited by hand: the bot's base currency becomes `base`.
std::int64_t stored_bot_with_base(BotHarness& h, const std::string& base) {
  const std::int64_t id = h.store_bot(Strategies::LONG, State::RUNNING);
  auto record = BotModel::get(h.store.db(), id);
  record->base_currency = base;
  Record::commit(h.store.db());
  return id;
}

TEST(BotRunner, StoredBotWithAPathForACurrencyIsListedWithAnErrorAndNeverStarts) {
  BotHarness h;
  h.settings->set_full_log(true);
  const std::int64_t id = stored_bot_with_base(h, "../../../../../elsewhere/evil");
  auto bot = h.reload_bot(id);
  EXPECT_EQ(bot->state.get(), State::STOPPED);
  EXPECT_NE(bot->error.get().value_or("").find("Bad stored bot"), std::string::npos);
  bot->run_start_bot();  // Start pressed anyway
  h.advance(30);
  EXPECT_TRUE(h.orders().empty());
  // The bot has no log file, in the log folder or above it (the adapter keeps its own).
  for (const auto& entry : std::filesystem::recursive_directory_iterator(h.log_dir.path()))
    EXPECT_EQ(entry.path().string().find("evil"), std::string::npos) << entry.path();
  EXPECT_FALSE(std::filesystem::exists(h.log_dir.path() / "../../../../../elsewhere"));
  EXPECT_EQ(h.stored_bot(id, "base_currency"), "../../../../../elsewhere/evil");
}

TEST(BotRunner, HugeStoredTextIsCutOnLoadAndNotWrittenBack) {
  BotHarness h;
  const std::int64_t id = stored_bot_with_base(h, std::string(1 << 20, 'B'));
  auto bot = h.reload_bot(id);
  EXPECT_EQ(bot->base_currency.size(), db::kMaxTextBytes);
  EXPECT_FALSE(bot->error.get().value_or("").empty());  // no currency code: never started
  bot->last_activity = 5;
  Record::commit(h.store.db());
  EXPECT_EQ(h.stored_bot(id, "length(base_currency)"), std::to_string(1 << 20));
}

}  // namespace
}  // namespace zenvor::testing
