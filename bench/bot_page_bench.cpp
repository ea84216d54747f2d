// Bot page: the cost of one tick of the live view on the GUI thread, with the grid unchanged and with
// a changed grid to redraw, and of one rebuild of the grid preview. The bot is not working (no worker):
// its grid and fields are set by hand, and its adapter answers from the simulated exchange's caches.
// Needs a Qt platform: run with QT_QPA_PLATFORM=offscreen.
#include <benchmark/benchmark.h>

#include <memory>

#include <QApplication>
#include <QTemporaryDir>

#include "app/bot_page/bot_page.hpp"
#include "common/clock.hpp"
#include "common/logging.hpp"
#include "core/bot.hpp"
#include "core/bots.hpp"
#include "exchange/exchanges.hpp"
#include "exchange/sim/sim_exchange.hpp"
#include "repository/records.hpp"
#include "settings/settings.hpp"

namespace {

using namespace zenvor;

constexpr int kRows = 60;

struct Bench {
  Bench() {
    logging::set_stdout_mirror(false);
    logging::set_log_dir(dir.path().toStdString());
    settings = std::make_shared<Settings>(init_db("sqlite://", clock.get()), dir.path().toStdString(), 10);
    settings->set_full_log(false);
    SimConfig c;
    SimMarket m;
    m.market.symbol = "BTC/USDT";
    m.market.base = "BTC";
    m.market.quote = "USDT";
    m.market.precision.price = 2;
    m.market.precision.amount = 5;
    c.markets["BTC/USDT"] = m;
    c.balances["USDT"] = 5000.0;
    c.prices["BTC/USDT"] = {{clock->now_ms(), 43000.0}};
    sim = std::make_shared<SimExchange>(c, clock);
    adapter = Exchanges::exchange_init("binance", "key", "secret", "", ExchangeEnv{clock, sim->maker()});
    adapter->add_pair_listen("BTC/USDT");
    adapter->tickers_refresh(true);
    adapter->balance_refresh(true);

    bot = std::make_shared<Bot>();
    bot->exchange_name = "binance";
    bot->base_currency = "BTC";
    bot->stake_currency = "USDT";
    bot->strategy = Strategies::LONG;
    Record::add(settings->store(), bot);
    Record::commit(settings->store());
    auto s = std::make_shared<BotSettingsModel>();
    s->bot_id = bot->id.get();
    Record::add(settings->store(), s);
    Record::commit(settings->store());
    bot->set_settings(s);
    BotDeps deps;
    deps.clock = clock;
    deps.settings = settings;
    bot->set(deps);
    bot->exchange = adapter;
    bot->init();
    for (int i = 0; i < 40; ++i) bot->log_info("line " + std::to_string(i));

    auto g = std::make_shared<GridModel>();
    g->start_price = 43000.0;
    g->balance_limit = 5000.0;
    for (int i = 0; i < kRows; ++i) {
      RowModel r;
      r.price = 43000.0 - 50.0 * (i + 1);
      r.amount = 0.001 * (1 + i);
      r.cost = r.price * r.amount;
      r.profit_price = r.price * 1.005;
      r.profit = r.cost * 0.005;
      g->rows.push_back(r);
    }
    bot->grid = g;
    bot->state = State::RUNNING;
    bot->round_running = true;
    page = std::make_unique<app::BotPage>(nullptr, bot, settings);
  }

  QTemporaryDir dir;
  std::shared_ptr<VirtualClock> clock = std::make_shared<VirtualClock>(1'766'500'000'000);
  std::shared_ptr<Settings> settings;
  std::shared_ptr<SimExchange> sim;
  std::shared_ptr<Exchange> adapter;
  std::shared_ptr<Bot> bot;
  std::unique_ptr<app::BotPage> page;
};

// One tick of "Live trade" while the round goes on without a change of the grid: labels only.
void BM_LiveTickUnchanged(benchmark::State& state) {
  Bench b;
  for (auto _ : state) b.page->updater();
}
BENCHMARK(BM_LiveTickUnchanged)->Unit(benchmark::kMicrosecond);

// One tick right after the worker changed the grid: the 60-row live table is redrawn.
void BM_LiveTickGridChanged(benchmark::State& state) {
  Bench b;
  for (auto _ : state) {
    b.bot->grid.get()->updated = true;
    b.page->updater();
  }
}
BENCHMARK(BM_LiveTickGridChanged)->Unit(benchmark::kMicrosecond);

// One rebuild of the "Test trade" preview after an edit of a setting (default settings, 5000 USDT).
void BM_PreviewRebuild(benchmark::State& state) {
  Bench b;
  b.page->ui.tabWidget->setCurrentIndex(app::BotPage::kTestTab);
  b.page->ui.dry_run_balance->setValue(5000.0);
  b.page->ui.dry_run_price->setValue(43000.0);
  for (auto _ : state) b.page->update_grid_table();
  state.counters["rows"] = b.page->ui.grid_table->rowCount();
}
BENCHMARK(BM_PreviewRebuild)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
