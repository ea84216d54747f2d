// Draws every page of the main window for the README, each at the window's default size (1020 x 800)
// and at its minimum size (960 x 540): the home page, a new bot, a running bot's live round with a
// filled level and its take-profit order, the grid preview, the entry filters, the log, the API keys
// and the settings. The bots trade on the simulated exchange in virtual time, so every picture is the
// same run.
// Run it from a folder that holds the program's images (resources/runtime, or var/ after
// `make stage`), under a real display or Xvfb:  zenvor_workspace_screenshot OUT_DIR
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

#include <QApplication>
#include <QTabWidget>

#include "app/bot_button/bot_button.hpp"
#include "app/bot_page/bot_page.hpp"
#include "app/main/main_window.hpp"
#include "common/clock.hpp"
#include "common/logging.hpp"
#include "core/bot.hpp"
#include "core/bots.hpp"
#include "exchange/exchanges.hpp"
#include "exchange/sim/sim_exchange.hpp"
#include "repository/records.hpp"
#include "settings/settings.hpp"
#include "shot_home.hpp"

namespace {

using namespace zenvor;

SimConfig market(std::int64_t t0) {
  SimConfig c;
  c.exchange_id = "binance";
  c.markets["BTC/USDT"] = spot_market("BTC", "USDT", 2, 5, 5.0, 0.001);
  c.balances["USDT"] = 2500.0;
  c.balances["BTC"] = 0.01;
  // The price dips through the first level of the grid and settles just above the second.
  c.prices["BTC/USDT"] = {{t0, 43250.0}, {t0 + 40'000, 43180.0}, {t0 + 80'000, 43195.5}};
  return c;
}

void store_keys(Settings& settings, const std::string& name, const std::string& pub,
                const std::string& secret, const std::string& pass, bool good) {
  auto row = ExchangeModel::get_key(settings.store(), name);
  row->public_key = pub;
  row->secret_key = settings.encrypt_exchange_secret(secret);
  row->password = settings.encrypt_exchange_secret(pass);
  row->good_key = good;
  Record::commit(settings.store());
  settings.set_exchange(*row);
}

std::shared_ptr<Bot> add_bot(Bots& bots, Strategies strategy,
                             const std::function<void(BotSettingsModel&)>& tune) {
  auto s = std::make_shared<BotSettingsModel>();
  if (tune) tune(*s);
  auto bot = bots.create_bot(NewBot{"binance", "BTC", "USDT", strategy, s});
  if (!bot) throw std::runtime_error("the workspace shows one bot per strategy");
  bot->init();
  return bot;
}

bool shoot(QWidget& w, const std::filesystem::path& out) {
  w.show();
  QApplication::processEvents();
  const bool saved = w.grab().save(QString::fromStdString(out.string()), "PNG");
  std::fprintf(saved ? stdout : stderr, saved ? "saved %s\n" : "could not write %s\n", out.string().c_str());
  return saved;
}

// The window at both sizes: OUT_DIR/{name}-default.png and OUT_DIR/{name}-minimum.png.
bool shoot_sizes(app::MainWindow& window, const std::filesystem::path& out_dir, const std::string& name) {
  bool ok = true;
  for (const auto& [size, suffix] :
       {std::pair{QSize(1020, 800), "default"}, std::pair{QSize(960, 540), "minimum"}}) {
    window.resize(size);
    QApplication::processEvents();
    ok = shoot(window, out_dir / (name + "-" + suffix + ".png")) && ok;
  }
  return ok;
}

app::BotButton* entry_of(app::MainWindow& window, const std::shared_ptr<Bot>& bot) {
  for (app::BotButton* b : window.buttons()) {
    if (b->bot()->id.get() == bot->id.get()) return b;
  }
  return nullptr;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: zenvor_workspace_screenshot OUT_DIR\n");
    return 2;
  }
  QApplication app(argc, argv);
  const std::filesystem::path out_dir = argv[1];
  zenvor::screenshot::Home home;
  auto clock = home.clock;
  auto settings = home.settings;
  store_keys(*settings, "binance", "vmPUZE6mv9SD5VNHk4HlWFsOr6aKE2zvsw0MuIgwCIPy6utIco14y7Ju91duEh8A",
             "secret", "", true);
  store_keys(*settings, "okx", "7f1c2a9e-4b3d-4e8a-9c6f-2d5b8a1e0c37", "secret", "phrase", false);
  store_keys(*settings, "kucoin", "64f0c1d2e3b4a5968778695a", "", "", false);

  bool ok = true;
  {
    auto sim = std::make_shared<SimExchange>(market(clock->now_ms()), clock);
    VirtualClock::Attach attach(*clock);
    auto bots =
        std::make_shared<Bots>(settings, ExchangeEnv{clock, sim->maker()}, [](const ProfitReport&) {});
    bots->wait_exchanges();
    if (auto adapter = bots->exchanges()->get("binance")) adapter->balance_refresh(true);

    auto stopped = add_bot(*bots, Strategies::LONG, {});
    auto filtered = add_bot(*bots, Strategies::SHORT, [](BotSettingsModel& s) {
      s.filter1 = std::string("rsi|14|1h|>|70.0");
      s.filter2 = std::string("ema|50|4h|<|0.0");
      s.filters_active = true;
    });
    app::MainWindow window(settings, bots);
    window.set_clock_report([] { return std::string("Time updated to: 2025-12-23 14:26 from ntp1.fau.de"); });
    for (app::BotButton* b : window.buttons()) b->updater();
    ok = shoot_sizes(window, out_dir, "home") && ok;
    window.btn_add_bot_clicked();
    ok = shoot_sizes(window, out_dir, "new-bot") && ok;
    const auto bot_page = [&](const std::shared_ptr<Bot>& bot, int tab) {
      window.select_bot(entry_of(window, bot));
      auto* page = static_cast<app::BotPage*>(window.bot_page());
      page->ui.tabWidget->setCurrentIndex(tab);
      page->updater();
      return page;
    };
    bot_page(stopped, app::BotPage::kTestTab);
    ok = shoot_sizes(window, out_dir, "test-trade") && ok;
    bot_page(filtered, app::BotPage::kFiltersTab);
    ok = shoot_sizes(window, out_dir, "filters") && ok;

    window.delete_bot(stopped->id);  // its pair and direction are the working bot's
    auto running = add_bot(*bots, Strategies::LONG, [](BotSettingsModel& s) { s.interval = 2.0; });
    running->start();
    // Let the round run until its first level has filled and the take-profit order stands.
    for (int i = 0; i < 600; ++i) {
      auto g = running->grid.get();
      if (g && g->take_profit_order.get() && clock->now_ms() > 1'766'500'090'000) break;
      clock->advance(std::chrono::seconds(1));
    }
    running->log_info("Screenshot taken");
    window.add_bot(running->id);
    bot_page(running, app::BotPage::kLiveTab);
    ok = shoot_sizes(window, out_dir, "live-trade") && ok;
    bot_page(running, app::BotPage::kLogsTab);
    ok = shoot_sizes(window, out_dir, "logs") && ok;
    window.btn_api_keys_clicked();
    ok = shoot_sizes(window, out_dir, "api-keys") && ok;
    window.btn_settings_clicked();
    ok = shoot_sizes(window, out_dir, "settings") && ok;
    window.set_confirm({});
    window.close();
    running->shutdown();
  }
  std::fflush(nullptr);
  std::quick_exit(ok ? 0 : 1);
}
