#include <sys/stat.h>

#include <fstream>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "repository/sqlite_db.hpp"
#include "store_files.hpp"
#include "temp_store.hpp"
#include "zenvorctl/tool_run.hpp"

namespace zenvor {
namespace {

using testing::quoted;
using testing::ToolRun;

ToolRun zenvorctl(const testing::TempDir& dir, const std::string& args) {
  return testing::run_zenvorctl(dir, args);
}

TEST(BotsCommand, OldFileIsMigratedAndListedWithSettings) {
  testing::TempDir dir;
  const auto file = dir.path() / "trade.db";
  testing::make_old_store_file(file);

  const ToolRun run = zenvorctl(dir, "bots --db " + quoted(file) + " --json");
  ASSERT_EQ(run.status, 0) << run.err;
  const auto out = nlohmann::json::parse(run.out);
  ASSERT_EQ(out["bots"].size(), 1u);
  const auto& bot = out["bots"][0];
  EXPECT_EQ(bot["id"], 7);
  EXPECT_EQ(bot["exchange_name"], "binance");
  EXPECT_EQ(bot["base_currency"], "BTC");
  EXPECT_EQ(bot["stake_currency"], "USDT");
  EXPECT_EQ(bot["strategy"], "LONG");
  EXPECT_EQ(bot["state"], "RUNNING");
  EXPECT_EQ(bot["profit"], 12.5);
  EXPECT_EQ(bot["last_activity"], 1690000000);
  EXPECT_EQ(bot["settings"]["balance_limit_n"], 250.0);
  EXPECT_EQ(bot["settings"]["limit_in_percent"], 0);
  EXPECT_TRUE(bot["settings"]["filter1"].is_null());
  EXPECT_EQ(bot["settings"]["filters_active"], 0);
  EXPECT_EQ(bot["settings"]["stop_loss"], 0.0);  // the risk controls of an old bot are off
  EXPECT_EQ(bot["settings"]["stop_loss_then"], "stop");
  EXPECT_EQ(bot["settings"].size(), 29u);  // every column of bot_settings

  // Migrated in memory only: the listing never writes the file.
  db::Connection c(file.string());
  EXPECT_EQ(
      c.query("SELECT count(*) FROM pragma_table_info('bot_settings') WHERE name LIKE 'filter%'").at(0).at(0),
      DbValue(std::int64_t{0}));

  const ToolRun table = zenvorctl(dir, "bots --db " + quoted(file));
  ASSERT_EQ(table.status, 0) << table.err;
  EXPECT_NE(table.out.find("binance   BTC/USDT  LONG      RUNNING  12.5"), std::string::npos) << table.out;
  EXPECT_NE(table.out.find("balance_limit_n 250"), std::string::npos) << table.out;
}

TEST(BotsCommand, BadUsageAndUnusableFilesFailWithoutCreatingAnything) {
  testing::TempDir dir;
  const auto text_file = dir.path() / "notes.txt";
  std::ofstream(text_file) << "not a database\n";
  const auto other_db = dir.path() / "other.db";
  db::Connection(other_db.string()).exec("CREATE TABLE notes (id INTEGER PRIMARY KEY, text VARCHAR)");
  struct Case {
    std::string args;
    int status;
    std::string err;
  };
  const Case cases[] = {
      {"bots", 2, "--db PATH is required"},
      {"bots --db", 2, "--db needs a value"},
      {"bots --db x.db --limit 3", 2, "unknown option --limit"},
      {"bots --db " + quoted(dir.path() / "typo.db"), 1, "no such file"},
      {"bots --db " + quoted(text_file), 1, "file is not a database"},
      {"bots --db " + quoted(dir.path()), 1, "is a folder"},
      {"bots --db " + quoted(other_db), 1, "is not a store of bots"},
  };
  for (const auto& c : cases) {
    const ToolRun run = zenvorctl(dir, c.args);
    EXPECT_EQ(run.status, c.status) << c.args;
    EXPECT_NE(run.err.find(c.err), std::string::npos) << c.args << ": " << run.err;
    EXPECT_TRUE(run.out.empty()) << c.args;
  }
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "typo.db"));
  // A FIFO would block the open for ever.
  const auto fifo = dir.path() / "fifo.db";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const ToolRun blocked = zenvorctl(dir, "bots --db " + quoted(fifo));
  EXPECT_EQ(blocked.status, 1);
  EXPECT_NE(blocked.err.find("is not a regular file"), std::string::npos) << blocked.err;
  EXPECT_EQ(db::Connection(other_db.string()).query("SELECT count(*) FROM sqlite_master").at(0).at(0),
            DbValue(std::int64_t{1}));  // the other program's file did not gain the store's tables
}

TEST(BotsCommand, HostileStoredValuesAreShownSafelyAndNamed) {
  testing::TempDir dir;
  const auto file = dir.path() / "trade.db";
  testing::make_old_store_file(file);
  {
    db::Connection c(file.string());
    // A name that would retitle the terminal, a blob that is no UTF-8, and numbers that are none.
    c.exec(
        "UPDATE bots SET base_currency = 'BTC' || char(27) || ']0;owned' || char(7), "
        "exchange_name = X'ff00fe', profit = NULL WHERE id = 7");
    c.exec("UPDATE bot_settings SET interval = 'abc' WHERE id = 3");
  }
  const ToolRun table = zenvorctl(dir, "bots --db " + quoted(file));
  ASSERT_EQ(table.status, 0) << table.err;
  EXPECT_EQ(table.out.find('\x1b'), std::string::npos);
  EXPECT_NE(table.out.find("BTC\\x1b]0;owned\\x07/USDT"), std::string::npos) << table.out;
  EXPECT_NE(table.err.find("warning: bots row 7, column profit: NULL is not a number; shown as 0"),
            std::string::npos)
      << table.err;
  EXPECT_NE(table.err.find("warning: bot_settings row 3, column interval: 'abc' is not a number"),
            std::string::npos)
      << table.err;

  const ToolRun json_run = zenvorctl(dir, "bots --db " + quoted(file) + " --json");
  ASSERT_EQ(json_run.status, 0) << json_run.err;
  const auto out = nlohmann::json::parse(json_run.out);
  EXPECT_EQ(out["bots"][0]["base_currency"], "BTC\x1b]0;owned\x07");  // escaped by JSON itself
  EXPECT_EQ(out["bots"][0]["exchange_name"].get<std::string>().substr(0, 3), "\xef\xbf\xbd");  // U+FFFD
}

}  // namespace
}  // namespace zenvor
