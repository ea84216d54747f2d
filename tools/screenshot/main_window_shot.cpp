// Draws the main window with three bots (one running) and saves it as a PNG: the picture in the
// README. Run it from a folder that holds the program's images (var/ after `make stage`), under a
// real display or Xvfb:  zenvor_screenshot OUT.png [home|bot|settings|keys]
#include <cstdio>
#include <filesystem>
#include <memory>

#include <QApplication>
#include <QTemporaryDir>
#include <QTimer>

#include "app/bot_button/bot_button.hpp"
#include "app/main/startup.hpp"
#include "common/logging.hpp"
#include "core/bot.hpp"
#include "repository/records.hpp"

namespace {

void store_bot(zenvor::Store& store, const char* exchange, const char* base, const char* stake,
               zenvor::Strategies strategy, std::int64_t last_activity, double profit) {
  auto bot = std::make_shared<zenvor::BotModel>();
  bot->exchange_name = exchange;
  bot->base_currency = base;
  bot->stake_currency = stake;
  bot->strategy = strategy;
  bot->last_activity = last_activity;
  bot->profit = profit;
  zenvor::BotModel::create(store, bot, std::make_shared<zenvor::BotSettingsModel>());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: zenvor_screenshot OUT.png [home|bot|settings|keys]\n");
    return 2;
  }
  QApplication app(argc, argv);
  const QString out = QString::fromLocal8Bit(argv[1]);
  QTemporaryDir dir;
  const std::filesystem::path path = dir.path().toStdString();
  zenvor::logging::set_log_dir(path);
  zenvor::logging::set_stdout_mirror(false);
  const auto store = zenvor::init_db(zenvor::app::Main::db_url(path));
  store_bot(*store, "binance", "BTC", "USDT", zenvor::Strategies::LONG, 1'766'500'000, 12.5);
  store_bot(*store, "okx", "ETH", "USDT", zenvor::Strategies::SHORT, 1'766'400'000, 0.0042);
  store_bot(*store, "kucoin", "SOL", "USDC", zenvor::Strategies::LONG, 1'766'300'000, 3.18);
  zenvor::close_db(*store);  // the window opens the file as a program start does

  zenvor::app::Main start(path);
  zenvor::app::MainWindow& window = start.main_window();
  // The bots are stored stopped so that no worker reaches for an exchange; the first one is shown
  // working, just after a profitable round.
  for (zenvor::app::BotButton* button : window.buttons()) {
    if (button->bot()->base_currency == "BTC") {
      button->bot()->state = zenvor::State::RUNNING;
      button->bot()->last_profit = 0.37;
      button->bot()->profit = 12.87;
    }
    button->updater();
  }
  window.reload_bots_menu();
  const QString page = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QString("home");
  if (page == "bot") {
    window.select_bot(window.buttons().front());
  } else if (page == "settings") {
    window.btn_settings_clicked();
  } else if (page == "keys") {
    window.btn_api_keys_clicked();
  }
  QTimer::singleShot(1500, &window, [&] {
    const bool saved = window.grab().save(out, "PNG");
    std::fprintf(saved ? stdout : stderr, saved ? "saved %s\n" : "could not write %s\n", argv[1]);
    QApplication::exit(saved ? 0 : 1);
  });
  const int rc = QApplication::exec();
  std::fflush(nullptr);
  std::quick_exit(rc);
}
