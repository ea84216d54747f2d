#include "app/main/startup.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ostream>

#include <QGuiApplication>
#include <QMessageBox>

#include "core/bots.hpp"
#include "exceptions/exceptions.hpp"
#include "repository/records.hpp"
#include "settings/settings.hpp"

namespace zenvor::app {

std::string Main::db_url(const std::filesystem::path& app_path) {
  return "sqlite:///" + (app_path / "trade.db").string();
}

namespace {

// SQLite's own messages ("database is locked", "attempt to write a readonly database") name no file;
// a message that names none gets the store's path in front.
template <class Fn>
auto naming_the_store(const std::filesystem::path& app_path, Fn&& fn) {
  try {
    return fn();
  } catch (const OperationalException& e) {
    const std::string what = e.what();
    if (what.find(app_path.string()) != std::string::npos) throw;
    throw OperationalException((app_path / "trade.db").string() + ": " + what);
  }
}

}  // namespace

Main::Main(std::filesystem::path app_path, int kdf_iterations)
    : app_path_(std::filesystem::absolute(std::move(app_path))) {
  // One window per folder: two would trade the same bots twice. A folder where no lock file can be
  // made (read-only) is left to the store's own checks.
  const std::string lock_path = (app_path_ / kLockFileName).string();
  lock_fd_ = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (lock_fd_ >= 0 && ::flock(lock_fd_, LOCK_EX | LOCK_NB) != 0) {
    const int err = errno;
    ::close(lock_fd_);
    lock_fd_ = -1;
    throw OperationalException("The folder " + app_path_.string() +
                               (err == EWOULDBLOCK
                                    ? " is in use by another running window"
                                    : " cannot be locked: " + std::string(std::strerror(err))));
  }
  try {
    naming_the_store(app_path_, [&] {
      settings_ = std::make_shared<Settings>(init_db(db_url(app_path_)), app_path_, kdf_iterations);
      settings_->update_exchanges();
    });
  } catch (...) {
    if (lock_fd_ >= 0) ::close(lock_fd_);
    throw;
  }
}

Main::~Main() {
  window_.reset();
  if (lock_fd_ >= 0) ::close(lock_fd_);
}

std::unique_ptr<Main> start_or_report(const std::filesystem::path& app_path, std::ostream& err,
                                      int kdf_iterations, const std::function<void()>& before_window) {
  try {
    auto start = std::make_unique<Main>(app_path, kdf_iterations);
    if (before_window) before_window();
    start->main_window();
    return start;
  } catch (const std::exception& e) {
    err << "zenvor: " << e.what() << std::endl;
    if (QGuiApplication::platformName() != "offscreen") {
      QMessageBox::critical(nullptr, "Zenvor", QString::fromStdString(e.what()));
    }
    return nullptr;
  }
}

MainWindow& Main::main_window(std::shared_ptr<Bots> bots, PageFactories pages) {
  naming_the_store(app_path_, [&] {
    window_ = std::make_unique<MainWindow>(settings_, std::move(bots), std::move(pages));
  });
  window_->show();
  return *window_;
}

}  // namespace zenvor::app
