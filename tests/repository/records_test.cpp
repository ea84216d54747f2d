#include <limits>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "exceptions/exceptions.hpp"
#include "repository/ledger_order.hpp"
#include "repository/records.hpp"
#include "repository/round_model.hpp"
#include "repository/sqlite_db.hpp"
#include "repository/store.hpp"
#include "temp_store.hpp"

namespace zenvor {
namespace {

class StoreRecords : public ::testing::Test {
 protected:
  std::shared_ptr<BotModel> add_bot(const std::string& base, Strategies strategy, const std::string& exchange,
                                    std::int64_t last_activity, State state = State::STOPPED) {
    auto bot = std::make_shared<BotModel>();
    bot->exchange_name = exchange;
    bot->base_currency = base;
    bot->stake_currency = "USDT";
    bot->strategy = strategy;
    bot->state = state;
    bot->last_activity = last_activity;
    Record::add(store.db(), bot);
    Record::commit(store.db());
    return bot;
  }

  std::shared_ptr<BotSettingsModel> add_settings(std::int64_t bot_id) {
    auto s = std::make_shared<BotSettingsModel>();
    s->bot_id = bot_id;
    Record::add(store.db(), s);
    Record::commit(store.db());
    return s;
  }

  // Reads the file through a connection of its own, as another program would.
  std::vector<std::vector<DbValue>> raw(const std::string& sql, const std::vector<DbValue>& args = {}) {
    return db::Connection(store.db_path().string()).query(sql, args);
  }
  std::int64_t raw_count(const std::string& table) {
    return std::get<std::int64_t>(raw("SELECT count(*) FROM " + table).at(0).at(0));
  }

  void set_read_only(bool on) {
    store.db().connection().exec(on ? "PRAGMA query_only = ON" : "PRAGMA query_only = OFF");
  }

  testing::TempStore store;
};

TEST_F(StoreRecords, BotsAreStoredWithNamesAndReadBack) {
  EXPECT_TRUE(BotModel::get_all(store.db()).empty());
  auto bot = add_bot("BTC", Strategies::LONG, "binance", 100, State::RUNNING);
  ASSERT_GT(bot->id.get(), 0);
  EXPECT_EQ(raw("SELECT state, strategy, trading_mode, profit FROM bots").at(0),
            (std::vector<DbValue>{std::string("RUNNING"), std::string("LONG"), std::monostate{}, 0.0}));

  auto loaded = BotModel::get(store.db(), bot->id);
  ASSERT_TRUE(loaded);
  EXPECT_NE(loaded.get(), bot.get());
  EXPECT_EQ(loaded->get_exchange_name(), "binance");
  EXPECT_EQ(loaded->base_currency, "BTC");
  EXPECT_EQ(loaded->stake_currency, "USDT");
  EXPECT_EQ(loaded->strategy, Strategies::LONG);
  EXPECT_FALSE(loaded->trading_mode.has_value());
  EXPECT_EQ(loaded->state.get(), State::RUNNING);
  EXPECT_EQ(loaded->last_activity.get(), 100);
  EXPECT_FALSE(BotModel::get(store.db(), bot->id + 1));
}

TEST_F(StoreRecords, GetAllGivesTheMostRecentlyActiveFirst) {
  for (std::int64_t t : {10, 30, 20}) add_bot("BTC", Strategies::LONG, "binance", t);
  std::vector<std::int64_t> order;
  for (const auto& b : BotModel::get_all(store.db())) order.push_back(b->last_activity);
  EXPECT_EQ(order, (std::vector<std::int64_t>{30, 20, 10}));
}

TEST_F(StoreRecords, CountMatchesPairDirectionAndExchangeWhateverTheState) {
  add_bot("BTC", Strategies::LONG, "binance", 1, State::RUNNING);
  add_bot("BTC", Strategies::LONG, "binance", 2, State::STOPPED);
  add_bot("BTC", Strategies::SHORT, "binance", 3);
  add_bot("BTC", Strategies::LONG, "okx", 4);
  struct Case {
    const char* base;
    const char* strategy;
    const char* exchange;
    std::int64_t n;
  };
  const Case cases[] = {{"BTC", "LONG", "binance", 2},
                        {"BTC", "SHORT", "binance", 1},
                        {"BTC", "LONG", "okx", 1},
                        {"ETH", "LONG", "binance", 0},
                        {"BTC", "long", "binance", 0}};
  for (const auto& c : cases)
    EXPECT_EQ(BotModel::count(store.db(), c.base, "USDT", c.strategy, c.exchange), c.n)
        << c.base << c.strategy << c.exchange;
}

// The writes by id change the row only; a later commit of the record held in memory writes just the
// fields changed on it, so it neither undoes them nor brings back a stale time.
TEST_F(StoreRecords, WritesByIdAreKeptByLaterCommitsOfTheRecord) {
  auto bot = add_bot("BTC", Strategies::LONG, "binance", 100);
  const std::int64_t now = store.clock.now_s();

  BotModel::update_state(store.db(), bot->id, "RUNNING");
  EXPECT_EQ(bot->state.get(), State::STOPPED);  // the record in memory is the caller's to set
  BotModel::update_profit(store.db(), bot->id, 4.25);
  EXPECT_EQ(raw("SELECT state, profit, last_activity FROM bots").at(0),
            (std::vector<DbValue>{std::string("RUNNING"), 4.25, now}));
  BotModel::updated(store.db(), bot->id, 555);
  EXPECT_EQ(raw("SELECT last_activity FROM bots").at(0).at(0), DbValue(std::int64_t{555}));

  bot->base_currency = "ETH";
  Record::commit(store.db());
  EXPECT_EQ(raw("SELECT base_currency, state, profit, last_activity FROM bots").at(0),
            (std::vector<DbValue>{std::string("ETH"), std::string("RUNNING"), 4.25, std::int64_t{555}}));
  EXPECT_EQ(bot->base_currency, "ETH");  // a commit keeps the values in memory
}

TEST_F(StoreRecords, UpdateStatePrintsFailuresAndReturns) {
  auto bot = add_bot("BTC", Strategies::LONG, "binance", 100);
  struct Case {
    const char* state;
    bool read_only;
    const char* printed;
  };
  const Case cases[] = {{"RUNNING", true, "attempt to write a readonly database\n"},
                        {"SLEEPING", false, "Unknown bot state 'SLEEPING'\n"}};
  for (const auto& c : cases) {
    set_read_only(c.read_only);
    ::testing::internal::CaptureStdout();
    EXPECT_NO_THROW(BotModel::update_state(store.db(), bot->id, c.state));
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), c.printed);
    set_read_only(false);
  }
  EXPECT_EQ(raw("SELECT state, last_activity FROM bots").at(0),
            (std::vector<DbValue>{std::string("STOPPED"), std::int64_t{100}}));
  BotModel::update_state(store.db(), bot->id, "STOPPING");  // the store still works afterwards
  EXPECT_EQ(raw("SELECT state FROM bots").at(0).at(0), DbValue(std::string("STOPPING")));
}

TEST_F(StoreRecords, QueriesSeeChangesNotYetCommitted) {
  auto bot = add_bot("BTC", Strategies::LONG, "binance", 100);
  bot->base_currency = "ETH";
  EXPECT_EQ(BotModel::count(store.db(), "ETH", "USDT", "LONG", "binance"), 1);
  auto other = std::make_shared<BotModel>();
  other->exchange_name = "okx";
  other->last_activity = 200;
  Record::add(store.db(), other);
  EXPECT_EQ(BotModel::get_all(store.db()).size(), 2u);
  EXPECT_GT(other->id.get(), 0);
}

TEST_F(StoreRecords, FailedCommitKeepsEveryChangePending) {
  auto bot = add_bot("BTC", Strategies::LONG, "binance", 100);
  auto setting = std::make_shared<SettingsModel>();
  setting->name = "full_log";
  setting->value = "True";
  Record::add(store.db(), setting);
  bot->profit = 3.0;

  set_read_only(true);
  EXPECT_THROW(Record::commit(store.db()), OperationalException);
  EXPECT_EQ(setting->id.get(), 0);
  set_read_only(false);
  setting.reset();  // an added record is inserted even when nobody holds it any more

  Record::commit(store.db());
  EXPECT_EQ(raw("SELECT profit FROM bots").at(0).at(0), DbValue(3.0));
  EXPECT_EQ(raw("SELECT name, value FROM settings"),
            (std::vector<std::vector<DbValue>>{{std::string("full_log"), std::string("True")}}));
}

// SQLite keeps a NaN as null, which a grid column refuses: that grid stays pending and is reported,
// while the changes of every other record are written.
TEST_F(StoreRecords, ARecordThatCannotBeWrittenDoesNotHoldBackTheOthers) {
  auto settings = add_settings(1);
  auto grid = GridModel::get_or_create(store.db(), *settings);
  grid->start_price = std::numeric_limits<double>::quiet_NaN();
  grid->total_cost = 40.0;
  settings->profit = 2.0;
  try {
    Record::commit(store.db());
    ADD_FAILURE() << "commit passed";
  } catch (const OperationalException& e) {
    EXPECT_EQ(std::string(e.what()), "NOT NULL constraint failed: grids.start_price");
  }
  EXPECT_EQ(raw("SELECT profit FROM bot_settings").at(0).at(0), DbValue(2.0));
  EXPECT_EQ(raw("SELECT start_price, total_cost FROM grids").at(0), (std::vector<DbValue>{0.0, 0.0}));

  // Queries and the static operations of other records are not failed by it; commits report it.
  EXPECT_NO_THROW(BotModel::get_all(store.db()));
  EXPECT_NO_THROW(SettingsModel::save(store.db(), "full_log", "True"));
  EXPECT_NO_THROW(BotModel::update_profit(store.db(), 1, 3.0));
  EXPECT_THROW(Record::commit(store.db()), OperationalException);

  grid->start_price = 101.5;
  Record::commit(store.db());
  EXPECT_EQ(raw("SELECT start_price, total_cost FROM grids").at(0), (std::vector<DbValue>{101.5, 40.0}));
}

struct EngineBot : BotModel {
  int worker = 42;
};

TEST_F(StoreRecords, FactoryLoadsTheEngineTypeInPlace) {
  auto stored = add_bot("BTC", Strategies::SHORT, "gate", 100);
  const BotModel::Factory make = [] { return std::make_shared<EngineBot>(); };
  auto all = BotModel::get_all(store.db(), make);
  ASSERT_EQ(all.size(), 1u);
  auto bot = std::dynamic_pointer_cast<EngineBot>(all.front());
  ASSERT_TRUE(bot);
  EXPECT_EQ(bot->strategy, Strategies::SHORT);
  EXPECT_TRUE(std::dynamic_pointer_cast<EngineBot>(BotModel::get(store.db(), stored->id, make)));

  bot->state = State::RUNNING;  // a loaded engine bot takes part in commits like any record
  Record::commit(store.db());
  EXPECT_EQ(raw("SELECT state FROM bots").at(0).at(0), DbValue(std::string("RUNNING")));
}

TEST_F(StoreRecords, SettingsOfABotAreLoadedOnFirstUseAndCommitted) {
  auto bot = BotModel::get(store.db(), add_bot("BTC", Strategies::LONG, "binance", 100)->id);
  EXPECT_FALSE(bot->settings());
  auto created = add_settings(bot->id);  // created after the bot, as the bot page does
  auto settings = bot->settings();
  ASSERT_TRUE(settings);
  EXPECT_EQ(settings->id.get(), created->id.get());
  EXPECT_EQ(bot->settings().get(), settings.get());

  // A new record is stored with its constructor values.
  EXPECT_EQ(
      raw("SELECT open_orders, first_step, order_step, step_plus, martingale, profit, reload, order_size, "
          "interval, limit_in_percent, balance_limit_p, balance_limit_n, filter1, filters_active "
          "FROM bot_settings")
          .at(0),
      (std::vector<DbValue>{std::int64_t{2}, 0.1, 0.2, 0.4, 18.0, 0.5, 0.5, 3.4, 2.0, std::int64_t{1}, 100.0,
                            0.0, std::monostate{}, std::int64_t{0}}));

  settings->profit = 1.5;
  settings->filter2 = "RSI|14|15m|<|30";
  settings->filters_active = true;
  Record::commit(store.db());
  EXPECT_EQ(raw("SELECT profit, filter2, filters_active FROM bot_settings").at(0),
            (std::vector<DbValue>{1.5, std::string("RSI|14|15m|<|30"), std::int64_t{1}}));
}

TEST(BotSettings, HasFiltersWantsExactlyFourBarsInOneSlot) {
  struct Case {
    std::vector<std::optional<std::string>> filters;
    bool expected;
  };
  const Case cases[] = {
      {{}, false},
      {{"RSI|14|15m|<|30"}, true},
      {{std::nullopt, std::nullopt, std::nullopt, std::nullopt, "EMA|50|1h|>|0"}, true},
      {{"RSI|14|15m|<"}, false},
      {{"RSI|14|15m|<|30|x"}, false},
      {{"", "RSI|14|15m|<", "RSI|14|15m|<|30|1", std::nullopt, "SMA|20|4h|>|1"}, true},
  };
  for (const auto& c : cases) {
    BotSettingsModel s;
    Shared<std::optional<std::string>>* slots[] = {&s.filter1, &s.filter2, &s.filter3, &s.filter4,
                                                   &s.filter5};
    for (std::size_t i = 0; i < c.filters.size(); ++i) *slots[i] = c.filters[i];
    EXPECT_EQ(s.has_filters(), c.expected) << (c.filters.empty() ? "none" : c.filters[0].value_or("null"));
  }
}

TEST_F(StoreRecords, GetOrCreateMakesOneGridPerBotFromItsSettings) {
  BotSettingsModel settings;
  settings.bot_id = 7;
  settings.first_step = 0.3;
  settings.order_step = 0.6;
  settings.step_plus = 0.9;
  settings.martingale = 25.0;
  settings.order_size = 4.0;
  settings.profit = 1.1;
  settings.reload = 2.0;

  auto grid = GridModel::get_or_create(store.db(), settings);
  ASSERT_GT(grid->id.get(), 0);
  EXPECT_EQ(grid->bot_id.get(), 7);
  EXPECT_EQ(grid->reload.get(), 0.0);  // reload is not copied
  EXPECT_FALSE(grid->error.get().has_value());
  EXPECT_EQ(
      raw("SELECT bot_id, start_at, take_profit_order_id, first_step, order_step, step_plus, martingale, "
          "profit, order_size, balance_limit, initial_balance_limit, remainder, start_balance, total_cost, "
          "total_amount, start_price, reload_price, error FROM grids")
          .at(0),
      (std::vector<DbValue>{std::int64_t{7}, std::int64_t{0}, std::string(""), 0.3, 0.6, 0.9, 25.0, 1.1, 4.0,
                            0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, std::monostate{}}));

  grid->start_at = 1'700'000'000'123;
  grid->error = "Calculated rows < 2";
  Record::commit(store.db());
  settings.first_step = 5.0;  // settings changed since: the stored grid comes back as it is
  auto again = GridModel::get_or_create(store.db(), settings);
  EXPECT_EQ(again->id.get(), grid->id.get());
  EXPECT_EQ(again->first_step.get(), 0.3);
  EXPECT_EQ(again->start_at.get(), 1'700'000'000'123);
  EXPECT_EQ(again->error.get(), "Calculated rows < 2");
  EXPECT_EQ(raw_count("grids"), 1);

  BotSettingsModel orphan;  // settings that belong to no bot cannot have a grid
  EXPECT_THROW(GridModel::get_or_create(store.db(), orphan), OperationalException);
  EXPECT_EQ(raw_count("grids"), 1);
}

TEST_F(StoreRecords, SaveKeepsOneRowPerSettingName) {
  SettingsModel::save(store.db(), "full_log", "True");
  SettingsModel::save(store.db(), "version", "2.5.4");
  SettingsModel::save(store.db(), "full_log", "False");
  EXPECT_EQ(raw("SELECT name, value FROM settings ORDER BY id"),
            (std::vector<std::vector<DbValue>>{{std::string("full_log"), std::string("False")},
                                               {std::string("version"), std::string("2.5.4")}}));
  const auto all = SettingsModel::get_settings(store.db());
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0]->value, "False");
}

TEST_F(StoreRecords, ExchangeRowsByNameAndById) {
  for (const char* name : {"okx", "binance", "kraken", "gate"}) {
    auto row = std::make_shared<ExchangeModel>();
    row->name = name;
    Record::add(store.db(), row);
    Record::commit(store.db());
  }
  std::vector<std::string> names;
  for (const auto& r : ExchangeModel::get_keys(store.db())) names.push_back(r->name);
  EXPECT_EQ(names, (std::vector<std::string>{"okx", "binance", "kraken", "gate"}));
  EXPECT_FALSE(ExchangeModel::get_key(store.db(), "huobi"));

  ExchangeModel::update_status(store.db(), "binance", true);
  EXPECT_TRUE(ExchangeModel::get_key(store.db(), "binance")->good_key);
  EXPECT_FALSE(ExchangeModel::get_key(store.db(), "okx")->good_key);

  const auto keys = ExchangeModel::get_keys(store.db());
  ExchangeModel::delete_(store.db(), {keys[0]->id, keys[2]->id});
  ExchangeModel::delete_(store.db(), {});
  names.clear();
  for (const auto& r : ExchangeModel::get_keys(store.db())) names.push_back(r->name);
  EXPECT_EQ(names, (std::vector<std::string>{"binance", "gate"}));
}

TEST_F(StoreRecords, DeletingABotClearsItsRowsAndNothingElse) {
  auto doomed = add_bot("BTC", Strategies::LONG, "binance", 100);
  auto kept = add_bot("ETH", Strategies::LONG, "binance", 200);
  for (const auto& bot : {doomed, kept}) {
    GridModel::get_or_create(store.db(), *add_settings(bot->id));
    db::Connection(store.db_path().string())
        .query(
            "INSERT INTO orders (id, bot_id, symbol, type, price, amount, cost, side, timestamp, status) "
            "VALUES (1, ?, 'BTC/USDT', 'limit', 1.0, 1.0, 1.0, 'buy', 0, 'open')",
            {bot->id.get()});
  }
  SettingsModel::save(store.db(), "full_log", "True");

  BotModel::delete_(store.db(), doomed->id);
  BotSettingsModel::delete_(store.db(), doomed->id);
  GridModel::delete_(store.db(), doomed->id);
  OrderModel::delete_(store.db(), doomed->id);

  for (const char* table : {"bots", "bot_settings", "grids", "orders"}) {
    const std::string column = std::string(table) == "bots" ? "id" : "bot_id";
    EXPECT_EQ(raw(std::string("SELECT ") + column + " FROM " + table),
              (std::vector<std::vector<DbValue>>{{kept->id.get()}}))
        << table;
  }
  EXPECT_EQ(raw_count("settings"), 1);
  EXPECT_FALSE(BotModel::get(store.db(), doomed->id));

  doomed->profit = 9.0;  // a record of a deleted bot that is still held does not bring its row back
  EXPECT_NO_THROW(Record::commit(store.db()));
  EXPECT_EQ(raw_count("bots"), 1);
}

// One thread changes the grid it owns, another the bot's settings; a commit from either writes both.
TEST(StoreConcurrency, CommitWritesChangesMadeByOtherThreads) {
  testing::TempStore store;
  auto bot = std::make_shared<BotModel>();
  bot->exchange_name = "binance";
  Record::add(store.db(), bot);
  Record::commit(store.db());
  auto settings = std::make_shared<BotSettingsModel>();
  settings->bot_id = bot->id.get();
  Record::add(store.db(), settings);
  Record::commit(store.db());

  std::shared_ptr<GridModel> grid;
  std::thread worker([&] {
    grid = GridModel::get_or_create(store.db(), *settings);
    grid->start_at = 123;
    grid->take_profit_order_id = "tp-9";
  });
  worker.join();
  settings->martingale = 30.0;
  Record::commit(store.db());

  db::Connection c(store.db_path().string());
  EXPECT_EQ(c.query("SELECT start_at, take_profit_order_id FROM grids").at(0),
            (std::vector<DbValue>{std::int64_t{123}, std::string("tp-9")}));
  EXPECT_EQ(c.query("SELECT martingale FROM bot_settings").at(0).at(0), DbValue(30.0));
}

// Workers commit their grids while the window's thread edits settings and a key row and queries;
// every final value arrives and no commit fails.
TEST(StoreConcurrency, ManyThreadsCommitAndQueryAtOnce) {
  testing::TempStore store;
  constexpr int kWorkers = 4;
  constexpr int kSteps = 200;
  auto key = std::make_shared<ExchangeModel>();
  key->name = "binance";
  Record::add(store.db(), key);
  std::vector<std::shared_ptr<BotSettingsModel>> settings;
  for (int i = 0; i < kWorkers; ++i) {
    auto s = std::make_shared<BotSettingsModel>();
    s->bot_id = i + 1;
    Record::add(store.db(), s);
    settings.push_back(s);
  }
  Record::commit(store.db());

  std::vector<std::thread> workers;
  for (int i = 0; i < kWorkers; ++i) {
    workers.emplace_back([&, i] {
      auto grid = GridModel::get_or_create(store.db(), *settings[static_cast<std::size_t>(i)]);
      for (int step = 1; step <= kSteps; ++step) {
        grid->start_at = step;
        grid->total_cost = step * 1.5;
        Record::commit(store.db());
      }
    });
  }
  for (int step = 1; step <= kSteps; ++step) {
    settings[static_cast<std::size_t>(step % kWorkers)]->profit = step;
    key->public_key = "key-" + std::to_string(step);  // a plain field, changed by its own thread only
    if (step % 10 == 0) {
      EXPECT_EQ(SettingsModel::get_settings(store.db()).size(), 0u);
    }
  }
  for (auto& w : workers) w.join();
  Record::commit(store.db());

  db::Connection c(store.db_path().string());
  EXPECT_EQ(c.query("SELECT count(*), min(start_at), max(start_at), sum(total_cost) FROM grids").at(0),
            (std::vector<DbValue>{std::int64_t{kWorkers}, std::int64_t{kSteps}, std::int64_t{kSteps},
                                  kWorkers * kSteps * 1.5}));
  EXPECT_EQ(c.query("SELECT public_key FROM exchanges").at(0).at(0), DbValue(std::string("key-200")));
  EXPECT_EQ(c.query("SELECT max(profit) FROM bot_settings").at(0).at(0), DbValue(200.0));
}

}  // namespace
}  // namespace zenvor

namespace zenvor {
namespace {

TEST(BotBooks, LedgerRowsAreWrittenBeforeTheAnswerAndCompletedByLooks) {
  testing::TempStore store;
  RoundModel first;
  first.bot_id = 3;
  first.start_at_ms = 1000;
  RoundModel::insert(store.db(), first);
  RoundModel second = first;
  second.start_at_ms = 2000;
  RoundModel::insert(store.db(), second);
  EXPECT_EQ(first.round, 1);
  EXPECT_EQ(second.round, 2);  // numbered after the bot's last round, over its whole life
  second.end_reason = "take_profit";
  second.profit = 0.25;
  second.carried_amount = 0.001;
  second.carried_cost = 0.1;
  RoundModel::update(store.db(), second);
  EXPECT_EQ(RoundModel::last(store.db(), 3)->carried_cost, 0.1);
  EXPECT_EQ(RoundModel::get(store.db(), first.id)->end_reason, "");
  EXPECT_FALSE(RoundModel::last(store.db(), 4));

  LedgerOrder entry;
  entry.bot_id = 3;
  entry.round_id = second.id;
  entry.step = 2;
  entry.pair = "BTC/USDT";
  entry.side = "buy";
  entry.type = "limit";
  entry.price = 99.31;
  entry.amount = 0.401;
  entry.client_order_id = "zv3x7";
  LedgerOrder::insert(store.db(), entry);
  ASSERT_GT(entry.id, 0);
  auto pending = LedgerOrder::unfinished(store.db(), 3);
  ASSERT_EQ(pending.size(), 1u);
  EXPECT_EQ(pending[0].status, LedgerStatus::pending);  // known by its client order id before any answer
  EXPECT_EQ(pending[0].client_order_id, "zv3x7");

  Order seen;
  seen.id = "41";
  seen.status = OrderStatus::open;
  seen.price = 99.31;
  seen.amount = 0.401;
  seen.filled = 0.1;
  seen.cost = 9.931;
  seen.fee = Fee{"BTC", 0.0001};
  EXPECT_TRUE(entry.take(seen));
  EXPECT_FALSE(entry.take(seen));  // nothing new: nothing to write
  LedgerOrder::update(store.db(), entry);
  const LedgerOrder back = LedgerOrder::of_round(store.db(), second.id).at(0);
  EXPECT_EQ(back.exchange_id, "41");
  EXPECT_EQ(back.filled, 0.1);
  EXPECT_EQ(back.fee, (Fee{"BTC", 0.0001}));
  EXPECT_EQ(back.role, OrderRole::entry);
  EXPECT_EQ(back.step, 2);

  seen.status = OrderStatus::canceled;  // a cancel keeps what filled
  entry.take(seen);
  LedgerOrder::update(store.db(), entry);
  EXPECT_TRUE(LedgerOrder::unfinished(store.db(), 3).empty());
  EXPECT_EQ(LedgerOrder::of_round(store.db(), second.id).at(0).filled, 0.1);

  RoundModel other;
  other.bot_id = 4;
  RoundModel::insert(store.db(), other);
  BotModel::delete_with_rows(store.db(), 3);  // a deleted bot takes its books with it, and only its own
  EXPECT_TRUE(LedgerOrder::of_round(store.db(), second.id).empty());
  EXPECT_FALSE(RoundModel::last(store.db(), 3));
  EXPECT_TRUE(RoundModel::last(store.db(), 4));
}

TEST(BotBooks, RoleAndStatusNamesRoundTrip) {
  for (OrderRole r : {OrderRole::entry, OrderRole::take_profit, OrderRole::exit, OrderRole::adopted}) {
    EXPECT_EQ(order_role_from_name(to_name(r)), r);
  }
  EXPECT_FALSE(order_role_from_name("grid"));
  struct Case {
    LedgerStatus status;
    const char* stored;
  };
  constexpr Case kCases[] = {{LedgerStatus::pending, "pending"},
                             {LedgerStatus::open, "open"},
                             {LedgerStatus::closed, "closed"},
                             {LedgerStatus::canceled, "canceled"},
                             {LedgerStatus::failed, "failed"}};
  for (const auto& c : kCases) {
    EXPECT_EQ(to_name(c.status), c.stored);
    EXPECT_EQ(ledger_status_from_name(c.stored), c.status) << c.stored;
  }
  EXPECT_EQ(ledger_status(OrderStatus::closed), LedgerStatus::closed);
  EXPECT_FALSE(ledger_status_from_name("filled"));
}

}  // namespace
}  // namespace zenvor
