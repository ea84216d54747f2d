// zenvorctl simulate: replays a scenario file through the engine on the simulated exchange and prints
// the report on stdout; progress and notes go to stderr.
#include <pthread.h>

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <iostream>
#include <mutex>
#include <thread>

#include "args.hpp"
#include "commands.hpp"
#include "simulate/runner.hpp"
#include "simulate/scenario.hpp"

namespace zenvorctl {
namespace {

// Ctrl-C or SIGTERM during a replay: the temporary working folder goes with the process. The signals
// are taken by a thread of their own (sigwait), where removing a folder is allowed, unlike in a
// signal handler; the engine's threads, started later, inherit the blocked mask.
class RemoveOnSignal {
 public:
  // `folder_expected`: a temporary folder is coming (no --db), so a signal that arrives before the
  // folder is announced waits a moment for it rather than leaving it behind.
  explicit RemoveOnSignal(bool folder_expected) : folder_expected_(folder_expected) {
    sigemptyset(&signals_);
    sigaddset(&signals_, SIGINT);
    sigaddset(&signals_, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals_, &saved_);
    waiter_ = std::jthread([this](std::stop_token stop) {
      const timespec pause{0, 100'000'000};
      while (!stop.stop_requested()) {
        const int sig = sigtimedwait(&signals_, nullptr, &pause);
        if (sig <= 0) continue;
        std::unique_lock lock(mutex_);
        if (folder_expected_) {
          announced_.wait_for(lock, std::chrono::seconds(1), [this] { return !folder_.empty(); });
        }
        if (!folder_.empty()) remove_folder();
        std::_Exit(128 + sig);
      }
    });
  }
  ~RemoveOnSignal() {
    waiter_.request_stop();
    waiter_.join();
    pthread_sigmask(SIG_SETMASK, &saved_, nullptr);
  }
  RemoveOnSignal(const RemoveOnSignal&) = delete;
  RemoveOnSignal& operator=(const RemoveOnSignal&) = delete;

  void set_folder(const std::filesystem::path& folder) {
    {
      std::lock_guard lock(mutex_);
      folder_ = folder;
    }
    announced_.notify_all();
  }

 private:
  // The engine's threads may still be creating files in the folder: it is renamed first, so that
  // nothing new lands in it while it is removed.
  void remove_folder() {
    std::error_code ec;
    std::filesystem::path doomed = folder_;
    doomed += ".removing";
    std::filesystem::rename(folder_, doomed, ec);
    std::filesystem::remove_all(ec ? folder_ : doomed, ec);
  }

  const bool folder_expected_;
  sigset_t signals_{};
  sigset_t saved_{};
  std::mutex mutex_;
  std::condition_variable announced_;
  std::filesystem::path folder_;  // guarded by mutex_
  std::jthread waiter_;
};

}  // namespace

int run_simulate(const Words& words, std::ostream& out, std::ostream& err) {
  const Args args(words, {"db", "candles"}, {});
  if (args.positional().size() != 1) throw UsageError("one scenario FILE is expected");
  const auto candles = candle_files(args);
  zenvor::SimulateOptions options;
  if (auto db = args.get("db")) options.db_dir = *db;
  options.progress = &err;
  RemoveOnSignal cleanup(!args.get("db"));
  options.on_temporary_dir = [&cleanup](const std::filesystem::path& dir) { cleanup.set_folder(dir); };
  try {
    const zenvor::Scenario scenario = zenvor::load_scenario(args.positional().front(), candles);
    out << zenvor::report_text(zenvor::run_scenario(scenario, options)) << std::flush;
  } catch (const zenvor::ScenarioError& e) {
    throw Failure(e.what());
  }
  return 0;
}

int cmd_simulate(const Words& words) {
  return run_simulate(words, std::cout, std::cerr);
}

}  // namespace zenvorctl
