// Draws the README's picture of a Paper bot: the "Live trade" tab of a BTC/USDT bot with the default
// settings on the Paper exchange, with simulated prices (no network), once a level has filled and its
// take-profit order stands. Virtual time and a fixed seed make it the same picture every run.
// Run it from a folder that holds the program's images, under a real display or Xvfb:
//   zenvor_paper_screenshot OUT.png [KEYS.png]   (KEYS.png: the API keys page with the Paper panel)
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>

#include <QApplication>
#include <QScrollArea>
#include <QScrollBar>

#include "app/bot_page/bot_page.hpp"
#include "app/main/main_window.hpp"
#include "app/paper/paper_panel.hpp"
#include "common/clock.hpp"
#include "common/logging.hpp"
#include "core/bot.hpp"
#include "core/bots.hpp"
#include "exchange/exchanges.hpp"
#include "exchange/paper/paper_exchange.hpp"
#include "repository/records.hpp"
#include "settings/settings.hpp"
#include "shot_home.hpp"

int main(int argc, char** argv) {
  using namespace zenvor;
  if (argc < 2) {
    std::fprintf(stderr, "usage: zenvor_paper_screenshot OUT.png\n");
    return 2;
  }
  QApplication app(argc, argv);
  const std::filesystem::path out = argv[1];
  zenvor::screenshot::Home home;
  const std::filesystem::path& path = home.path;
  auto clock = home.clock;
  auto settings = home.settings;

  bool ok = false;
  {
    PaperConfig config;
    config.db_path = path / PaperExchange::kFileName;
    config.mirror.clear();  // no network: simulated prices
    config.seed = 11;
    auto paper = std::make_shared<PaperExchange>(config, clock);
    VirtualClock::Attach attach(*clock);
    auto bots =
        std::make_shared<Bots>(settings, ExchangeEnv{clock, nullptr, paper}, [](const ProfitReport&) {});
    bots->wait_exchanges();

    auto bot = bots->create_bot(NewBot{PaperExchange::kId, "BTC", "USDT", Strategies::LONG, nullptr});
    bot->init();
    bot->start();
    // Up to three days of market, until the first level has filled and the take profit stands.
    for (int i = 0; i < 3 * 24 * 60; ++i) {
      auto g = bot->grid.get();
      if (g && g->take_profit_order.get()) break;
      clock->advance(std::chrono::minutes(1));
    }
    clock->advance(std::chrono::seconds(30));
    if (auto g = bot->grid.get(); g && g->take_profit_order.get()) {
      app::BotPage page(bots, bot, settings);
      page.resize(1200, 760);
      page.ui.tabWidget->setCurrentIndex(app::BotPage::kLiveTab);
      page.updater();
      page.show();
      QApplication::processEvents();
      ok = page.grab().save(QString::fromStdString(out.string()), "PNG");
      std::fprintf(ok ? stdout : stderr, ok ? "saved %s\n" : "could not write %s\n", out.string().c_str());
      if (argc > 2) {
        app::MainWindow window(settings, bots);
        window.resize(1200, 1100);
        window.btn_api_keys_clicked();
        for (int i = 0; i < 20; ++i) {
          clock->advance(std::chrono::milliseconds(100));
          QApplication::processEvents();
        }
        if (auto* panel = window.findChild<app::PaperPanel*>()) panel->refresh();
        window.show();
        QApplication::processEvents();
        // The Paper panel comes after the six key panels.
        for (auto* area : window.findChildren<QScrollArea*>()) {
          area->verticalScrollBar()->setValue(area->verticalScrollBar()->maximum());
        }
        QApplication::processEvents();
        ok = window.grab().save(argv[2], "PNG") && ok;
      }
    } else {
      std::fprintf(stderr, "no take-profit order within three days of simulated prices\n");
    }
    bot->shutdown();
  }
  std::fflush(nullptr);
  std::quick_exit(ok ? 0 : 1);
}
