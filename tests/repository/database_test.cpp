#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "exceptions/exceptions.hpp"
#include "repository/records.hpp"
#include "repository/sqlite_db.hpp"
#include "repository/store.hpp"
#include "store_files.hpp"
#include "temp_store.hpp"

namespace zenvor {
namespace {

using testing::TempDir;

// "name TYPE [NOT NULL]" of every column of every table, in file order.
std::map<std::string, std::vector<std::string>> layout_of(const std::filesystem::path& file) {
  db::Connection c(file.string());
  std::map<std::string, std::vector<std::string>> out;
  for (const auto& t : c.query("SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name")) {
    const std::string table = std::get<std::string>(t.at(0));
    for (const auto& col :
         c.query("SELECT name, type, \"notnull\", dflt_value FROM pragma_table_info(?)", {table})) {
      std::string text = std::get<std::string>(col[0]) + " " + std::get<std::string>(col[1]);
      if (std::get<std::int64_t>(col[2]) != 0) text += " NOT NULL";
      if (!std::holds_alternative<std::monostate>(col[3])) text += " DEFAULT";
      out[table].push_back(text);
    }
  }
  return out;
}

std::string file_bytes(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class StoreOpening : public ::testing::Test {
 protected:
  ~StoreOpening() override {
    if (db) close_db(*db);
  }
  std::shared_ptr<Store> db;
  TempDir dir;
  std::filesystem::path file = dir.path() / "trade.db";
};

TEST_F(StoreOpening, BadAddressesAreRefusedWithTheirMessages) {
  struct Case {
    const char* url;
    const char* message;
  };
  const Case cases[] = {
      {"sqlite:///", "Bad db-url sqlite:///. For in-memory database, please use `sqlite://`."},
      {"postgresql://user@host/trade",
       "Given value for db_url: 'postgresql://user@host/trade' is no valid database URL!"},
      {"trade.db", "Given value for db_url: 'trade.db' is no valid database URL!"},
      {"", "Given value for db_url: '' is no valid database URL!"},
  };
  for (const auto& c : cases) {
    try {
      db = init_db(c.url);
      ADD_FAILURE() << c.url << " was accepted";
    } catch (const OperationalException& e) {
      EXPECT_EQ(std::string(e.what()), c.message);
    }
  }
}

TEST_F(StoreOpening, InMemoryStoreStartsEmptyAndWorks) {
  db = init_db("sqlite://");
  EXPECT_TRUE(BotModel::get_all(*db).empty());
  SettingsModel::save(*db, "version", "2.5.4");
  ASSERT_EQ(SettingsModel::get_settings(*db).size(), 1u);
}

TEST_F(StoreOpening, NewFileGetsTheFullLayout) {
  db = init_db("sqlite:///" + file.string());
  const auto layout = layout_of(file);
  const std::vector<std::string> bot_settings{"id INTEGER NOT NULL",
                                              "bot_id INTEGER",
                                              "open_orders INTEGER NOT NULL",
                                              "first_step FLOAT NOT NULL",
                                              "order_step FLOAT NOT NULL",
                                              "step_plus FLOAT NOT NULL",
                                              "martingale FLOAT NOT NULL",
                                              "profit FLOAT NOT NULL",
                                              "reload FLOAT NOT NULL",
                                              "order_size FLOAT NOT NULL",
                                              "interval FLOAT NOT NULL",
                                              "limit_in_percent INTEGER NOT NULL",
                                              "balance_limit_p FLOAT NOT NULL",
                                              "balance_limit_n FLOAT NOT NULL",
                                              "filter1 VARCHAR(255)",
                                              "filter2 VARCHAR(255)",
                                              "filter3 VARCHAR(255)",
                                              "filter4 VARCHAR(255)",
                                              "filter5 VARCHAR(255)",
                                              "filters_active INTEGER",
                                              "stop_loss REAL",
                                              "trailing_stop_loss INTEGER",
                                              "stop_loss_then VARCHAR(8)",
                                              "trailing_profit REAL",
                                              "cooldown REAL",
                                              "max_rounds INTEGER",
                                              "round_timeout REAL",
                                              "start_price_min REAL",
                                              "start_price_max REAL"};
  EXPECT_EQ(layout.at("bot_settings"), bot_settings);
  EXPECT_EQ(layout.at("grids").back(), "booked_rounds INTEGER");
  EXPECT_EQ(layout.at("bots").at(6), "state VARCHAR(13)");
  EXPECT_EQ(layout.at("exchanges").back(), "key_version INTEGER");
  // bots, bot_settings, grids, rows, orders, exchanges, settings and the books: bot_orders, bot_rounds
  EXPECT_EQ(layout.size(), 9u);
  EXPECT_EQ(layout.at("bot_orders").at(3), "role VARCHAR NOT NULL");
  EXPECT_EQ(layout.at("bot_rounds").back(), "end_price REAL NOT NULL DEFAULT");

  // An old file that was migrated ends up with the same layout as a new one.
  TempDir other;
  testing::make_old_store_file(other.path() / "trade.db");
  db = init_db("sqlite:///" + (other.path() / "trade.db").string());
  EXPECT_EQ(layout_of(other.path() / "trade.db"), layout);
}

TEST_F(StoreOpening, OldFileGainsExactlyTheMigratedColumnsAndKeepsItsRows) {
  testing::make_old_store_file(file);
  auto before = layout_of(file);
  db = init_db("sqlite:///" + file.string());

  auto expected = before;
  for (const char* f : {"filter1", "filter2", "filter3", "filter4", "filter5"})
    expected["bot_settings"].push_back(std::string(f) + " VARCHAR(255)");
  expected["bot_settings"].push_back("filters_active INTEGER");
  expected["grids"].push_back("initial_balance_limit REAL");
  expected["exchanges"].push_back("key_version INTEGER");
  for (const char* c : {"stop_loss REAL", "trailing_stop_loss INTEGER", "stop_loss_then VARCHAR(8)",
                        "trailing_profit REAL", "cooldown REAL", "max_rounds INTEGER", "round_timeout REAL",
                        "start_price_min REAL", "start_price_max REAL"})
    expected["bot_settings"].push_back(c);
  for (const char* c : {"best_price REAL", "trailing_profit_price REAL", "position_at INTEGER",
                        "cooldown_until INTEGER", "booked_rounds INTEGER"})
    expected["grids"].push_back(c);
  const auto after = layout_of(file);
  expected["bot_orders"] = after.at("bot_orders");  // the books are added beside the old tables
  expected["bot_rounds"] = after.at("bot_rounds");
  EXPECT_EQ(after, expected);

  auto bot = BotModel::get(*db, 7);
  ASSERT_TRUE(bot);
  EXPECT_EQ(bot->exchange_name, "binance");
  EXPECT_EQ(bot->strategy, Strategies::LONG);
  EXPECT_EQ(bot->state.get(), State::RUNNING);
  EXPECT_EQ(bot->profit.get(), 12.5);
  auto settings = bot->settings();
  ASSERT_TRUE(settings);
  EXPECT_EQ(settings->open_orders.get(), 4);
  EXPECT_EQ(settings->balance_limit_n.get(), 250.0);
  EXPECT_FALSE(settings->has_filters());
  EXPECT_FALSE(settings->filters_active.get());
  for (const auto& f : settings->filters()) EXPECT_FALSE(f.has_value());
  // The risk controls of an old bot are off.
  EXPECT_EQ(settings->stop_loss.get(), 0.0);
  EXPECT_EQ(settings->stop_loss_then.get(), "stop");
  EXPECT_EQ(settings->max_rounds.get(), 0);
  auto grid = GridModel::get_or_create(*db, *settings);
  EXPECT_EQ(grid->id.get(), 5);
  EXPECT_EQ(grid->initial_balance_limit.get(), 0.0);
  EXPECT_EQ(grid->take_profit_order_id.get(), "tp-1");

  // Reading wrote nothing back: the migrated columns still hold null.
  db->close();
  db::Connection c(file.string());
  const auto raw = c.query("SELECT filters_active, filter1, stop_loss, stop_loss_then FROM bot_settings");
  for (int i = 0; i < 4; ++i) EXPECT_TRUE(std::holds_alternative<std::monostate>(raw.at(0).at(i))) << i;
  EXPECT_TRUE(
      std::holds_alternative<std::monostate>(c.query("SELECT initial_balance_limit FROM grids").at(0).at(0)));
}

TEST_F(StoreOpening, FileWithTheFullLayoutOpensUnchanged) {
  db = init_db("sqlite:///" + file.string());
  BotModel::updated(*db, 1, 1);  // a write, so that the file has content
  db->close();
  const std::string before = file_bytes(file);
  db = init_db("sqlite:///" + file.string());
  EXPECT_TRUE(BotModel::get_all(*db).empty());
  db->close();
  EXPECT_EQ(file_bytes(file), before);
}

TEST_F(StoreOpening, FileThatIsNotADatabaseIsRefusedAndLeftAlone) {
  for (const std::string& contents :
       {std::string("hello"), "exchange,pair\nbinance,BTC/USDT\n" + std::string(600, 'x')}) {
    std::ofstream(file, std::ios::binary | std::ios::trunc) << contents;
    try {
      db = init_db("sqlite:///" + file.string());
      ADD_FAILURE() << "accepted " << contents.size() << " bytes";
    } catch (const OperationalException& e) {
      EXPECT_EQ(std::string(e.what()),
                "Cannot open the database file '" + file.string() + "': file is not a database");
    }
    EXPECT_EQ(file_bytes(file), contents);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);  // no journal left
    EXPECT_FALSE(db);                                                                  // nothing was opened
  }
}

TEST_F(StoreOpening, PathThatCannotBeOpenedNamesTheFile) {
  const auto missing = dir.path() / "no-such-folder" / "trade.db";
  try {
    db = init_db("sqlite:///" + missing.string());
    FAIL() << "accepted";
  } catch (const OperationalException& e) {
    EXPECT_NE(std::string(e.what()).find("'" + missing.string() + "'"), std::string::npos) << e.what();
  }
}

}  // namespace
}  // namespace zenvor
