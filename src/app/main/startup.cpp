#include "app/main/startup.hpp"

#include "core/bots.hpp"
#include "repository/records.hpp"
#include "settings/settings.hpp"

namespace zenvor::app {

std::string Main::db_url(const std::filesystem::path& app_path) {
  return "sqlite:///" + (app_path / "trade.db").string();
}

Main::Main(std::filesystem::path app_path, int kdf_iterations)
    : app_path_(std::filesystem::absolute(std::move(app_path))) {
  init_db(db_url(app_path_));
  settings_ = std::make_shared<Settings>(app_path_, kdf_iterations);
  settings_->update_exchanges();
}

Main::~Main() = default;

MainWindow& Main::main_window(std::shared_ptr<Bots> bots, PageFactories pages) {
  window_ = std::make_unique<MainWindow>(settings_, std::move(bots), std::move(pages));
  window_->show();
  return *window_;
}

}  // namespace zenvor::app
