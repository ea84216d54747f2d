// Entry point of the desktop program: set the clock, open the store and the settings, show the main
// window and run the event loop. The command line goes to Qt; the program has no options of its own.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>

#include <QApplication>
#include <QDir>
#include <QIcon>

#include <spdlog/spdlog.h>

#include "app/main/startup.hpp"
#include "utils/ntp.hpp"

int main(int argc, char** argv) {
  // Best effort: a clock that cannot be set is reported and never keeps the program from starting.
  zenvor::set_time_guarded();
  QApplication app(argc, argv);
  QApplication::setWindowIcon(QIcon(QDir::current().absoluteFilePath("icon.ico")));
  // A store or secret that cannot be used ends the program with its reason, never a core dump.
  const auto start = zenvor::app::start_or_report(std::filesystem::current_path(), std::cerr);
  if (!start) return 1;
  const int rc = QApplication::exec();
  // Bot workers and the exchange threads may be waiting on an exchange: they must not hold the
  // process, so the program leaves without joining them once its logs are on disk.
  spdlog::apply_all([](const std::shared_ptr<spdlog::logger>& logger) { logger->flush(); });
  std::fflush(nullptr);
  std::quick_exit(rc);
}
