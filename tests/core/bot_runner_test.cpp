// The work loop and the registry: logging, recovery or a new start, states loaded from the store,
// restarts after errors, and the GUI's reads while a worker trades.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <regex>
#include <thread>

#include "bot_harness.hpp"
#include "core/bots.hpp"
#include "core/order_tag.hpp"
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
    auto grid = GridModel::get_or_create(*bot->settings());
    grid->start_price = 100.0;
    grid->balance_limit = 1000.0;
    grid->initial_balance_limit = 1000.0;
    grid->start_at = resumable ? h.clock->now_ms() - 1000 : 0;
    Record::commit();

    h.advance(60);
    EXPECT_EQ(status_of(h, others.id).status, "open") << "another bot's order is never ours to cancel";
    if (resumable) {
      EXPECT_TRUE(has_log(*bot, "Recovery old trade"));
      EXPECT_EQ(status_of(h, level1.id).status, "open");
      const auto rows = bot->snapshot().rows;
      ASSERT_FALSE(rows.empty());
      ASSERT_TRUE(rows[0].order.has_value());
      EXPECT_EQ(rows[0].order->id, level1.id);
    } else {
      EXPECT_TRUE(has_log(*bot, "Close open orders: 1"));
      EXPECT_EQ(status_of(h, level1.id).status, "canceled");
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
  bot->set(BotDeps{h.clock, std::make_shared<Exchanges>(h.env), h.settings, nullptr, nullptr});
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
  EXPECT_EQ(level1[0].status, "closed");
  const auto level2 = find_orders(all, "buy", 99.31, 0.401);
  ASSERT_EQ(level2.size(), 1u);
  EXPECT_EQ(level2[0].status, "open") << "a new start would have cancelled it";
  const auto take_profit = find_orders(all, "sell", 100.4, 0.34);
  ASSERT_EQ(take_profit.size(), 1u);
  EXPECT_EQ(take_profit[0].status, "open");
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
  auto record = BotModel::get(id);
  record->base_currency = base;
  Record::commit();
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
  Record::commit();
  EXPECT_EQ(h.stored_bot(id, "length(base_currency)"), std::to_string(1 << 20));
}

}  // namespace
}  // namespace zenvor::testing
