// The program's one main window: side menu, bot list, and the home, bot, API keys and settings pages.
// GUI thread only. It reads the bots' atomic fields to sort the list and never waits on a bot.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QPointer>
#include <QString>

#include "app/main/page_slots.hpp"
#include "app/main_window/chrome_window.hpp"
#include "app/main_window/confirm.hpp"

namespace zenvor {
class Bot;
class Bots;
class Settings;
}  // namespace zenvor

namespace zenvor::app {

class BotButton;
class LeftMenuButton;

class MainWindow : public ChromeWindow {
  Q_OBJECT

 public:
  // `bots` is the registry to show; null builds the program's own from `settings`.
  explicit MainWindow(std::shared_ptr<Settings> settings, std::shared_ptr<Bots> bots = nullptr,
                      PageFactories pages = default_page_factories());
  ~MainWindow() override;

  const std::shared_ptr<Settings>& settings() const { return settings_; }
  const std::shared_ptr<Bots>& bots() const { return bots_; }
  const std::vector<BotButton*>& buttons() const { return buttons_; }
  BotPageBase* bot_page() const { return bot_page_; }
  LeftMenuButton* btn_add_bot = nullptr;
  LeftMenuButton* btn_api_keys = nullptr;
  LeftMenuButton* btn_settings = nullptr;
  LeftMenuButton* btn_open_replay = nullptr;

  void init_bots_menu();
  void reload_bots_menu();
  void add_bot(std::int64_t bot_id);
  void select_bot(BotButton* button);
  void delete_bot(std::int64_t bot_id);
  void btn_add_bot_clicked();
  void btn_api_keys_clicked();
  void btn_settings_clicked();
  // Asks for a replay's trade.db and shows it in a window of its own, read-only.
  void open_replay();
  // How the window asks for the file to open (a file dialog unless replaced); empty: cancelled.
  void set_replay_chooser(std::function<QString(QWidget*)> chooser) { choose_replay_ = std::move(chooser); }
  // The replay window opened last, while it is open.
  QWidget* replay_window() const { return replay_window_; }
  void set_last_profit_time(int value);
  void switch_full_log();
  void switch_send_profit();
  void set_icon();
  // How the window asks before quitting while bots work (a modal question unless replaced).
  void set_confirm(Confirm confirm) { confirm_ = std::move(confirm); }
  // What the clock step at start-up found, shown on the settings page (asked each time it opens).
  void set_clock_report(std::function<std::string()> report) { clock_report_ = std::move(report); }
  // The setting that keeps the window's size and position between starts.
  static constexpr const char* kGeometrySetting = "window_geometry";
  // Why "Send profit information to the server" is off and cannot be switched on.
  static constexpr const char* kNoService = "No report service is set up, so nothing is sent.";

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void restore_geometry();
  BotButton* make_button(std::shared_ptr<Bot> bot);
  void show_bot_page(BotPageBase* page);
  void clear_trade_page();

  std::shared_ptr<Settings> settings_;
  std::shared_ptr<Bots> bots_;
  PageFactories pages_;
  std::vector<BotButton*> buttons_;  // owned by trades_frame, in list order
  BotPageBase* bot_page_ = nullptr;
  Confirm confirm_ = ask_user;
  std::function<std::string()> clock_report_;
  std::function<QString(QWidget*)> choose_replay_;
  QPointer<QWidget> replay_window_;
};

}  // namespace zenvor::app
