#include "repository/history.hpp"
#include "repository/history_format.hpp"

#include <atomic>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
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

std::string file_bytes(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<int> rounds_of(const std::vector<HistoryRound>& rows) {
  std::vector<int> out;
  for (const auto& r : rows) out.push_back(static_cast<int>(r.round.bot_id * 100 + r.round.round));
  return out;
}

// Two bots: bot 1 with three ended rounds and one running, bot 2 with one ended round. Round n of
// bot 1 starts at n * 1000 and ends at n * 1000 + 500; bot 2's round runs from 1200 to 2600.
class HistoryReading : public ::testing::Test {
 protected:
  HistoryReading() {
    db = init_db("sqlite:///" + file.string());
    for (int n = 1; n <= 4; ++n) {
      RoundModel r;
      r.bot_id = 1;
      r.start_at_ms = n * 1000;
      RoundModel::insert(*db, r);
      if (n < 4) {
        r.end_at_ms = n * 1000 + 500;
        r.end_reason = "take_profit";
        r.profit = 0.5 * n;
        r.end_price = 100.0 + n;
        RoundModel::update(*db, r);
      }
      round_ids.push_back(r.id);
    }
    RoundModel other;
    other.bot_id = 2;
    other.start_at_ms = 1200;
    RoundModel::insert(*db, other);
    other.end_at_ms = 2600;
    other.end_reason = "stop_loss";
    RoundModel::update(*db, other);

    // Round 2 of bot 1: steps 1 and 2 filled (step 2 in two orders, one replaced), step 3 unfilled,
    // and a take profit; none of them counts twice.
    auto order = [&](OrderRole role, int step, double filled, const char* side) {
      LedgerOrder o;
      o.bot_id = 1;
      o.round_id = round_ids[1];
      o.role = role;
      o.step = step;
      o.pair = "BTC/USDT";
      o.side = side;
      o.type = "limit";
      o.price = 100.0 - step;
      o.amount = 1.0;
      o.filled = filled;
      o.cost = filled * o.price;
      o.status = filled == 1.0 ? LedgerStatus::closed : LedgerStatus::canceled;
      o.created_at_ms = 2000 + step;
      LedgerOrder::insert(*db, o);
    };
    order(OrderRole::entry, 1, 1.0, "buy");
    order(OrderRole::entry, 2, 0.25, "buy");
    order(OrderRole::entry, 2, 0.75, "buy");
    order(OrderRole::entry, 3, 0.0, "buy");
    order(OrderRole::take_profit, 0, 1.0, "sell");
    if (db) close_db(*db);
  }
  ~HistoryReading() override {
    if (db) close_db(*db);
  }
  std::shared_ptr<Store> db;

  TempDir dir;
  std::filesystem::path file = dir.path() / "trade.db";
  std::vector<std::int64_t> round_ids;
};

TEST_F(HistoryReading, RoundsNewestFirstWithTheirPeriodAndBot) {
  const std::string before = file_bytes(file);
  const History h = History::open_file(file.string());
  ASSERT_TRUE(h.has_ledger());
  struct Case {
    HistoryFilter filter;
    std::vector<int> rounds;  // bot * 100 + round
  };
  const Case cases[] = {
      {{}, {104, 103, 102, 201, 101}},
      {{1, std::nullopt, std::nullopt}, {104, 103, 102, 101}},
      {{2, std::nullopt, std::nullopt}, {201}},
      {{std::nullopt, 2500, std::nullopt}, {104, 103, 102, 201}},  // 2500 is round 2's end: inclusive
      {{std::nullopt, std::nullopt, 2500}, {101}},                 // ...and the until is exclusive
      {{std::nullopt, 2000, 3000}, {102, 201}},                    // the running round began later
      {{1, 3600, 5000}, {104}},                                    // only the running round
      {{7, std::nullopt, std::nullopt}, {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(rounds_of(h.rounds(c.filter)), c.rounds);
    EXPECT_EQ(h.count_rounds(c.filter), static_cast<std::int64_t>(c.rounds.size()));
  }
  EXPECT_EQ(rounds_of(h.rounds({}, 2, 1)), (std::vector<int>{103, 102}));
  EXPECT_EQ(rounds_of(h.rounds({}, -1, 4)), (std::vector<int>{101}));

  const auto all = h.rounds({1, std::nullopt, std::nullopt});
  EXPECT_EQ(all[2].levels_filled, 2);
  EXPECT_EQ(all[2].round.end_reason, "take_profit");
  EXPECT_EQ(all[2].round.profit, 1.0);
  EXPECT_EQ(all[2].round.end_price, 102.0);
  EXPECT_EQ(all[0].round.end_at_ms, 0);  // running
  EXPECT_EQ(all[0].levels_filled, 0);

  const auto orders = h.orders_of_round(round_ids[1]);
  ASSERT_EQ(orders.size(), 5u);
  EXPECT_EQ(orders[1].filled, 0.25);
  EXPECT_EQ(orders[4].role, OrderRole::take_profit);
  EXPECT_TRUE(h.orders_of_round(round_ids[0]).empty());

  // The reader never wrote: no journal, no change to the file.
  EXPECT_EQ(file_bytes(file), before);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

TEST_F(HistoryReading, ReaderOverTheOpenStoreSeesTheSame) {
  db = init_db("sqlite:///" + file.string());
  const History live = History::of_store(db);
  const History file_reader = History::open_file(file.string());
  EXPECT_EQ(rounds_of(live.rounds()), rounds_of(file_reader.rounds()));
  EXPECT_EQ(live.orders_of_round(round_ids[1]).size(), 5u);
}

TEST(HistoryOfOldStores, StoreWithoutBooksReadsAsNoHistoryAndStaysAsItWas) {
  TempDir dir;
  const auto file = dir.path() / "trade.db";
  testing::make_old_store_file(file);
  const std::string before = file_bytes(file);
  const History h = History::open_file(file.string());
  EXPECT_FALSE(h.has_ledger());
  EXPECT_TRUE(h.rounds().empty());
  EXPECT_EQ(h.count_rounds(), 0);
  EXPECT_TRUE(h.orders_of_round(1).empty());
  ASSERT_EQ(h.bots().size(), 1u);
  EXPECT_EQ(h.bots()[0].id, 7);
  EXPECT_EQ(h.bots()[0].strategy, "LONG");
  EXPECT_EQ(file_bytes(file), before);
}

TEST(HistoryOfOldStores, RoundTableWithoutTheEndPriceReadsZero) {
  TempDir dir;
  const auto file = dir.path() / "trade.db";
  {
    db::Connection c(file.string());
    c.exec(
        "CREATE TABLE bot_rounds (id INTEGER NOT NULL PRIMARY KEY, bot_id INTEGER NOT NULL, "
        "round INTEGER NOT NULL, start_at_ms INTEGER NOT NULL, end_at_ms INTEGER NOT NULL, "
        "end_reason VARCHAR NOT NULL, bought_amount REAL NOT NULL, bought_cost REAL NOT NULL, "
        "sold_amount REAL NOT NULL, sold_proceeds REAL NOT NULL, fee_base REAL NOT NULL, fee_quote REAL NOT "
        "NULL, profit REAL NOT NULL, carried_amount REAL NOT NULL, carried_cost REAL NOT NULL, "
        "released_amount REAL NOT NULL, released_cost REAL NOT NULL)");
    c.exec("INSERT INTO bot_rounds VALUES (1, 3, 1, 10, 20, 'reload', 1, 100, 0, 0, 0, 0, 0, 1, 100, 0, 0)");
  }
  const History h = History::open_file(file.string());
  const auto rows = h.rounds();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].round.end_reason, "reload");
  EXPECT_EQ(rows[0].round.carried_cost, 100.0);
  EXPECT_EQ(rows[0].round.end_price, 0.0);
  EXPECT_EQ(rows[0].levels_filled, 0);  // no ledger to count them from
}

TEST(HistoryOfOldStores, FilesThatCannotBeReadAreRefusedByName) {
  TempDir dir;
  const auto text = dir.path() / "notes.db";
  std::ofstream(text, std::ios::binary) << std::string(600, 'x');
  const auto missing = dir.path() / "missing.db";
  for (const auto& path : {text, missing}) {
    try {
      History::open_file(path.string());
      ADD_FAILURE() << path << " was accepted";
    } catch (const OperationalException& e) {
      EXPECT_NE(std::string(e.what()).find("'" + path.string() + "'"), std::string::npos) << e.what();
    }
  }
  EXPECT_FALSE(std::filesystem::exists(missing));  // reading never creates a file
}

// Bots write their rounds while the window reads the history of the store and a second reader the
// file: every page read is whole (counted rounds in order, no torn row), and nothing is lost.
TEST(HistoryConcurrency, ReadersSeeWholeRoundsWhileBotsWriteThem) {
  testing::TempStore store;
  skip_db_flushes(store.db());
  constexpr int kBots = 3;
  constexpr int kRounds = 60;
  std::atomic<bool> done{false};
  std::vector<std::thread> bots;
  for (int b = 1; b <= kBots; ++b) {
    bots.emplace_back([b, &store] {
      for (int n = 0; n < kRounds; ++n) {
        RoundModel r;
        r.bot_id = b;
        r.start_at_ms = n * 10;
        RoundModel::insert(store.db(), r);
        r.end_at_ms = n * 10 + 5;
        r.end_reason = "take_profit";
        r.profit = 1.0;
        RoundModel::update(store.db(), r);
      }
    });
  }
  auto read = [&](const History& h) {
    int pages = 0;
    while (!done.load() || pages == 0) {
      for (int b = 1; b <= kBots; ++b) {
        const auto rows = h.rounds({b, std::nullopt, std::nullopt}, 20, 0);
        for (std::size_t i = 1; i < rows.size(); ++i)
          EXPECT_EQ(rows[i - 1].round.round, rows[i].round.round + 1);
        for (const auto& r : rows) {
          // Inserted then ended in two steps: either still running, or ended with its profit.
          if (r.round.end_at_ms != 0) {
            EXPECT_EQ(r.round.profit, 1.0);
          }
        }
      }
      ++pages;
    }
  };
  std::thread window([&] { read(History::of_store(store.shared())); });
  std::thread file([&] { read(History::open_file(store.db_path().string())); });
  for (auto& t : bots) t.join();
  done = true;
  window.join();
  file.join();
  EXPECT_EQ(History::of_store(store.shared()).count_rounds(), kBots * kRounds);
}

TEST(HistoryText, TimesAndCellsAsSpreadsheetsReadThem) {
  struct TimeCase {
    std::int64_t ms;
    const char* text;
  };
  for (const auto& c :
       {TimeCase{0, "1970-01-01T00:00:00.000Z"}, TimeCase{1699920054007, "2023-11-14T00:00:54.007Z"},
        TimeCase{-1, "1969-12-31T23:59:59.999Z"}}) {
    EXPECT_EQ(iso_utc(c.ms), c.text);
  }
  struct CellCase {
    DbValue value;
    const char* text;
  };
  const CellCase cells[] = {
      {std::monostate{}, ""},
      {std::int64_t{-42}, "-42"},
      {0.1 + 0.2, "0.30000000000000004"},
      {1e-9, "0.000000001"},
      {std::string("BTC/USDT"), "BTC/USDT"},
      {std::string("a,b"), "\"a,b\""},
      {std::string("say \"hi\""), "\"say \"\"hi\"\"\""},
      {std::string("two\nlines"), "\"two\nlines\""},
  };
  for (const auto& c : cells) EXPECT_EQ(csv_cell(c.value), c.text);
  const Fields row{{"a", std::int64_t{1}}, {"b", std::string("x,y")}, {"c", std::monostate{}}};
  EXPECT_EQ(csv_header(row), "a,b,c\n");
  EXPECT_EQ(csv_line(row), "1,\"x,y\",\n");
}

TEST(HistoryText, ShortProfitIsValuedAtTheEndPrice) {
  HistoryBot long_bot{1, "binance", "BTC", "USDT", "LONG", "", "STOPPED", 0.0};
  HistoryBot short_bot = long_bot;
  short_bot.strategy = "SHORT";
  RoundModel r;
  r.profit = 0.002;
  r.end_price = 30000.0;
  EXPECT_EQ(profit_currency(long_bot), "USDT");
  EXPECT_EQ(profit_currency(short_bot), "BTC");
  EXPECT_EQ(profit_in_quote(long_bot, r), 0.002);
  EXPECT_DOUBLE_EQ(profit_in_quote(short_bot, r), 60.0);
  EXPECT_EQ(end_reason_text("extra_stop"), "Sell all");
  EXPECT_EQ(end_reason_text("something_new"), "something_new");
}

}  // namespace
}  // namespace zenvor
