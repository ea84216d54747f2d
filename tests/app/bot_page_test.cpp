// The bot page over a store in a temporary folder, a registry whose adapter trades on the simulated
// exchange, and a virtual clock the test thread is attached to, so workers and refreshers run only
// while a test advances the time. Ticks are called by hand; the page's own timer is not relied on.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QCandlestickSeries>
#include <QCandlestickSet>
#include <QLineSeries>
#include <QScatterSeries>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>

#include "app/bot_page/bot_page.hpp"
#include "app/bot_page/candle_feed.hpp"
#include "app/bot_page/more_sub_menu.hpp"
#include "app/bot_page/position_box.hpp"
#include "app/bot_page/price_chart.hpp"
#include "app/bot_page/risk_group.hpp"
#include "app/bot_page/rounds_tab.hpp"
#include "app/exchange/exchange_keys.hpp"
#include "app/filters_form/filters_form.hpp"
#include "common/clock.hpp"
#include "common/logging.hpp"
#include "common/number_format.hpp"
#include "core/bot.hpp"
#include "core/bots.hpp"
#include "core/setting_ranges.hpp"
#include "exchange/exchanges.hpp"
#include "exchange/sim/sim_exchange.hpp"
#include "repository/records.hpp"
#include "settings/settings.hpp"

namespace zenvor::app {
namespace {

SimConfig btc_usdt_market() {
  SimConfig c;
  c.exchange_id = "binance";
  c.markets["BTC/USDT"] = spot_market("BTC", "USDT", 2, 3, 5.0);
  c.balances["USDT"] = 1000.0;
  c.balances["BTC"] = 0.5;
  return c;
}

class BotPageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    logging::set_stdout_mirror(false);
    logging::set_log_dir(path());
    settings = std::make_shared<Settings>(init_db("sqlite:///" + db_path(), clock.get()), path(), 10);
    settings->set_full_log(false);
    settings->update_exchanges();
    auto row = ExchangeModel::get_key(settings->store(), "binance");
    row->public_key = "key";
    row->secret_key = settings->encrypt_exchange_secret("secret");
    row->good_key = true;
    Record::commit(settings->store());
    settings->set_exchange(*row);

    SimConfig config = btc_usdt_market();
    config.prices["BTC/USDT"] = {{clock->now_ms(), 100.0}};
    sim = std::make_shared<SimExchange>(config, clock);
    attach.emplace(*clock);
    bots = std::make_shared<Bots>(settings, ExchangeEnv{clock, sim->maker()}, [](const ProfitReport&) {});
    bots->wait_exchanges();
    adapter = bots->exchanges()->get("binance");
    ASSERT_TRUE(adapter && adapter->good());
    adapter->add_pair_listen("BTC/USDT");
    adapter->tickers_refresh(true);
    adapter->balance_refresh(true);
  }

  void TearDown() override {
    pages.clear();
    bots.reset();
    attach.reset();
    logging::reset();
  }

  std::filesystem::path path() const { return dir.path().toStdString(); }
  std::string db_path() const { return (path() / "trade.db").string(); }

  // A stored bot with its settings; `state` is set in memory after set(), so no worker runs.
  std::shared_ptr<Bot> add_bot(Strategies strategy = Strategies::LONG, State state = State::STOPPED,
                               const std::function<void(BotSettingsModel&)>& tune = {}, bool connected = true,
                               Bots* into = nullptr) {
    auto bot = std::make_shared<Bot>();
    bot->exchange_name = "binance";
    bot->base_currency = "BTC";
    bot->stake_currency = "USDT";
    bot->strategy = strategy;
    bot->last_activity = clock->now_s();
    Record::add(settings->store(), bot);
    Record::commit(settings->store());
    auto s = std::make_shared<BotSettingsModel>();
    s->bot_id = bot->id.get();
    if (tune) tune(*s);
    Record::add(settings->store(), s);
    Record::commit(settings->store());
    bot->set_settings(s);
    (into ? into : bots.get())->add_bot(bot);
    if (connected) bot->init();  // finds its adapter and market now, as its first start would
    bot->state = state;
    return bot;
  }

  // Moves the virtual time on in small steps, processing events, until `done` (a few seconds at most).
  bool advance_until(const std::function<bool()>& done) {
    return QTest::qWaitFor(
        [&] {
          clock->advance(std::chrono::seconds(1));
          return done();
        },
        5000);
  }

  BotPage& page(const std::shared_ptr<Bot>& bot = nullptr) {
    pages.push_back(std::make_unique<BotPage>(bots, bot, settings));
    pages.back()->resize(1000, 700);
    pages.back()->set_confirm([this](QWidget*, const QString& title, const QString& text) {
      asked.push_back(title + ": " + text);
      return agree;
    });
    return *pages.back();
  }

  // Clicks Save/Create and, when the page asks the exchange first, processes events until the answer
  // is in (a few seconds at most).
  static void click_save(BotPage& p) {
    QTest::mouseClick(p.ui.btn_save, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !p.checking_exchange(); }, 5000));
  }

  // A grid of a running round: three levels from 100 down, the first filled, the second open.
  static std::shared_ptr<GridModel> grid_of_three(double start_price = 100.0, double limit = 500.0) {
    auto g = std::make_shared<GridModel>();
    g->start_price = start_price;
    g->balance_limit = limit;
    g->reload_price = 100.5;
    const double prices[] = {99.9, 99.5, 98.8};
    for (int i = 0; i < 3; ++i) {
      RowModel r;
      r.step = i + 1;
      r.price = prices[i];
      r.amount = 1.0;
      r.cost = prices[i];
      r.profit_price = prices[i] * 1.005;
      r.profit = 0.5;
      g->rows.push_back(r);
    }
    Order filled;
    filled.id = "1";
    filled.status = OrderStatus::closed;
    filled.side = OrderSide::buy;
    g->rows[0].order = filled;
    Order open = filled;
    open.id = "2";
    open.status = OrderStatus::open;
    g->rows[1].order = open;
    return g;
  }

  std::optional<std::string> query(const std::string& sql) const {
    sqlite3* db = nullptr;
    std::optional<std::string> out;
    if (sqlite3_open_v2(db_path().c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
      sqlite3_stmt* st = nullptr;
      if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) == SQLITE_OK &&
          sqlite3_step(st) == SQLITE_ROW && sqlite3_column_type(st, 0) != SQLITE_NULL) {
        out = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
      }
      sqlite3_finalize(st);
    }
    sqlite3_close(db);
    return out;
  }
  std::string stored_setting(std::int64_t bot_id, const std::string& column) const {
    return query("SELECT " + column + " FROM bot_settings WHERE bot_id = " + std::to_string(bot_id))
        .value_or("NULL");
  }
  int stored_bots() const { return std::stoi(query("SELECT COUNT(*) FROM bots").value_or("0")); }

  static QString text(QTableWidget* t, int row, int col) {
    auto* item = t->item(row, col);
    return item ? item->text() : QString("(none)");
  }

  QTemporaryDir dir;
  std::shared_ptr<VirtualClock> clock = std::make_shared<VirtualClock>(1'700'000'000'000);
  std::optional<VirtualClock::Attach> attach;
  std::shared_ptr<SimExchange> sim;
  std::shared_ptr<Settings> settings;
  std::shared_ptr<Bots> bots;
  std::shared_ptr<Exchange> adapter;
  std::vector<std::unique_ptr<BotPage>> pages;
  // The questions the pages asked, and the answer they get.
  std::vector<QString> asked;
  bool agree = true;
};

// --- Settings form ------------------------------------------------------------------------------

TEST_F(BotPageTest, NewPageOpensWithTheDefaults) {
  BotPage& p = page();
  EXPECT_TRUE(p.is_new());
  EXPECT_EQ(p.ui.trade_pair->text(), "? / ?");
  EXPECT_EQ(p.ui.base_currency_lineEdit->text(), "BTC");
  EXPECT_EQ(p.ui.stake_currency_lineEdit->text(), "USDT");
  EXPECT_EQ(p.ui.exchange_comboBox->currentText(), "Binance");
  EXPECT_EQ(p.ui.strategy_comboBox->currentText(), "LONG");
  struct Case {
    const char* name;
    double value;
  };
  const Case cases[] = {
      {"first_step_doubleSpinBox", 0.1}, {"orders_step_doubleSpinBox", 0.2},
      {"profit_doubleSpinBox", 0.5},     {"balance_limit_doubleSpinBox", 100.0},
      {"step_plus_doubleSpinBox", 0.4},  {"reload_doubleSpinBox", 0.5},
      {"order_size_doubleSpinBox", 3.4}, {"martingale_doubleSpinBox", 18.0},
      {"interval_doubleSpinBox", 2.0},
  };
  for (const Case& c : cases) {
    auto* box = p.findChild<QDoubleSpinBox*>(c.name);
    ASSERT_NE(box, nullptr) << c.name;
    EXPECT_DOUBLE_EQ(box->value(), c.value) << c.name;
  }
  EXPECT_EQ(p.ui.open_orders_spinBox->value(), 2);
  EXPECT_EQ(p.ui.type_limits_comboBox->currentText(), "%");
  EXPECT_EQ(p.ui.type_limits_comboBox->itemText(0), "Numbers");
  EXPECT_FALSE(p.ui.radio_filters_active->isChecked());
  EXPECT_TRUE(p.ui.btn_save->isEnabled());
  EXPECT_EQ(p.ui.btn_save->text(), "Create");
  EXPECT_FALSE(p.ui.btn_start->isEnabled());
  EXPECT_FALSE(p.ui.btn_stop->isEnabled());
  EXPECT_TRUE(p.ui.tabWidget->isHidden());
  EXPECT_EQ(p.timer(), nullptr);

  QTest::mouseClick(p.ui.btn_more, Qt::LeftButton);
  EXPECT_TRUE(p.sub_menu()->isHidden());
}

TEST_F(BotPageTest, CreateChecksTheIdentityCaseFoldedAndStoresItFolded) {
  add_bot(Strategies::LONG);
  BotPage& p = page();
  QSignalSpy added(&p, &BotPageBase::add);
  struct Case {
    const char* base;
    const char* stake;
    const char* strategy;
    QString status;
  };
  const Case refused[] = {
      {"btc", "usdt", "LONG", "Bot already exist!"},
      {"eth", "usdt", "LONG", "Invalid trading pair"},
  };
  for (const Case& c : refused) {
    p.ui.base_currency_lineEdit->setText(c.base);
    p.ui.stake_currency_lineEdit->setText(c.stake);
    p.ui.strategy_comboBox->setCurrentText(c.strategy);
    click_save(p);
    EXPECT_EQ(p.ui.bot_info->text(), c.status) << c.base;
    EXPECT_EQ(stored_bots(), 1);
    EXPECT_TRUE(p.ui.btn_save->isEnabled());
  }
  EXPECT_EQ(added.count(), 0);

  p.ui.base_currency_lineEdit->setText("btc");
  p.ui.strategy_comboBox->setCurrentText("SHORT");
  p.ui.martingale_doubleSpinBox->setValue(25.0);
  click_save(p);
  EXPECT_EQ(p.ui.bot_info->text(), "Saved ");
  ASSERT_EQ(added.count(), 1);
  const auto id = added.front().at(0).toInt();
  const std::string where = " FROM bots WHERE id = " + std::to_string(id);
  EXPECT_EQ(query("SELECT base_currency" + where), "BTC");
  EXPECT_EQ(query("SELECT stake_currency" + where), "USDT");
  EXPECT_EQ(query("SELECT exchange_name" + where), "binance");
  EXPECT_EQ(query("SELECT strategy" + where), "SHORT");
  EXPECT_EQ(query("SELECT state" + where), "STOPPED");
  EXPECT_EQ(stored_setting(id, "martingale"), "25.0");
  EXPECT_FALSE(p.ui.btn_save->isEnabled());
}

TEST_F(BotPageTest, InvalidExchangeWhenNoAdapterServesIt) {
  BotPage& p = page();
  p.ui.exchange_comboBox->clear();  // no working exchange to choose
  click_save(p);
  EXPECT_EQ(p.ui.bot_info->text(), "Invalid exchange");
  EXPECT_EQ(stored_bots(), 0);
}

// --- The window stays responsive while the exchange registry is still setting up ------------------
// A second registry, slow to build its adapter, whose set-up thread has not had a turn yet: the test
// thread holds the virtual clock, so that registry's `get` waits until the test moves the time. Anything the
// page does on the GUI thread that waits for it shows as virtual time passing.

class BotPageConcurrency : public BotPageTest {
 protected:
  void SetUp() override {
    BotPageTest::SetUp();
    // Building an adapter takes ten (virtual) seconds, as a slow market download would.
    ClientMaker slow = [this, maker = sim->maker()](const std::string& name, const ClientConfig& config) {
      clock->sleep_for(std::chrono::seconds(10));
      return maker(name, config);
    };
    starting = std::make_shared<Bots>(settings, ExchangeEnv{clock, slow}, [](const ProfitReport&) {});
    ASSERT_FALSE(starting->exchanges()->inited());
  }
  void TearDown() override {
    pages.clear();
    starting.reset();
    BotPageTest::TearDown();
  }
  BotPage& starting_page(const std::shared_ptr<Bot>& bot = nullptr) {
    pages.push_back(std::make_unique<BotPage>(starting, bot, settings));
    return *pages.back();
  }

  std::shared_ptr<Bots> starting;
};

TEST_F(BotPageConcurrency, CreateAnswersAtOnceAndFinishesWhenTheRegistryIsReady) {
  BotPage& p = starting_page();
  QSignalSpy added(&p, &BotPageBase::add);
  p.ui.stake_currency_lineEdit->setText("USDT");
  const std::int64_t before = clock->now_ms();
  QTest::mouseClick(p.ui.btn_save, Qt::LeftButton);
  EXPECT_EQ(clock->now_ms(), before) << "the click waited for the registry";
  EXPECT_EQ(p.ui.bot_info->text(), BotPage::kCheckingExchange);
  EXPECT_FALSE(p.ui.btn_save->isEnabled());
  // Edits and clicks meanwhile neither re-enable Save nor send a second Create.
  p.ui.martingale_doubleSpinBox->setValue(30.0);
  EXPECT_FALSE(p.ui.btn_save->isEnabled());
  p.save_settings();
  QCoreApplication::processEvents();
  EXPECT_EQ(stored_bots(), 0);

  ASSERT_TRUE(advance_until([&] { return !p.checking_exchange(); }));
  EXPECT_EQ(p.ui.bot_info->text(), "Saved ");
  ASSERT_EQ(added.count(), 1);
  EXPECT_EQ(stored_bots(), 1);
  // What was in the form when Create was pressed is stored, not the later edit.
  EXPECT_EQ(stored_setting(added.front().at(0).toInt(), "martingale"), "18.0");
  EXPECT_FALSE(p.ui.btn_save->isEnabled());
}

TEST_F(BotPageConcurrency, AnAnswerForAClosedPageIsDropped) {
  BotPage& p = starting_page();
  p.ui.stake_currency_lineEdit->setText("USDT");
  QTest::mouseClick(p.ui.btn_save, Qt::LeftButton);
  ASSERT_TRUE(p.checking_exchange());
  pages.clear();
  ASSERT_TRUE(advance_until([] { return QThreadPool::globalInstance()->activeThreadCount() == 0; }));
  QCoreApplication::processEvents();  // delivers the answer, to nobody
  EXPECT_TRUE(starting->exchanges()->inited());
  EXPECT_EQ(stored_bots(), 0);
}

TEST_F(BotPageConcurrency, OpeningAStoppedBotTwiceTakesNoTimeAndBothPagesFillTheirPreview) {
  auto bot = add_bot(Strategies::LONG, State::STOPPED, {}, false, starting.get());
  const std::int64_t before = clock->now_ms();
  BotPage& first = starting_page(bot);
  BotPage& second = starting_page(bot);
  EXPECT_EQ(clock->now_ms(), before) << "opening a page waited for the registry";
  ASSERT_TRUE(advance_until([&] { return bot->exchange.get() != nullptr; }));
  // That adapter has not listened to the pair yet: the pages read its cache, and its refresher
  // brings the price.
  ASSERT_TRUE(advance_until([&] {
    first.updater();
    second.updater();
    return first.ui.dry_run_price->value() != 0.0 && second.ui.dry_run_price->value() != 0.0;
  }));
  for (BotPage* p : {&first, &second}) {
    EXPECT_DOUBLE_EQ(p->ui.dry_run_balance->value(), 1000.0);
    EXPECT_DOUBLE_EQ(p->ui.dry_run_price->value(), 100.0);
    EXPECT_GT(p->ui.grid_table->rowCount(), 2);
  }
}

TEST_F(BotPageTest, CreateNewModeIsEnteredAndLeftByTheIdentityFields) {
  auto bot = add_bot();
  BotPage& p = page(bot);
  EXPECT_EQ(p.ui.trade_pair->text(), "BTC / USDT");
  EXPECT_EQ(p.ui.trade_exchange->text(), "Binance");
  EXPECT_FALSE(p.ui.btn_save->isEnabled());
  EXPECT_TRUE(p.ui.btn_start->isEnabled());

  p.ui.base_currency_lineEdit->setText("ETH");
  EXPECT_TRUE(p.create_new());
  EXPECT_EQ(p.ui.bot_info->text(), "Create new bot");
  EXPECT_EQ(p.ui.btn_save->text(), "Create");
  EXPECT_FALSE(p.ui.btn_start->isEnabled());
  EXPECT_TRUE(p.ui.btn_save->isEnabled());

  p.ui.base_currency_lineEdit->setText("btc");  // case does not count
  EXPECT_FALSE(p.create_new());
  EXPECT_EQ(p.ui.bot_info->text(), "");
  EXPECT_EQ(p.ui.btn_save->text(), "Save");
  EXPECT_TRUE(p.ui.btn_start->isEnabled());
  EXPECT_EQ(stored_bots(), 1);
}

TEST_F(BotPageTest, CreateFromAnExistingBotCopiesItsFiltersSwitchedOff) {
  auto bot = add_bot(Strategies::LONG, State::STOPPED, [](BotSettingsModel& s) {
    s.filter1 = std::string("rsi|14|1h|<|30.0");
    s.filter3 = std::string("ema|10|15m|<|0.0");
    s.filters_active = true;
  });
  BotPage& p = page(bot);
  EXPECT_TRUE(p.ui.radio_filters_active->isChecked());
  QSignalSpy added(&p, &BotPageBase::add);
  p.ui.strategy_comboBox->setCurrentText("SHORT");
  p.ui.profit_doubleSpinBox->setValue(1.25);
  click_save(p);
  ASSERT_EQ(added.count(), 1);
  const auto id = added.front().at(0).toInt();
  EXPECT_NE(id, bot->id.get());
  EXPECT_EQ(stored_setting(id, "profit"), "1.25");
  EXPECT_EQ(stored_setting(id, "filter1"), "rsi|14|1h|<|30.0");
  EXPECT_EQ(stored_setting(id, "filter3"), "ema|10|15m|<|0.0");
  EXPECT_EQ(stored_setting(id, "filter2"), "NULL");
  EXPECT_EQ(stored_setting(id, "filters_active"), "0");
  // The bot the page shows is left as it was.
  EXPECT_EQ(stored_setting(bot->id, "profit"), "0.5");
  EXPECT_EQ(stored_setting(bot->id, "filters_active"), "1");
  EXPECT_EQ(bot->strategy, Strategies::LONG);
}

TEST_F(BotPageTest, AbsoluteLimitIsPrefilledFromTheGridOrTheFreeBalance) {
  struct Case {
    const char* label;
    Strategies strategy;
    State state;
    bool grid;
    double stored_n;
    double want;
  };
  const Case cases[] = {
      {"running bot with a grid", Strategies::LONG, State::RUNNING, true, 0.0, 500.0},
      {"stopped long bot", Strategies::LONG, State::STOPPED, false, 0.0, 1000.0},
      {"stopped short bot", Strategies::SHORT, State::STOPPED, false, 0.0, 0.5},
      {"stored absolute limit", Strategies::LONG, State::RUNNING, true, 77.0, 77.0},
  };
  for (const Case& c : cases) {
    auto bot = add_bot(c.strategy, c.state, [&](BotSettingsModel& s) { s.balance_limit_n = c.stored_n; });
    if (c.grid) bot->grid = grid_of_three();
    BotPage& p = page(bot);
    EXPECT_EQ(p.ui.type_limits_comboBox->itemText(0), c.strategy == Strategies::LONG ? "USDT" : "BTC")
        << c.label;
    p.ui.type_limits_comboBox->setCurrentIndex(0);
    EXPECT_DOUBLE_EQ(p.ui.balance_limit_doubleSpinBox->value(), c.want) << c.label;
    EXPECT_TRUE(p.ui.btn_save->isEnabled() || c.want == 100.0) << c.label;
    click_save(p);
    EXPECT_EQ(std::stod(stored_setting(bot->id, "balance_limit_n")), c.want) << c.label;
    EXPECT_EQ(stored_setting(bot->id, "balance_limit_p"), "100.0") << c.label;
    EXPECT_EQ(stored_setting(bot->id, "limit_in_percent"), "0") << c.label;
    bot->grid = nullptr;
  }
}

TEST_F(BotPageTest, StoredValuesAreClampedToTheRangesAndSavedSo) {
  auto bot = add_bot(Strategies::LONG, State::STOPPED, [](BotSettingsModel& s) {
    s.martingale = 150.0;
    s.order_size = 0.0;
    s.first_step = 0.123;
    s.open_orders = 500;
  });
  BotPage& p = page(bot);
  EXPECT_DOUBLE_EQ(p.ui.martingale_doubleSpinBox->value(), 99.99);
  EXPECT_DOUBLE_EQ(p.ui.order_size_doubleSpinBox->value(), 0.01);
  EXPECT_DOUBLE_EQ(p.ui.first_step_doubleSpinBox->value(), 0.12);
  EXPECT_EQ(p.ui.open_orders_spinBox->value(), 99);
  EXPECT_FALSE(p.ui.btn_save->isEnabled());  // loading ends with Save disabled
  p.ui.reload_doubleSpinBox->setValue(0.7);
  QSignalSpy reload(&p, &BotPageBase::reload);
  click_save(p);
  EXPECT_EQ(reload.count(), 1);
  EXPECT_EQ(p.ui.bot_info->text(), "Saved ");
  EXPECT_EQ(stored_setting(bot->id, "martingale"), "99.99");
  EXPECT_EQ(stored_setting(bot->id, "order_size"), "0.01");
  EXPECT_EQ(stored_setting(bot->id, "first_step"), "0.12");
  EXPECT_EQ(stored_setting(bot->id, "open_orders"), "99");
  EXPECT_EQ(stored_setting(bot->id, "reload"), "0.7");
}

TEST_F(BotPageTest, StartAsksFirstWhenTheExchangesRequestBudgetIsNearlyUsedUp) {
  // A bot that pauses 2 s reads its orders (weight 20) 30 times a minute: about 601 of 6000.
  auto first = add_bot();
  BotPage& p = page(first);
  auto* budget = p.findChild<QLabel*>("budget_label");
  ASSERT_TRUE(budget);
  EXPECT_TRUE(budget->text().endsWith(", 7 more bots fit")) << budget->text().toStdString();
  EXPECT_TRUE(budget->toolTip().contains(" of 6000 weight/min")) << budget->toolTip().toStdString();
  QTest::mouseClick(p.ui.btn_start, Qt::LeftButton);
  EXPECT_TRUE(asked.empty());
  EXPECT_EQ(p.ui.bot_info->text(), "Starting... ");

  // Others take 4400 of this minute's weight: one more bot would pass 4800, 80 % of the limit.
  auto other_client = sim->client(ClientConfig{});
  for (int i = 0; i < 220; ++i) other_client->load_markets();
  auto second = add_bot(Strategies::SHORT);
  BotPage& q = page(second);
  q.updater();
  EXPECT_TRUE(q.findChild<QLabel*>("budget_label")->text().endsWith(", no room for more bots"))
      << q.findChild<QLabel*>("budget_label")->text().toStdString();
  agree = false;
  QTest::mouseClick(q.ui.btn_start, Qt::LeftButton);
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_TRUE(asked[0].startsWith("Start: With this bot, the bots would use about 5"))
      << asked[0].toStdString();
  EXPECT_TRUE(asked[0].contains(" of 6000 weight per minute on Binance, ")) << asked[0].toStdString();
  EXPECT_EQ(second->state.get(), State::STOPPED);
  EXPECT_EQ(q.ui.bot_info->text(), "Not started");
  agree = true;
  QTest::mouseClick(q.ui.btn_start, Qt::LeftButton);
  EXPECT_EQ(asked.size(), 2u);
  EXPECT_EQ(q.ui.bot_info->text(), "Starting... ");
}

// The API keys page beside the bot page: its panels read the same budget from the registry's adapters.
TEST_F(BotPageTest, TheKeysPanelOfAnExchangeWithAnAdapterShowsItsRequestBudget) {
  std::unique_ptr<QWidget> binance(make_exchange_keys(*settings->get_exchange("binance"), settings, bots));
  auto* line = binance->findChild<QLabel*>("budget_label");
  ASSERT_TRUE(line);
  EXPECT_FALSE(line->isHidden());
  // Nothing runs: the room below 4800 is counted in bots of the default 2 s pause (about 601 each).
  EXPECT_TRUE(line->text().startsWith("Requests: ")) << line->text().toStdString();
  EXPECT_TRUE(line->text().endsWith(" of 6000 weight/min (1 %); room for about 7 more bots"))
      << line->text().toStdString();
  std::unique_ptr<QWidget> okx(make_exchange_keys(*settings->get_exchange("okx"), settings, bots));
  EXPECT_TRUE(okx->findChild<QLabel*>("budget_label")->isHidden());  // no keys, no adapter
}

TEST_F(BotPageTest, StartRecoversAStoppingBotAndSavesAStoppedOneFirst) {
  auto stopping = add_bot(Strategies::LONG, State::STOPPING);
  BotPage& p = page(stopping);
  EXPECT_EQ(p.ui.bot_info->text(), "Stopping... ");
  EXPECT_TRUE(p.ui.btn_start->isEnabled());
  QTest::mouseClick(p.ui.btn_start, Qt::LeftButton);
  EXPECT_EQ(p.ui.bot_info->text(), "Recovering...");
  EXPECT_EQ(stopping->state.get(), State::RUNNING);
  EXPECT_EQ(query("SELECT state FROM bots WHERE id = " + std::to_string(stopping->id)), "RUNNING");
  p.updater();
  EXPECT_EQ(p.ui.bot_info->text(), "In work ");
  EXPECT_FALSE(p.ui.btn_start->isEnabled());
  EXPECT_TRUE(p.ui.btn_stop->isEnabled());

  auto stopped = add_bot();
  BotPage& q = page(stopped);
  q.ui.tabWidget->setCurrentIndex(BotPage::kLogsTab);
  q.ui.profit_doubleSpinBox->setValue(1.5);
  QTest::mouseClick(q.ui.btn_start, Qt::LeftButton);
  EXPECT_EQ(q.ui.bot_info->text(), "Starting... ");
  EXPECT_EQ(stored_setting(stopped->id, "profit"), "1.5");
  EXPECT_FALSE(q.ui.btn_save->isEnabled());
  EXPECT_EQ(q.ui.tabWidget->currentIndex(), BotPage::kLiveTab);

  QTest::mouseClick(q.ui.btn_stop, Qt::LeftButton);  // disabled until the tick sees the new state
  EXPECT_EQ(q.ui.bot_info->text(), "Starting... ");
}

TEST_F(BotPageTest, MoreMenuEnablesItsItemsByStateAndStrategy) {
  struct Case {
    Strategies strategy;
    State state;
    bool extra, forced, del;
  };
  const Case cases[] = {
      {Strategies::LONG, State::RUNNING, true, true, false},
      {Strategies::LONG, State::STOPPING, true, true, false},
      {Strategies::SHORT, State::RUNNING, false, true, false},
      {Strategies::LONG, State::STOPPED, false, false, true},
      {Strategies::SHORT, State::STOPPED, false, false, true},
  };
  for (const Case& c : cases) {
    auto bot = add_bot(c.strategy, c.state);
    BotPage& p = page(bot);
    QTest::mouseClick(p.ui.btn_more, Qt::LeftButton);
    MoreSubMenu* m = p.sub_menu();
    const std::string label = std::string(to_name(c.strategy)) + " " + std::string(to_name(c.state));
    ASSERT_FALSE(m->isHidden()) << label;
    EXPECT_EQ(m->pos(), QPoint(p.width() - 130, 50));
    EXPECT_EQ(m->btn_extra_stop->isEnabled(), c.extra) << label;
    EXPECT_EQ(m->btn_forced_stop->isEnabled(), c.forced) << label;
    EXPECT_TRUE(m->btn_reset_profit->isEnabled()) << label;
    EXPECT_EQ(m->btn_delete->isEnabled(), c.del) << label;
    QTest::mouseClick(p.ui.btn_more, Qt::LeftButton);
    EXPECT_TRUE(m->isHidden()) << label;
  }
}

// Every action of the More menu asks first and says what will happen; a "no" changes nothing.
TEST_F(BotPageTest, MoreMenuActionsAskFirstThenChangeTheBotOrAskForItsDeletion) {
  auto bot = add_bot(Strategies::LONG, State::RUNNING);
  bot->profit = 12.5;
  Record::commit(settings->store());
  bot->grid = grid_of_three();  // one entry order open (no worker runs)
  BotPage& p = page(bot);
  QSignalSpy deleted(&p, &BotPageBase::delete_);
  auto choose = [&](QPushButton* item) {
    QTest::mouseClick(p.ui.btn_more, Qt::LeftButton);
    QTest::mouseClick(item, Qt::LeftButton);
    EXPECT_TRUE(p.sub_menu()->isHidden());
  };
  agree = false;
  choose(p.sub_menu()->btn_reset_profit);
  choose(p.sub_menu()->btn_extra_stop);
  choose(p.sub_menu()->btn_forced_stop);
  EXPECT_EQ(bot->profit.get(), 12.5);
  EXPECT_EQ(bot->state.get(), State::RUNNING);
  ASSERT_EQ(asked.size(), 3u);
  EXPECT_EQ(
      asked[0],
      "Reset profit: The total profit of BTC/USDT LONG (12.5 USDT) is set to 0. This cannot be undone.");
  EXPECT_TRUE(asked[1].startsWith("Sell all and stop: ")) << asked[1].toStdString();
  EXPECT_TRUE(asked[1].endsWith("1 open orders will be canceled.")) << asked[1].toStdString();
  EXPECT_EQ(
      asked[2],
      "Forced stop: The bot BTC/USDT LONG stops at once, without closing its round. 1 open order stays on "
      "the exchange.");

  agree = true;
  choose(p.sub_menu()->btn_reset_profit);
  EXPECT_EQ(bot->profit.get(), 0.0);
  EXPECT_EQ(query("SELECT profit FROM bots WHERE id = " + std::to_string(bot->id)), "0.0");
  choose(p.sub_menu()->btn_extra_stop);
  EXPECT_EQ(bot->state.get(), State::EXTRA_STOP);
  bot->state = State::RUNNING;
  choose(p.sub_menu()->btn_forced_stop);
  EXPECT_EQ(bot->state.get(), State::FORCED_STOP);
  bot->state = State::STOPPED;
  agree = false;
  choose(p.sub_menu()->btn_delete);
  EXPECT_EQ(deleted.count(), 0);
  EXPECT_TRUE(
      asked.back().startsWith("Delete: The bot BTC/USDT LONG, its settings and its round record are "
                              "deleted."))
      << asked.back().toStdString();
  agree = true;
  choose(p.sub_menu()->btn_delete);
  ASSERT_EQ(deleted.count(), 1);
  EXPECT_EQ(deleted.front().at(0).toInt(), bot->id.get());
}

// Values outside the engine's ranges are refused next to their field, and neither Save nor Start
// goes through while one is.
TEST_F(BotPageTest, OutOfRangeSettingsAreRefusedWithTheReason) {
  auto bot = add_bot(Strategies::LONG, State::STOPPED);
  BotPage& p = page(bot);
  auto* reason = p.findChild<QLabel*>("settings_error_label");
  ASSERT_TRUE(reason);
  EXPECT_TRUE(reason->isHidden());
  struct Case {
    std::function<void()> set;
    QAbstractSpinBox* box;
    const char* why;
  };
  const Case cases[] = {
      {[&] { p.ui.open_orders_spinBox->setValue(0); }, p.ui.open_orders_spinBox,
       "Open orders must be from 1 to 99, got 0"},
      {[&] { p.ui.profit_doubleSpinBox->setValue(0.0); }, p.ui.profit_doubleSpinBox,
       "Profit, % must be from 0.01 to 99.99, got 0"},
      {[&] { p.ui.orders_step_doubleSpinBox->setValue(0.0); }, p.ui.orders_step_doubleSpinBox,
       "Order step, % must be from 0.01 to 99.99, got 0"},
      {[&] { p.ui.balance_limit_doubleSpinBox->setValue(99999999.0); }, p.ui.balance_limit_doubleSpinBox,
       "Balance limit, % must be from 0 to 100, got 99999999"},
  };
  for (const Case& c : cases) {
    p.load_settings();
    c.set();
    EXPECT_EQ(reason->text(), c.why);
    EXPECT_FALSE(reason->isHidden());
    EXPECT_TRUE(c.box->property("refused").toBool()) << c.why;
    EXPECT_TRUE(c.box->toolTip().startsWith(c.why));
    QTest::mouseClick(p.ui.btn_save, Qt::LeftButton);
    EXPECT_EQ(p.ui.bot_info->text(), QString("Not saved: ") + c.why);
    QTest::mouseClick(p.ui.btn_start, Qt::LeftButton);
    EXPECT_EQ(p.ui.bot_info->text(), QString("Not started: ") + c.why);
    EXPECT_EQ(bot->state.get(), State::STOPPED);
    EXPECT_EQ(stored_setting(bot->id, "open_orders"), "2");
  }
  p.load_settings();
  EXPECT_TRUE(reason->isHidden());
  EXPECT_FALSE(p.ui.open_orders_spinBox->property("refused").toBool());
}

// The Risk group: the stored settings, the engine's ranges with their tooltips, the start band that
// holds no price, the stop loss under the grid preview, and the live line of the controls.
TEST_F(BotPageTest, RiskGroupEditsTheRiskSettingsAndShowsWhatTheyHold) {
  auto bot = add_bot(Strategies::LONG, State::STOPPED, [](BotSettingsModel& s) {
    s.stop_loss = 5.0;
    s.stop_loss_then = "continue";
    s.max_rounds = 3;
  });
  BotPage& p = page(bot);
  auto* stop_loss = p.findChild<QDoubleSpinBox*>("stop_loss_doubleSpinBox");
  auto* then = p.findChild<QComboBox*>("stop_loss_then_comboBox");
  auto* cooldown = p.findChild<QSpinBox*>("cooldown_spinBox");
  auto* band_min = p.findChild<QDoubleSpinBox*>("start_price_min_doubleSpinBox");
  auto* band_max = p.findChild<QDoubleSpinBox*>("start_price_max_doubleSpinBox");
  ASSERT_TRUE(stop_loss && then && cooldown && band_min && band_max);
  EXPECT_EQ(stop_loss->value(), 5.0);
  EXPECT_EQ(then->currentData().toString(), "continue");
  EXPECT_EQ(p.findChild<QSpinBox*>("max_rounds_spinBox")->value(), 3);
  EXPECT_TRUE(stop_loss->toolTip().startsWith("Stop loss:"));
  EXPECT_EQ(stop_loss->decimals(), setting_range("stop_loss")->decimals);

  // The preview shows what the stop loss costs with the whole ladder bought.
  p.ui.tabWidget->setCurrentIndex(BotPage::kTestTab);
  p.update_grid_table();
  EXPECT_TRUE(p.findChild<QLabel*>("risk_preview_label")
                  ->text()
                  .startsWith("With every level filled the stop loss sells at"));
  stop_loss->setValue(0.0);
  EXPECT_TRUE(p.findChild<QLabel*>("risk_preview_label")->text().isEmpty());

  // A band whose ends cross is refused like any setting out of range.
  band_min->setValue(120.0);
  band_max->setValue(80.0);
  const QString why = "Start price min (120) must not be above start price max (80)";
  EXPECT_EQ(p.findChild<QLabel*>("settings_error_label")->text(), why);
  EXPECT_TRUE(band_max->property("refused").toBool());
  QTest::mouseClick(p.ui.btn_save, Qt::LeftButton);
  EXPECT_EQ(p.ui.bot_info->text(), "Not saved: " + why);
  band_max->setValue(0.0);  // an open end
  cooldown->setValue(600);
  then->setCurrentIndex(0);
  click_save(p);
  EXPECT_EQ(stored_setting(bot->id, "cooldown"), "600.0");
  EXPECT_EQ(stored_setting(bot->id, "stop_loss_then"), "stop");
  EXPECT_EQ(stored_setting(bot->id, "start_price_min"), "120.0");
  EXPECT_EQ(stored_setting(bot->id, "stop_loss"), "0.0");

  BotSnapshot live;
  live.stop_loss_price = 95.5;
  live.trailing_best_price = 103.0;
  live.trailing_exit_price = 101.97;
  const QString line = RiskGroup::live_text(live, [](double v) { return QString::number(v, 'f', 2); });
  EXPECT_EQ(line, "Stop loss at 95.50 | Trailing take profit: best 103.00, exit at 101.97");
  EXPECT_TRUE(RiskGroup::live_text(BotSnapshot{}, [](double v) { return QString::number(v); }).isEmpty());
}

// Start refuses a grid that could not place a single order, and says why.
TEST_F(BotPageTest, StartRefusesAGridThatCannotPlaceAnOrder) {
  // 0.01 % of 1000 USDT is far below the market's minimum cost of 5 USDT.
  auto bot = add_bot(Strategies::LONG, State::STOPPED, [](BotSettingsModel& s) { s.balance_limit_p = 0.01; });
  BotPage& p = page(bot);
  QTest::mouseClick(p.ui.btn_start, Qt::LeftButton);
  EXPECT_TRUE(p.ui.bot_info->text().startsWith("Not started: the grid cannot place an order"))
      << p.ui.bot_info->text().toStdString();
  EXPECT_EQ(bot->state.get(), State::STOPPED);
}

// Start on a stopping bot resumes its round, and says so on the button.
TEST_F(BotPageTest, StartReadsResumeWhileTheBotIsStopping) {
  auto bot = add_bot(Strategies::LONG, State::STOPPING);
  BotPage& p = page(bot);
  EXPECT_EQ(p.ui.btn_start->text(), " Resume");
  p.updater();
  bot->state = State::STOPPED;
  p.updater();
  EXPECT_EQ(p.ui.btn_start->text(), " Start");
}

// Saved on a working bot: the page says that a grid's shape waits for the next round.
TEST_F(BotPageTest, SavingAWorkingBotSaysWhatAppliesFromTheNextRound) {
  auto bot = add_bot(Strategies::LONG, State::RUNNING);
  BotPage& p = page(bot);
  p.ui.profit_doubleSpinBox->setValue(0.7);
  QTest::mouseClick(p.ui.btn_save, Qt::LeftButton);
  EXPECT_EQ(p.ui.bot_info->text(), "Saved ");
  p.ui.martingale_doubleSpinBox->setValue(20.0);
  QTest::mouseClick(p.ui.btn_save, Qt::LeftButton);
  EXPECT_EQ(p.ui.bot_info->text(), BotPage::kSavedNextRound);
  EXPECT_EQ(stored_setting(bot->id, "martingale"), "20.0");
}

// After a forced stop the page lists the orders left on the exchange and cancels them on request.
TEST_F(BotPageTest, AfterAForcedStopThePageOffersToCancelTheOrdersLeftOpen) {
  const auto open_on_exchange = [&] {
    int n = 0;
    for (const Order& o : sim->all_orders()) n += o.status == OrderStatus::open ? 1 : 0;
    return n;
  };
  auto bot = add_bot(Strategies::LONG, State::STOPPED);
  BotPage& p = page(bot);
  auto* box = p.findChild<QFrame*>("left_orders_box");
  ASSERT_TRUE(box);
  bot->run_start_bot();
  ASSERT_TRUE(advance_until([&] { return open_on_exchange() == 2; }));
  p.updater();
  EXPECT_TRUE(box->isHidden());

  bot->state = State::FORCED_STOP;
  ASSERT_TRUE(advance_until([&] { return bot->state.get() == State::STOPPED; }));
  ASSERT_EQ(bot->left_open_orders().size(), 2u);
  p.updater();
  ASSERT_FALSE(box->isHidden());
  const QString text = p.findChild<QLabel*>("left_orders_label")->text();
  EXPECT_TRUE(text.startsWith("The forced stop left 2 orders open on the exchange: buy "))
      << text.toStdString();

  QTest::mouseClick(p.findChild<QPushButton*>("btn_cancel_left_orders"), Qt::LeftButton);
  ASSERT_TRUE(advance_until([&] { return p.ui.bot_info->text() == "Orders canceled"; }))
      << p.ui.bot_info->text().toStdString();
  EXPECT_TRUE(box->isHidden());
  EXPECT_TRUE(bot->left_open_orders().empty());
  EXPECT_EQ(open_on_exchange(), 0);
}

// The live view shows the bot's books: what it holds at what cost (less what the take-profit order
// sold already), and after a forced stop what it gave up to the user.
TEST_F(BotPageTest, LiveViewShowsWhatTheBotHoldsAndWhatItReleased) {
  const auto open_sell = [&]() -> std::optional<Order> {
    for (const Order& o : sim->all_orders()) {
      if (o.side == OrderSide::sell && o.status == OrderStatus::open) return o;
    }
    return std::nullopt;
  };
  auto bot = add_bot(Strategies::LONG, State::STOPPED);
  BotPage& p = page(bot);
  p.ui.tabWidget->setCurrentIndex(BotPage::kLiveTab);
  const auto text = [&](const char* name) { return p.findChild<QLabel*>(name)->text().toStdString(); };
  p.updater();
  EXPECT_EQ(text("holding_value_label"), "-");
  EXPECT_EQ(text("released_value_label"), "-");

  bot->run_start_bot();
  const std::int64_t now = clock->now_ms();
  sim->set_prices("BTC/USDT", {{now, 100.0}, {now + 20'000, 99.9}});
  ASSERT_TRUE(advance_until([&] { return open_sell().has_value(); }));
  sim->fill_order(open_sell()->id, 0.1);
  ASSERT_TRUE(advance_until([&] { return bot->holding.get().amount < 0.3; }));
  p.updater();
  EXPECT_EQ(text("holding_value_label"), "0.24000000 BTC\ncost 23.9760 USDT");
  EXPECT_EQ(text("dust_value_label"), "-") << "the take-profit order covers the holding";

  bot->state = State::FORCED_STOP;
  ASSERT_TRUE(advance_until([&] { return bot->state.get() == State::STOPPED; }));
  p.updater();
  EXPECT_EQ(text("holding_value_label"), "-");
  EXPECT_EQ(text("released_value_label"), "0.24000000 BTC\ncost 23.9760 USDT");
}

// Dust is the part of the holding no order will sell, told with its cost.
TEST_F(BotPageTest, PositionBoxShowsTheDustBesideTheTakeProfit) {
  PositionBox box;
  BotSnapshot s;
  s.holding = {0.33966, 33.966};
  s.grid.emplace();
  Order tp;
  tp.status = OrderStatus::open;
  tp.amount = 0.339;
  tp.price = 100.4;
  s.grid->take_profit_order = tp;
  const Market market = spot_market("BTC", "USDT", 2, 3, 5.0).market;
  box.show_books(s, &market, 100.0, Direction(Strategies::LONG), "BTC", "USDT");
  EXPECT_EQ(box.findChild<QLabel*>("holding_value_label")->text(), "0.33966000 BTC\ncost 33.9660 USDT");
  EXPECT_EQ(box.findChild<QLabel*>("dust_value_label")->text(), "0.00066000 BTC\ncost 0.0660 USDT");
  box.show_books(s, nullptr, 100.0, Direction(Strategies::LONG), "BTC", "USDT");
  EXPECT_EQ(box.findChild<QLabel*>("dust_value_label")->text(), "-") << "no market known yet";
}

// The chart tab draws the pair's candles and the round: its levels by style, the take-profit price and
// the fill. A price tick then moves only the price line and the last candle.
TEST_F(BotPageTest, PriceChartDrawsTheRoundAndFollowsThePriceWithoutRedrawingIt) {
  CandleFeed::clear_cache();
  const std::int64_t now = clock->now_ms();
  sim->set_prices("BTC/USDT",
                  {{now - 7'200'000, 101.0}, {now - 3'600'000, 99.5}, {now, 100.0}, {now + 20'000, 99.9}});
  auto bot = add_bot(Strategies::LONG, State::STOPPED);
  BotPage& p = page(bot);
  ASSERT_EQ(p.ui.tabWidget->tabText(BotPage::kChartTab), "Chart");
  PriceChart* chart = p.price_chart();
  ASSERT_TRUE(chart);
  bot->run_start_bot();
  ASSERT_TRUE(advance_until([&] {
    auto g = bot->grid.get();
    return g && g->take_profit_order.get();
  }));
  chart->tick();
  ASSERT_TRUE(QThreadPool::globalInstance()->waitForDone(5000));
  QCoreApplication::processEvents();
  ASSERT_GT(chart->candles()->count(), 8) << "15-minute candles of the last two hours";

  const ChartLines& lines = chart->lines();
  ASSERT_GE(lines.levels.size(), 4u);
  EXPECT_EQ(lines.levels[0].style, LevelStyle::filled);
  EXPECT_EQ(lines.levels[1].style, LevelStyle::open);
  EXPECT_EQ(lines.levels[3].style, LevelStyle::planned);
  const auto drawn = chart->level_lines();
  EXPECT_EQ(drawn[0]->pen().style(), Qt::SolidLine);
  EXPECT_EQ(drawn[1]->pen().style(), Qt::DashLine);
  EXPECT_EQ(drawn[3]->pen().style(), Qt::DotLine);
  EXPECT_EQ(drawn[1]->at(0).y(), lines.levels[1].price);
  ASSERT_TRUE(chart->take_profit_line()->isVisible());
  EXPECT_EQ(chart->take_profit_line()->at(0).y(), bot->grid.get()->take_profit_order.get()->price);
  EXPECT_FALSE(chart->reload_line()->isVisible()) << "a grid with a fill is not rebuilt";
  ASSERT_EQ(chart->entry_marks()->count(), 1);
  EXPECT_EQ(chart->entry_marks()->at(0).y(), lines.levels[0].price);

  // The price moves: the price line and the last candle follow, nothing else is drawn again.
  const int redraws = chart->full_redraws();
  sim->set_prices("BTC/USDT", {{clock->now_ms(), 99.95}});
  adapter->tickers_refresh(true);
  chart->tick();
  EXPECT_EQ(chart->price_line()->at(0).y(), 99.95);
  EXPECT_EQ(chart->candles()->sets().back()->close(), 99.95);
  EXPECT_EQ(chart->full_redraws(), redraws);

  // The candles are cached for a minute, for every chart of the pair.
  const auto asked = [&] { return sim->request_counts().at("ohlcv"); };
  const int before = asked();
  PriceChart second(bot);
  second.tick();
  QThreadPool::globalInstance()->waitForDone(5000);
  EXPECT_EQ(asked(), before);
  EXPECT_EQ(second.candles()->count(), chart->candles()->count());
  clock->advance(std::chrono::seconds(CandleFeed::kFreshMs / 1000));
  second.tick();
  ASSERT_TRUE(QThreadPool::globalInstance()->waitForDone(5000));
  EXPECT_EQ(asked(), before + 1);
}

TEST_F(BotPageTest, FilterSlotsWriteTheRecordAtOnceAndKeepUnreadableTexts) {
  auto bot = add_bot(Strategies::LONG, State::STOPPED, [](BotSettingsModel& s) {
    s.filter2 = std::string("rsi|14|1h");          // not five fields
    s.filter4 = std::string("rsi|abc|1h|<|30.0");  // length not a number
  });
  BotPage& p = page(bot);
  EXPECT_EQ(p.filter_form(2)->ui.types->currentText(), "-");
  EXPECT_EQ(p.filter_form(4)->ui.types->currentText(), "-");
  EXPECT_FALSE(p.ui.btn_save->isEnabled());

  p.filter_form(1)->ui.types->setCurrentIndex(1);
  EXPECT_EQ(bot->settings()->filter1.get(), "rsi|14|15m|<|30.0");
  EXPECT_TRUE(p.ui.btn_save->isEnabled());
  p.filter_form(1)->ui.types->setCurrentIndex(0);
  EXPECT_EQ(bot->settings()->filter1.get(), std::nullopt);
  EXPECT_EQ(bot->settings()->filter2.get(), "rsi|14|1h");
  EXPECT_EQ(bot->settings()->filter4.get(), "rsi|abc|1h|<|30.0");

  p.filter_form(4)->ui.types->setCurrentIndex(2);
  EXPECT_EQ(bot->settings()->filter4.get(), "sma|10|15m|<|0.0");

  p.ui.radio_filters_active->click();
  EXPECT_TRUE(bot->settings()->filters_active.get());
}

// --- Live view ----------------------------------------------------------------------------------

TEST_F(BotPageTest, StoppedBotOpensOnTestTradeAndAWorkingOneOnLiveTrade) {
  const std::pair<State, int> cases[] = {{State::STOPPED, BotPage::kTestTab},
                                         {State::RUNNING, BotPage::kLiveTab},
                                         {State::STOPPING, BotPage::kLiveTab}};
  for (const auto& [state, tab] : cases) {
    BotPage& p = page(add_bot(Strategies::LONG, state));
    EXPECT_EQ(p.ui.tabWidget->currentIndex(), tab) << to_name(state);
    EXPECT_FALSE(p.ui.tabWidget->isHidden());
  }
}

TEST_F(BotPageTest, WaitingForFiltersShowsFiveRowsWithColouredSigns) {
  for (const Strategies strategy : {Strategies::LONG, Strategies::SHORT}) {
    auto bot = add_bot(strategy, State::RUNNING, [](BotSettingsModel& s) {
      s.filter1 = std::string("rsi|14|1h|<|30.0");
      s.filter2 = std::string("ema|10|15m|<|0.0");
    });
    bot->grid = grid_of_three();
    bot->wait_filters = true;
    bot->current_price = 100.0;
    bot->filter1_value = 25.0;
    bot->filter2_value = 99.0;
    BotPage& p = page(bot);
    QTableWidget* t = p.ui.filter_table;
    const bool is_long = strategy == Strategies::LONG;
    EXPECT_FALSE(p.ui.widget_filter_info->isHidden());
    EXPECT_TRUE(p.ui.widget_current_grid->isHidden());
    ASSERT_EQ(t->rowCount(), 5);
    const QStringList rsi{"RSI", "14", "1h", "25.0", "<", "30.0"};
    const QStringList ema{"EMA", "10", "15m", "99.0", is_long ? "<" : ">", "100.0"};
    for (int col = 0; col < 6; ++col) {
      EXPECT_EQ(text(t, 0, col), rsi[col]);
      EXPECT_EQ(text(t, 1, col), ema[col]);
      EXPECT_EQ(text(t, 2, col), "");
    }
    EXPECT_EQ(t->item(0, 4)->background().color(), BotPage::kMet);
    EXPECT_EQ(t->item(1, 4)->background().color(), is_long ? BotPage::kMet : BotPage::kNotMet);
    EXPECT_EQ(t->item(4, 4)->background().color(), QColor(Qt::transparent));
    EXPECT_EQ(p.ui.take_profit_price_text_label->text(), "Reload price");
    EXPECT_EQ(p.ui.take_profit_price_label->text(), "-");

    bot->filter1_value = 30.0;  // the tests are strict
    p.updater();
    EXPECT_EQ(text(t, 0, 3), "30.0");
    EXPECT_EQ(t->item(0, 4)->background().color(), BotPage::kNotMet);

    // The Filters tab says the same beside each slot.
    p.ui.tabWidget->setCurrentIndex(BotPage::kFiltersTab);
    p.updater();
    EXPECT_EQ(p.findChild<QLabel*>("filter_state_1")->text(), "Now 30.0: not met");
    EXPECT_EQ(p.findChild<QLabel*>("filter_state_2")->text(),
              is_long ? "Now 99.0: met" : "Now 99.0: not met");
    EXPECT_EQ(p.findChild<QLabel*>("filter_state_3")->text(), "");
  }
}

TEST_F(BotPageTest, LiveGridShowsOrdersAndIsRebuiltOnlyWhenTheGridChanged) {
  auto bot = add_bot(Strategies::LONG, State::RUNNING);
  auto grid = grid_of_three();
  Order tp;
  tp.id = "9";
  tp.status = OrderStatus::open;
  tp.side = OrderSide::sell;
  grid->take_profit_order = tp;
  grid->take_profit_price = 100.4;
  grid->take_profit_amount = 1.0;
  bot->grid = grid;
  bot->round_running = true;
  BotPage& p = page(bot);
  QTableWidget* t = p.ui.current_grid_table;
  EXPECT_FALSE(p.ui.widget_current_grid->isHidden());
  EXPECT_FALSE(grid->updated.get());  // drawn, and the flag cleared
  ASSERT_EQ(t->rowCount(), 3);
  EXPECT_EQ(t->horizontalHeaderItem(2)->text(), "Amount BTC");
  EXPECT_EQ(t->horizontalHeaderItem(7)->text(), "Order");
  // Prices and amounts at the market's precision (2 and 3 decimals), money at the stake's 4.
  const QStringList first{"99.90", "0.1%", "1.000", "99.9000", "20.0%", "100.40", "0.5000", "filled"};
  for (int col = 0; col < 8; ++col) EXPECT_EQ(text(t, 0, col), first[col]) << col;
  EXPECT_EQ(text(t, 1, 7), "open");
  EXPECT_EQ(text(t, 2, 7), "-");
  EXPECT_EQ(text(t, 2, 4), "59.6%");  // the running total over all three rows
  EXPECT_EQ(p.ui.take_profit_price_text_label->text(), "Profit price");
  EXPECT_EQ(p.ui.take_profit_price_label->text(), "100.40");
  EXPECT_EQ(p.ui.in_orders_base_currency_value->text(), "1.000");
  EXPECT_EQ(p.ui.in_orders_stake_currency_value->text(), "100.4000");
  EXPECT_EQ(p.ui.start_price_label->text(), "100.00");
  EXPECT_EQ(p.ui.balance_limit_value_label->text(), "500.0000");
  EXPECT_EQ(p.ui.current_price_label->text(), "100.00");
  EXPECT_EQ(p.ui.aviable_stake_currency_value->text(), "1000.0000");

  // A change the grid does not report is not drawn; a reported one is, once.
  grid->rows.pop_back();
  p.updater();
  EXPECT_EQ(t->rowCount(), 3);
  grid->updated = true;
  p.updater();
  EXPECT_EQ(t->rowCount(), 2);
  EXPECT_FALSE(grid->updated.get());

  bot->round_running = false;
  p.updater();
  EXPECT_EQ(p.ui.current_price_label->text(), "-");  // no round: no current price, though one is known

  // The bot stops and drops its grid.
  bot->grid = nullptr;
  bot->state = State::STOPPED;
  p.updater();
  EXPECT_EQ(t->rowCount(), 0);
  EXPECT_EQ(p.ui.start_price_label->text(), "-");
  EXPECT_EQ(p.ui.in_orders_base_currency_value->text(), "0.0");
  EXPECT_EQ(p.ui.in_orders_stake_currency_value->text(), "0.0");
  EXPECT_EQ(p.ui.balance_limit_value_label->text(), "-");
  EXPECT_EQ(p.ui.take_profit_price_text_label->text(), "");
  EXPECT_TRUE(p.ui.widget_current_grid->isHidden());
  EXPECT_EQ(p.ui.bot_info->text(), "Stopped ");
}

TEST_F(BotPageTest, PercentCellsShowADashWhenTheirDivisorIsZero) {
  auto bot = add_bot(Strategies::LONG, State::RUNNING);
  bot->grid = grid_of_three(0.0, 0.0);
  bot->round_running = true;
  BotPage& p = page(bot);
  EXPECT_EQ(text(p.ui.current_grid_table, 0, 1), "-");
  EXPECT_EQ(text(p.ui.current_grid_table, 0, 4), "-");
  EXPECT_EQ(text(p.ui.current_grid_table, 0, 0), "99.90");
}

TEST_F(BotPageTest, PreviewFollowsEditsAndStaysEmptyForAZeroBalanceOrPrice) {
  auto bot = add_bot();
  BotPage& p = page(bot);
  QTableWidget* t = p.ui.grid_table;
  EXPECT_DOUBLE_EQ(p.ui.dry_run_balance->value(), 1000.0);
  EXPECT_DOUBLE_EQ(p.ui.dry_run_price->value(), 100.0);
  EXPECT_EQ(p.ui.dr_balance_label->text(), "Balance USDT");
  EXPECT_EQ(p.ui.limit_label->text(), "Balance limit in USDT");
  const int rows = t->rowCount();
  ASSERT_GT(rows, 2);
  EXPECT_EQ(p.ui.limit_value->text(), "1000.0000");
  EXPECT_EQ(text(t, 0, 0), "99.90");  // first step 0.1 % below 100
  EXPECT_TRUE(p.ui.coverage_value->text().endsWith('%'));
  const QString coverage = p.ui.coverage_value->text();

  p.ui.order_size_doubleSpinBox->setValue(10.0);  // unsaved: the preview follows it
  EXPECT_LT(t->rowCount(), rows);
  EXPECT_EQ(stored_setting(bot->id, "order_size"), "3.4");

  for (QDoubleSpinBox* input : {p.ui.dry_run_balance, p.ui.dry_run_price}) {
    const QString summary = p.ui.coverage_value->text();
    const double keep = input->value();
    input->setValue(0.0);
    EXPECT_EQ(t->rowCount(), 0);
    EXPECT_EQ(p.ui.coverage_value->text(), summary);
    input->setValue(keep);
    EXPECT_GT(t->rowCount(), 0);
  }
  (void)coverage;
}

TEST_F(BotPageTest, PreviewIsFilledOnceTheAdapterIsFoundInTheBackground) {
  auto bot = add_bot(Strategies::LONG, State::STOPPED, {}, false);
  BotPage& p = page(bot);
  EXPECT_EQ(p.ui.dry_run_balance->value(), 0.0);
  EXPECT_EQ(p.ui.grid_table->rowCount(), 0);
  // the page's init thread finds the adapter once it has had its turn
  ASSERT_TRUE(advance_until([&] { return bot->exchange.get() != nullptr; }));
  p.updater();
  EXPECT_DOUBLE_EQ(p.ui.dry_run_balance->value(), 1000.0);
  EXPECT_DOUBLE_EQ(p.ui.dry_run_price->value(), 100.0);
  EXPECT_GT(p.ui.grid_table->rowCount(), 2);
}

TEST_F(BotPageTest, LogViewShowsTheLogFromItsThirdLineOnAndAppendsOnlyNewLines) {
  auto bot = add_bot();
  BotPage& p = page(bot);
  p.ui.tabWidget->setCurrentIndex(BotPage::kLogsTab);
  bot->log_info("first");
  bot->log_info("second");
  p.updater();
  EXPECT_EQ(p.ui.logs_text->toPlainText(), "");
  bot->log_info("third");
  bot->log_info("Start at: 1700000000000");
  p.updater();
  // Each line carries the local time it was logged at, to the second.
  const QString at = QString::fromStdString(local_date_time(clock->now_ms())) + "  ";
  const QString started = at + QString::fromStdString("Start at: " + local_date_time(1'700'000'000'000));
  EXPECT_EQ(p.ui.logs_text->toPlainText(), at + "first\n" + at + "second\n" + at + "third\n" + started);
  p.updater();
  bot->log_info("fourth");
  p.ui.tabWidget->setCurrentIndex(BotPage::kTestTab);
  bot->log_info("fifth");
  p.updater();
  p.ui.tabWidget->setCurrentIndex(BotPage::kLogsTab);
  p.updater();
  EXPECT_EQ(p.ui.logs_text->toPlainText(), at + "first\n" + at + "second\n" + at + "third\n" + started +
                                               "\n" + at + "fourth\n" + at + "fifth");
}

TEST_F(BotPageTest, RoundsTabListsTheBotsRoundsFromTheStore) {
  auto bot = add_bot(Strategies::SHORT);
  RoundModel r;
  r.bot_id = bot->id.get();
  r.start_at_ms = clock->now_ms();
  RoundModel::insert(settings->store(), r);
  BotPage& p = page(bot);
  int index = -1;
  for (int i = 0; i < p.ui.tabWidget->count(); ++i) {
    if (p.ui.tabWidget->tabText(i) == "Rounds") index = i;
  }
  ASSERT_GE(index, 0);
  p.show();
  p.ui.tabWidget->setCurrentIndex(index);
  auto* tab = p.findChild<RoundsTab*>("rounds_tab");
  ASSERT_NE(tab, nullptr);
  EXPECT_EQ(tab->rounds()->rowCount(), 1);
  EXPECT_EQ(tab->rounds()->headerData(RoundsModel::kProfit, Qt::Horizontal).toString(), "Profit BTC");
}

}  // namespace
}  // namespace zenvor::app
