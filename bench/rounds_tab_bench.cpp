// Rounds tab: opening it on a bot with 10,000 rounds (three orders each) in trade.db: the count, the
// first page of rounds with their filled levels, and the first paint of the table; and the CSV export
// of all of them. Needs a Qt platform: run with QT_QPA_PLATFORM=offscreen.
#include <benchmark/benchmark.h>

#include <memory>
#include <sstream>

#include <QApplication>
#include <QPixmap>
#include <QTemporaryDir>

#include "app/bot_page/rounds_tab.hpp"
#include "repository/history_format.hpp"
#include "repository/records.hpp"
#include "repository/sqlite_db.hpp"

namespace {

using namespace zenvor;

constexpr int kRounds = 10'000;

struct StoredRounds {
  StoredRounds() {
    const std::string file = dir.path().toStdString() + "/trade.db";
    close_db(*init_db("sqlite:///" + file));  // the tables as the program makes them
    {
      db::Connection c(file);
      c.exec("BEGIN");
      const char* round_sql =
          "INSERT INTO bot_rounds (bot_id, round, start_at_ms, end_at_ms, end_reason, "
          "bought_amount, bought_cost, sold_amount, sold_proceeds, fee_base, fee_quote, profit, "
          "carried_amount, carried_cost, released_amount, released_cost, end_price) "
          "VALUES (1, ?, ?, ?, 'take_profit', 0.02, 860, 0.02, 861.5, 0.00002, 0.86, 0.64, 0, 0, "
          "0, 0, 43075)";
      const char* order_sql =
          "INSERT INTO bot_orders (bot_id, round_id, role, step, pair, side, type, price, amount, "
          "filled, cost, fee_currency, fee_cost, status, client_order_id, exchange_id, "
          "handed_over, created_at_ms, updated_at_ms) VALUES (1, ?, ?, ?, 'BTC/USDT', ?, "
          "'limit', 43000, 0.01, 0.01, 430, 'BTC', 0.00001, 'closed', 'zv1', 'x', 0, ?, ?)";
      for (int i = 1; i <= kRounds; ++i) {
        const std::int64_t start = 1'700'000'000'000 + std::int64_t{i} * 600'000;
        db::Statement(c.handle(), round_sql).bind({std::int64_t{i}, start, start + 300'000}).run();
        const std::int64_t id = c.last_insert_rowid();
        for (int k = 0; k < 3; ++k) {
          db::Statement(c.handle(), order_sql)
              .bind({id, std::string(k < 2 ? "entry" : "take_profit"), std::int64_t{k < 2 ? k + 1 : 0},
                     std::string(k < 2 ? "buy" : "sell"), start + k, start + 300'000})
              .run();
        }
      }
      c.exec("COMMIT");
    }
    store = init_db("sqlite:///" + file);
    bot = {1, "binance", "BTC", "USDT", "LONG", "", "RUNNING", 6400.0};
  }
  ~StoredRounds() { close_db(*store); }

  QTemporaryDir dir;
  std::shared_ptr<Store> store;
  HistoryBot bot;
};

StoredRounds& stored_rounds() {
  static StoredRounds* const s = new StoredRounds;
  return *s;
}

void BM_RoundsTabOpen(benchmark::State& state) {
  StoredRounds& s = stored_rounds();
  for (auto _ : state) {
    app::RoundsTab tab(History::of_store(s.store), s.bot);
    tab.resize(1200, 700);
    tab.show();                 // the count and the first page
    QPixmap shot = tab.grab();  // the first paint: every visible cell asked of the model
    benchmark::DoNotOptimize(shot);
  }
}
BENCHMARK(BM_RoundsTabOpen)->Unit(benchmark::kMillisecond);

void BM_RoundsExportCsv(benchmark::State& state) {
  StoredRounds& s = stored_rounds();
  const History history = History::of_store(s.store);
  for (auto _ : state) {
    std::ostringstream out;
    write_rounds_csv(out, history.rounds({s.bot.id, std::nullopt, std::nullopt}),
                     [&](std::int64_t) { return s.bot; });
    benchmark::DoNotOptimize(out.str());
  }
}
BENCHMARK(BM_RoundsExportCsv)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
