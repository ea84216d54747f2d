// Entry point of the desktop program: set the clock, open the store and the settings, show the main
// window and run the event loop. The command line goes to Qt; the program has no options of its own.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>

#include <QApplication>
#include <QDir>
#include <QIcon>

#include <spdlog/spdlog.h>

#include "app/main/startup.hpp"
#include "utils/ntp.hpp"

namespace {
constexpr std::chrono::milliseconds kClockBudget{2000};
}

int main(int argc, char** argv) {
  // Best effort, beside the start-up: a clock that cannot be set is reported and never keeps the
  // program from starting. The window waits for it about two seconds at most, counted from here,
  // and shows its outcome on the settings page.
  const auto started = std::chrono::steady_clock::now();
  auto clock_step = std::make_shared<zenvor::BackgroundTimeSync>();
  QApplication app(argc, argv);
  QApplication::setWindowIcon(QIcon(QDir::current().absoluteFilePath("icon.ico")));
  // A store or secret that cannot be used ends the program with its reason, never a core dump.
  const auto start = zenvor::app::start_or_report(
      std::filesystem::current_path(), std::cerr, zenvor::SecretBox::kDefaultIterations, [&] {
        const auto spent =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
        clock_step->wait_for(std::max(std::chrono::milliseconds(0), kClockBudget - spent));
      });
  if (!start) return 1;
  start->window()->set_clock_report([clock_step] { return clock_step->report(); });
  const int rc = QApplication::exec();
  // Bot workers and the exchange threads may be waiting on an exchange: they must not hold the
  // process, so the program leaves without joining them once its logs are on disk.
  spdlog::apply_all([](const std::shared_ptr<spdlog::logger>& logger) { logger->flush(); });
  std::fflush(nullptr);
  std::quick_exit(rc);
}
