// Start-up and the main window over a store in a temporary working directory.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <sqlite3.h>

#include <QCheckBox>
#include <QPointer>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>

#include "app/bot_button/bot_button.hpp"
#include "app/bot_page/rounds_tab.hpp"
#include "app/main/startup.hpp"
#include "app/main_window/left_menu_button.hpp"
#include "app/replay/replay_window.hpp"
#include "common/clock.hpp"
#include "common/logging.hpp"
#include "core/bot.hpp"
#include "core/bots.hpp"
#include "exceptions/exceptions.hpp"
#include "exchange/paper/paper_exchange.hpp"
#include "repository/records.hpp"
#include "repository/store.hpp"
#include "settings/settings.hpp"
#include "store_files.hpp"

namespace zenvor::app {
namespace {

constexpr int kFastKdf = 10;

class StartupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    logging::set_log_dir(path());
    logging::set_stdout_mirror(false);
  }
  void TearDown() override { logging::reset(); }

  std::filesystem::path path() const { return dir.path().toStdString(); }

  std::map<std::string, std::string> stored_settings(Store& store) {
    std::map<std::string, std::string> out;
    for (const auto& row : SettingsModel::get_settings(store)) out[row->name] = row->value;
    return out;
  }

  // The tables of trade.db, read through a second connection.
  std::set<std::string> table_names() {
    sqlite3* db = nullptr;
    EXPECT_EQ(sqlite3_open((path() / "trade.db").c_str(), &db), SQLITE_OK);
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(db, "SELECT name FROM sqlite_master WHERE type = 'table'", -1, &stmt, nullptr);
    std::set<std::string> names;
    while (sqlite3_step(stmt) == SQLITE_ROW) {
      names.insert(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)));
    }
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return names;
  }

  QTemporaryDir dir;
};

TEST_F(StartupTest, EmptyWorkingDirectoryGetsTheStoreExchangesAndDefaultSettings) {
  Main start(path(), kFastKdf);
  EXPECT_EQ(Main::db_url(path()), "sqlite:///" + (path() / "trade.db").string());
  EXPECT_TRUE(std::filesystem::exists(path() / "trade.db"));
  EXPECT_EQ(table_names(), (std::set<std::string>{"bot_orders", "bot_rounds", "bot_settings", "bots",
                                                  "exchanges", "grids", "orders", "rows", "settings"}));

  std::set<std::string> names;
  for (const auto& row : ExchangeModel::get_keys(start.settings()->store())) names.insert(row->name);
  EXPECT_EQ(names, (std::set<std::string>{"binance", "bybit", "gate", "huobi", "kucoin", "okx"}));

  MainWindow& window = start.main_window();
  EXPECT_TRUE(window.isVisible());
  EXPECT_EQ(window.ui.app_pages->currentWidget(), window.ui.home);
  EXPECT_TRUE(window.buttons().empty());
  EXPECT_TRUE(stored_settings(start.settings()->store()).empty());

  QTest::mousePress(window.btn_settings, Qt::LeftButton);
  EXPECT_EQ(window.btn_settings->objectName(), "custom_btn_bottom_2");
  EXPECT_EQ(window.ui.app_pages->currentWidget(), window.ui.page_settings);
  EXPECT_EQ(window.ui.last_profit_time_spinBox->value(), 100);
  EXPECT_TRUE(window.ui.full_log_checkBox->isChecked());
  // No service address: the report is shown off and cannot be switched on, with the reason.
  EXPECT_FALSE(window.ui.send_profit_checkBox->isChecked());
  EXPECT_FALSE(window.ui.send_profit_checkBox->isEnabled());
  EXPECT_EQ(window.ui.send_profit_checkBox->toolTip(), MainWindow::kNoService);
  const auto stored = stored_settings(start.settings()->store());
  EXPECT_EQ(stored.count("time_last_profit"), 1u);
  EXPECT_EQ(stored.count("full_log"), 1u);
  EXPECT_EQ(stored.count("send_profit"), 1u);
}

TEST_F(StartupTest, SettingsPageStoresEachChangeAtOnce) {
  Main start(path(), kFastKdf);
  MainWindow& window = start.main_window();
  start.settings()->set("service_url", "https://reports.example");
  start.settings()->set_time_last_profit(30);
  start.settings()->set_full_log(false);
  window.set_clock_report([] { return std::string("Time updated to: 2026-12-23 20:46 from ntp1.fau.de\n"); });
  window.btn_settings_clicked();
  EXPECT_EQ(window.ui.clock_status_label->text(),
            "System clock: Time updated to: 2026-12-23 20:46 from ntp1.fau.de");
  EXPECT_TRUE(window.ui.send_profit_checkBox->isChecked());
  EXPECT_EQ(window.ui.last_profit_time_spinBox->value(), 30);
  EXPECT_FALSE(window.ui.full_log_checkBox->isChecked());
  EXPECT_EQ(stored_settings(start.settings()->store())["time_last_profit"], "30");

  // Values outside 1 to 10000 cannot be entered.
  window.ui.last_profit_time_spinBox->setValue(20000);
  EXPECT_EQ(window.ui.last_profit_time_spinBox->value(), 10000);
  window.ui.last_profit_time_spinBox->setValue(0);
  EXPECT_EQ(window.ui.last_profit_time_spinBox->value(), 1);
  window.ui.last_profit_time_spinBox->setValue(250);
  window.ui.full_log_checkBox->click();
  window.ui.send_profit_checkBox->click();

  Settings reread(start.settings()->store().shared_from_this(), path(), kFastKdf);
  EXPECT_EQ(reread.time_last_profit(), 250);
  EXPECT_TRUE(reread.full_log());
  EXPECT_FALSE(reread.send_profit());
}

TEST_F(StartupTest, ApiKeysPageShowsEachExchangeOnceHoweverOftenOpened) {
  Main start(path(), kFastKdf);
  // A Paper exchange that asks no real exchange for prices.
  PaperConfig paper;
  paper.db_path = path() / PaperExchange::kFileName;
  paper.mirror.clear();
  auto clock = std::make_shared<SystemClock>();
  auto bots = std::make_shared<Bots>(
      start.settings(), ExchangeEnv{clock, nullptr, std::make_shared<PaperExchange>(paper, clock)});
  MainWindow& window = start.main_window(bots);
  window.btn_api_keys_clicked();
  window.btn_api_keys_clicked();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(window.ui.app_pages->currentWidget(), window.ui.page_api_keys);
  // The six key panels, then the Paper panel.
  EXPECT_EQ(window.ui.exchanges_layout->count(), 7);
  EXPECT_EQ(window.ui.echanges_frame->findChildren<QWidget*>(Qt::FindDirectChildrenOnly).size(), 7);
  EXPECT_EQ(window.ui.exchanges_layout->itemAt(6)->widget()->objectName(), "PaperPanel");
}

TEST_F(StartupTest, SideMenuButtonsCarryTheirIconsAndTooltips) {
  Main start(path(), kFastKdf);
  MainWindow& window = start.main_window();
  struct Case {
    LeftMenuButton* button;
    const char* name;
    const char* icon;
    const char* tip;
    QLayout* layout;
  };
  const Case cases[] = {
      {window.btn_add_bot, "btn_add_bot", "images/icons_svg/icon_plus.svg", "Add new bot",
       window.ui.top_menus_layout},
      {window.btn_api_keys, "btn_api_keys", "images/icons_svg/api.svg", "Api keys of exchanges",
       window.ui.bottom_menus_layout},
      {window.btn_settings, "custom_btn_bottom_2", "images/icons_svg/icon_settings.svg", "Open settings",
       window.ui.bottom_menus_layout},
      {window.btn_open_replay, "btn_open_replay", "images/icons_svg/icon_replay.svg",
       "Open replay (read-only)", window.ui.bottom_menus_layout},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.button->objectName(), c.name);
    EXPECT_EQ(c.button->icon_path(), QDir::current().absoluteFilePath(c.icon));
    EXPECT_EQ(c.button->tooltip()->text(), c.tip);
    EXPECT_GE(c.layout->indexOf(c.button), 0) << c.name;
  }
  EXPECT_LT(window.ui.bottom_menus_layout->indexOf(window.btn_api_keys),
            window.ui.bottom_menus_layout->indexOf(window.btn_settings));
}

TEST_F(StartupTest, OpenReplayShowsAnotherStoreReadOnlyBesideTheProgramsOwn) {
  Main start(path(), kFastKdf);
  MainWindow& window = start.main_window();
  QTemporaryDir other;
  const auto file = std::filesystem::path(other.path().toStdString()) / "trade.db";
  testing::make_old_store_file(file);
  const auto size = std::filesystem::file_size(file);

  window.set_replay_chooser([](QWidget*) { return QString(); });
  window.open_replay();  // cancelled
  EXPECT_EQ(window.replay_window(), nullptr);

  window.set_replay_chooser([&](QWidget*) { return QString::fromStdString(file.string()); });
  QTest::mouseClick(window.btn_open_replay, Qt::LeftButton);
  auto* replay = qobject_cast<ReplayWindow*>(window.replay_window());
  ASSERT_NE(replay, nullptr);
  EXPECT_TRUE(replay->isVisible());
  EXPECT_EQ(replay->message(), "This store was written before rounds were kept: it holds no history.");
  ASSERT_EQ(replay->bot_list()->count(), 1);
  EXPECT_TRUE(replay->bot_list()->item(0)->text().startsWith("#7  BTC/USDT  LONG  binance"));
  ASSERT_NE(replay->rounds_tab(), nullptr);
  EXPECT_EQ(replay->rounds_tab()->rounds()->rowCount(), 0);
  // The program's own store is still the one open, and the other file was not touched.
  EXPECT_TRUE(BotModel::get_all(start.settings()->store()).empty());
  EXPECT_EQ(std::filesystem::file_size(file), size);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(file.parent_path()), {}), 1);
  replay->close();
}

// A working directory with stored bots (all stored STOPPED, so that no worker starts; the states a
// test needs are set on the live bots).
class BotListTest : public StartupTest {
 protected:
  std::shared_ptr<Store> db;  // the stored bots' store, opened by each test before the program starts

  std::int64_t store_bot(const std::string& base, std::int64_t last_activity) {
    auto bot = std::make_shared<BotModel>();
    bot->exchange_name = "binance";
    bot->base_currency = base;
    bot->stake_currency = "USDT";
    bot->strategy = Strategies::LONG;
    bot->last_activity = last_activity;
    Record::add(*db, bot);
    Record::commit(*db);
    auto settings = std::make_shared<BotSettingsModel>();
    settings->bot_id = bot->id.get();
    Record::add(*db, settings);
    Record::commit(*db);
    GridModel::get_or_create(*db, *settings);
    return bot->id.get();
  }

  std::vector<std::string> list_names(MainWindow& window) {
    std::vector<std::string> out;
    for (int i = 0; i < window.ui.trades_list_layout->count(); ++i) {
      out.push_back(window.ui.trades_list_layout->itemAt(i)->widget()->objectName().toStdString());
    }
    return out;
  }

  std::shared_ptr<Bot> live(MainWindow& window, const std::string& base) {
    for (const auto& bot : window.bots()->bots()) {
      if (bot->base_currency == base) return bot;
    }
    return nullptr;
  }

  BotButton* entry(MainWindow& window, std::int64_t bot_id) {
    for (BotButton* b : window.buttons()) {
      if (b->bot()->id.get() == bot_id) return b;
    }
    return nullptr;
  }

  // Rows a bot has in each of the tables it is deleted from, counted through a second connection.
  std::vector<int> stored_rows(std::int64_t bot_id) {
    sqlite3* db = nullptr;
    EXPECT_EQ(sqlite3_open((path() / "trade.db").c_str(), &db), SQLITE_OK);
    std::vector<int> counts;
    for (const char* sql :
         {"SELECT COUNT(*) FROM bots WHERE id = ?", "SELECT COUNT(*) FROM bot_settings WHERE bot_id = ?",
          "SELECT COUNT(*) FROM grids WHERE bot_id = ?", "SELECT COUNT(*) FROM orders WHERE bot_id = ?"}) {
      sqlite3_stmt* stmt = nullptr;
      sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr);
      sqlite3_bind_int64(stmt, 1, bot_id);
      counts.push_back(sqlite3_step(stmt) == SQLITE_ROW ? sqlite3_column_int(stmt, 0) : -1);
      sqlite3_finalize(stmt);
    }
    sqlite3_close(db);
    return counts;
  }

  void store_order(std::int64_t bot_id) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open((path() / "trade.db").c_str(), &db), SQLITE_OK);
    const std::string sql =
        "INSERT INTO orders (id, bot_id, symbol, type, price, amount, cost, side, timestamp, status) "
        "VALUES (1, " +
        std::to_string(bot_id) + ", 'BTC/USDT', 'limit', 1, 1, 1, 'buy', 0, 'open')";
    ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
  }
};

// The list keeps the order the bots were created in, whatever they do or whenever they were touched.
TEST_F(BotListTest, ListKeepsTheCreationOrderWhenBotsStartAndStop) {
  db = init_db(Main::db_url(path()));
  store_bot("FIRST", 100);
  store_bot("SECOND", 300);
  store_bot("THIRD", 200);
  Main start(path(), kFastKdf);
  MainWindow& window = start.main_window();
  const std::vector<std::string> created{"FIRST_USDT_LONG_BINANCE", "SECOND_USDT_LONG_BINANCE",
                                         "THIRD_USDT_LONG_BINANCE"};
  EXPECT_EQ(list_names(window), created);
  live(window, "THIRD")->state = State::RUNNING;
  live(window, "FIRST")->last_activity = 999;
  window.reload_bots_menu();
  EXPECT_EQ(list_names(window), created);
  live(window, "SECOND")->state = State::STOPPING;
  window.reload_bots_menu();
  EXPECT_EQ(list_names(window), created);
}

// Quitting while bots work asks first; the window's place is kept for the next start.
TEST_F(BotListTest, QuitWhileBotsWorkAsksAndTheWindowPlaceIsKept) {
  db = init_db(Main::db_url(path()));
  store_bot("ONE", 1);
  store_bot("TWO", 2);
  {
    Main start(path(), kFastKdf);
    MainWindow& window = start.main_window();
    std::vector<QString> asked;
    bool agree = false;
    window.set_confirm([&](QWidget*, const QString& title, const QString& text) {
      asked.push_back(title + ": " + text);
      return agree;
    });
    window.close();
    EXPECT_TRUE(asked.empty()) << "no bot works: nothing to ask";
    window.show();
    live(window, "ONE")->state = State::RUNNING;
    live(window, "TWO")->state = State::STOPPING;
    window.setGeometry(QRect(50, 40, 1000, 600));
    window.close();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0],
              "Quit: 2 bots are working. While the program is closed they do nothing; the orders stay on the "
              "exchange and the rounds resume at the next start.");
    EXPECT_TRUE(window.isVisible()) << "the user said no";
    agree = true;
    window.close();
    EXPECT_FALSE(window.isVisible());
    live(window, "ONE")->state = State::STOPPED;
    live(window, "TWO")->state = State::STOPPED;
  }
  Main again(path(), kFastKdf);
  EXPECT_EQ(again.main_window().geometry(), QRect(50, 40, 1000, 600));
}

TEST_F(BotListTest, AddBotListsAndSelectsANewBotOnceOnly) {
  Main start(path(), kFastKdf);
  MainWindow& window = start.main_window();
  db = start.settings()->store().shared_from_this();  // a bot the running program stores
  const std::int64_t id = store_bot("ETH", 10);
  window.add_bot(id);
  ASSERT_EQ(window.buttons().size(), 1u);
  BotButton* added = window.buttons().front();
  EXPECT_TRUE(added->is_active());
  EXPECT_EQ(window.ui.app_pages->currentWidget(), window.ui.trade_page_widget);
  BotPageBase* page = window.bot_page();

  // A second add changes nothing, not even the selection or the page.
  added->set_active(false);
  window.add_bot(id);
  EXPECT_EQ(window.buttons().size(), 1u);
  EXPECT_FALSE(added->is_active());
  EXPECT_EQ(window.bot_page(), page);

  window.add_bot(9999);  // not stored: nothing to list
  EXPECT_EQ(window.buttons().size(), 1u);
}

TEST_F(BotListTest, OpeningASecondBotReplacesTheFirstPage) {
  db = init_db(Main::db_url(path()));
  const std::int64_t first = store_bot("AAA", 2);
  const std::int64_t second = store_bot("BBB", 1);
  Main start(path(), kFastKdf);
  MainWindow& window = start.main_window();
  QTest::mousePress(entry(window, first), Qt::LeftButton);
  BotPageBase* first_page = window.bot_page();
  ASSERT_NE(first_page, nullptr);
  QPointer<BotPageBase> first_alive(first_page);

  QTest::mousePress(entry(window, second), Qt::LeftButton);
  EXPECT_NE(window.bot_page(), first_page);
  EXPECT_EQ(window.ui.trade_page_layout->count(), 1);
  EXPECT_TRUE(entry(window, second)->is_active());
  EXPECT_FALSE(entry(window, first)->is_active());
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(first_alive.isNull());
  EXPECT_EQ(window.ui.trade_page_widget->findChildren<BotPageBase*>().size(), 1);

  // A new bot's page replaces it too and deselects every entry.
  window.btn_add_bot_clicked();
  EXPECT_EQ(window.ui.trade_page_layout->count(), 1);
  EXPECT_FALSE(entry(window, second)->is_active());
}

TEST_F(BotListTest, DeleteBotLeavesNoRowAndShowsTheHomePage) {
  db = init_db(Main::db_url(path()));
  const std::int64_t keep = store_bot("KEEP", 2);
  const std::int64_t gone = store_bot("GONE", 1);
  store_order(gone);
  ASSERT_EQ(stored_rows(gone), (std::vector<int>{1, 1, 1, 1}));
  Main start(path(), kFastKdf);
  MainWindow& window = start.main_window();
  window.select_bot(entry(window, gone));
  BotPageBase* page = window.bot_page();
  emit page->delete_(static_cast<int>(gone));

  EXPECT_EQ(stored_rows(gone), (std::vector<int>{0, 0, 0, 0}));
  EXPECT_EQ(stored_rows(keep), (std::vector<int>{1, 1, 1, 0}));
  EXPECT_EQ(window.ui.app_pages->currentWidget(), window.ui.home);
  EXPECT_EQ(entry(window, gone), nullptr);
  EXPECT_EQ(window.buttons().size(), 1u);
  EXPECT_EQ(window.ui.trades_list_layout->count(), 1);
  EXPECT_EQ(window.bots()->get_bot(gone), nullptr);
}

}  // namespace
}  // namespace zenvor::app

namespace zenvor::app {
namespace {

std::string file_bytes(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST_F(StartupTest, ASecondWindowOnTheSameFolderIsRefusedUntilTheFirstEnds) {
  {
    Main first(path(), kFastKdf);
    try {
      Main second(path(), kFastKdf);
      ADD_FAILURE() << "two windows on one folder";
    } catch (const OperationalException& e) {
      EXPECT_EQ(std::string(e.what()),
                "The folder " + path().string() + " is in use by another running window");
    }
  }
  EXPECT_NO_THROW(Main again(path(), kFastKdf));
}

TEST_F(StartupTest, UnusableStoreFilesAreReportedByNameAndLeftAsTheyWere) {
  struct Case {
    const char* what;
    std::string bytes;
  };
  std::string random(5000, '\0');
  for (std::size_t i = 0; i < random.size(); ++i) random[i] = static_cast<char>((i * 7919 + 13) % 251);
  const Case cases[] = {{"random bytes", random}, {"a truncated database", "SQLite format 3"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto file = path() / "trade.db";
    std::ofstream(file, std::ios::binary | std::ios::trunc) << c.bytes;
    try {
      Main start(path(), kFastKdf);
      ADD_FAILURE() << "opened";
    } catch (const OperationalException& e) {
      EXPECT_NE(std::string(e.what()).find(file.string()), std::string::npos) << e.what();
    }
    EXPECT_EQ(file_bytes(file), c.bytes);
    EXPECT_FALSE(std::filesystem::exists(path() / "zenvor.secret"));
    // The program's start reports the same reason on stderr instead of ending in an abort.
    std::ostringstream err;
    EXPECT_EQ(start_or_report(path(), err, kFastKdf), nullptr);
    EXPECT_EQ(err.str().rfind("zenvor: ", 0), 0u) << err.str();
    EXPECT_NE(err.str().find(file.string()), std::string::npos) << err.str();
  }
}

}  // namespace
}  // namespace zenvor::app
