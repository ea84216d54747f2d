// Entry point of the desktop program: set the clock, open the store and the settings, show the main
// window and run the event loop. The command line goes to Qt; the program has no options of its own.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <string>

#include <QApplication>
#include <QDir>
#include <QIcon>
#include <QMessageBox>

#include <spdlog/spdlog.h>

#include "app/main/startup.hpp"
#include "utils/ntp.hpp"

int main(int argc, char** argv) {
  // Best effort: a clock that cannot be set is reported and never keeps the program from starting.
  zenvor::set_time_guarded();
  QApplication app(argc, argv);
  QApplication::setWindowIcon(QIcon(QDir::current().absoluteFilePath("icon.ico")));
  std::unique_ptr<zenvor::app::Main> start;
  try {
    start = std::make_unique<zenvor::app::Main>();
    start->main_window();
  } catch (const std::exception& e) {
    // A store or secret that cannot be used ends the program with its reason, never a core dump.
    std::fprintf(stderr, "zenvor: %s\n", e.what());
    if (QGuiApplication::platformName() != "offscreen") {
      QMessageBox::critical(nullptr, "Zenvor", QString::fromStdString(e.what()));
    }
    return 1;
  }
  const int rc = QApplication::exec();
  // Bot workers and the exchange threads may be waiting on an exchange: they must not hold the
  // process, so the program leaves without joining them once its logs are on disk.
  spdlog::apply_all([](const std::shared_ptr<spdlog::logger>& logger) { logger->flush(); });
  std::fflush(nullptr);
  std::quick_exit(rc);
}
