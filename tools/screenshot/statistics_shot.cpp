// Draws the README's picture of the statistics page: the main window over the store that a replay of
// three bots (BTC/USDT long and short, ETH/USDT long) leaves after three days, all time shown.
// Run it from a folder that holds the program's images, under a real display or Xvfb:
//   zenvor_statistics_screenshot SCENARIO.json OUT.png
#include <cstdio>
#include <filesystem>

#include <QApplication>
#include <QComboBox>
#include <QSignalSpy>
#include <QTemporaryDir>

#include "app/main/startup.hpp"
#include "app/statistics/statistics_page.hpp"
#include "common/logging.hpp"
#include "repository/sqlite_db.hpp"
#include "simulate/runner.hpp"
#include "simulate/scenario.hpp"

int main(int argc, char** argv) {
  using namespace zenvor;
  if (argc < 3) {
    std::fprintf(stderr, "usage: zenvor_statistics_screenshot SCENARIO.json OUT.png\n");
    return 2;
  }
  QApplication app(argc, argv);
  QTemporaryDir dir;
  const std::filesystem::path home = std::filesystem::path(dir.path().toStdString()) / "replay";
  bool ok = false;
  try {
    SimulateOptions options;
    options.db_dir = home;
    run_scenario(load_scenario(argv[1]), options);
    // Shown stopped, so that no worker reaches for an exchange.
    db::Connection(home.string() + "/trade.db").exec("UPDATE bots SET state = 'STOPPED'");
    logging::set_log_dir(home);
    logging::set_stdout_mirror(false);
    app::Main start(home);
    app::MainWindow& window = start.main_window();
    window.btn_statistics_clicked();
    app::StatisticsPage* page = window.statistics_page();
    QSignalSpy done(page, &app::StatisticsPage::refreshed);
    page->findChild<QComboBox*>("period_comboBox")->setCurrentIndex(4);  // all time
    while (page->busy() || done.isEmpty()) done.wait(5000);
    page->findChild<QComboBox*>("currency_comboBox")->setCurrentText("USDT");
    window.resize(1280, 900);
    QApplication::processEvents();
    ok = window.grab().save(argv[2], "PNG");
    std::fprintf(ok ? stdout : stderr, ok ? "saved %s\n" : "could not write %s\n", argv[2]);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
  }
  std::fflush(nullptr);
  std::quick_exit(ok ? 0 : 1);
}
