// Draws the README's pictures of the history: a replay of five bots (long and short, on two pairs)
// is run into a temporary folder and opened as File > Open replay opens it; one picture shows the
// Rounds view of a bot with a round and its orders selected, one the replay window with its bot list.
// Run under a real display or Xvfb:  zenvor_rounds_screenshot SCENARIO.json OUT_DIR
#include <cstdio>
#include <exception>
#include <filesystem>

#include <QApplication>
#include <QPixmap>
#include <QTableView>

#include "app/bot_page/rounds_tab.hpp"
#include "app/replay/replay_window.hpp"
#include "simulate/runner.hpp"

namespace {

bool save(QWidget& widget, const std::filesystem::path& file) {
  QApplication::processEvents();
  if (!widget.grab().save(QString::fromStdString(file.string()))) {
    std::fprintf(stderr, "cannot write %s\n", file.string().c_str());
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  if (argc != 3) {
    std::fprintf(stderr, "usage: zenvor_rounds_screenshot SCENARIO.json OUT_DIR\n");
    return 2;
  }
  const std::filesystem::path out = argv[2];
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / "zenvor-rounds-shot";
  std::error_code ignored;
  std::filesystem::remove_all(dir, ignored);
  std::filesystem::create_directories(dir);
  int status = 0;
  try {
    zenvor::SimulateOptions options;
    options.db_dir = dir;
    zenvor::run_scenario(zenvor::load_scenario(argv[1]), options);

    zenvor::app::ReplayWindow window(QString::fromStdString((dir / "trade.db").string()));
    window.resize(1280, 720);
    window.show();
    window.bot_list()->setCurrentRow(2);  // ETH/USDT long: reloads and take profits
    zenvor::app::RoundsTab* tab = window.rounds_tab();
    if (!tab) throw std::runtime_error("no rounds view");
    // A round that ended by take profit, so that its orders show fills and fees.
    for (int row = 0; row < tab->rounds()->rowCount(); ++row) {
      if (tab->rounds()->round_at(row).round.end_reason == "take_profit") {
        tab->rounds_view()->setCurrentIndex(tab->rounds()->index(row, 0));
        break;
      }
    }
    if (!save(window, out / "replay-window.png")) status = 1;
    tab->setParent(nullptr);
    tab->resize(1280, 620);
    tab->show();
    if (!save(*tab, out / "rounds-tab.png")) status = 1;
    delete tab;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    status = 1;
  }
  std::filesystem::remove_all(dir, ignored);
  return status;
}
