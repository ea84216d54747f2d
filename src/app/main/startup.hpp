// Start-up of the desktop program: opens the store in the working directory, loads the settings and
// the exchange keys, then builds the main window. GUI thread only.
#pragma once

#include <filesystem>
#include <functional>
#include <iosfwd>
#include <memory>
#include <string>

#include "app/main/main_window.hpp"
#include "settings/secret_box.hpp"

namespace zenvor {
class Bots;
class Settings;
}  // namespace zenvor

namespace zenvor::app {

class Main {
 public:
  // Takes the folder's lock, opens "{app_path}/trade.db", loads the settings and completes the
  // exchange list. Throws OperationalException with a message naming the file or folder at fault
  // (another window holds the folder, a damaged or locked store, a missing secret), changing nothing.
  // `kdf_iterations` hardens the stored secrets' key; tests lower it.
  explicit Main(std::filesystem::path app_path = std::filesystem::current_path(),
                int kdf_iterations = SecretBox::kDefaultIterations);
  ~Main();

  // Builds the main window and shows it; `bots` as for MainWindow.
  MainWindow& main_window(std::shared_ptr<Bots> bots = nullptr,
                          PageFactories pages = default_page_factories());

  const std::filesystem::path& app_path() const { return app_path_; }
  const std::shared_ptr<Settings>& settings() const { return settings_; }
  MainWindow* window() const { return window_.get(); }

  static std::string db_url(const std::filesystem::path& app_path);
  // The lock file that keeps a second window off a working folder.
  static constexpr const char* kLockFileName = "zenvor.lock";

 private:
  std::filesystem::path app_path_;
  int lock_fd_ = -1;  // holds the folder's lock while open
  std::shared_ptr<Settings> settings_;
  std::unique_ptr<MainWindow> window_;
};

// Starts the program in `app_path` and shows its window. A store or secret that cannot be used is
// reported, never thrown: the reason goes to `err` as "zenvor: ..." and, unless Qt runs offscreen, to
// a dialog; the result is then null. `before_window` runs once the store is open, before the window
// is built (the start-up waits there for the clock step).
std::unique_ptr<Main> start_or_report(const std::filesystem::path& app_path, std::ostream& err,
                                      int kdf_iterations = SecretBox::kDefaultIterations,
                                      const std::function<void()>& before_window = {});

}  // namespace zenvor::app
