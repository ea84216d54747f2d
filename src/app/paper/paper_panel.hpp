// The Paper exchange in the window: its panel on the API keys page (wallet, price source, "Reset
// wallet"), the price source beside a Paper bot's current price, and the first-run hint of the home
// page. GUI thread only. Every read is a snapshot the Paper exchange keeps ready; the reset runs on
// a pool thread and answers through a queued call (dropped when the panel is gone by then).
#pragma once

#include <memory>
#include <string>

#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QTimer>
#include <QWidget>

#include "app/main_window/confirm.hpp"

class QGridLayout;

namespace zenvor {
class Bots;
class PaperExchange;
}  // namespace zenvor

namespace zenvor::app {

// True while a bot on the Paper exchange is not stopped.
bool paper_bot_running(const Bots& bots);

class PaperPanel : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kTickMs = 1000;
  inline static const char* const kTitle = "Paper";
  inline static const char* const kNoKeys = "No keys needed";
  inline static const char* const kBotRunning = "Stop the Paper bots before resetting the wallet.";
  inline static const char* const kResetting = "Resetting...";
  inline static const char* const kResetDone = "Wallet reset.";
  inline static const char* const kResetFailed = "Unable to reset the wallet.";
  inline static const char* const kUnavailable = "The Paper exchange is not available.";

  // Starts the Paper exchange's price feed (without waiting for it).
  PaperPanel(std::shared_ptr<Bots> bots, QWidget* parent = nullptr);

  void refresh();
  void btn_reset_clicked();
  bool busy() const { return busy_; }
  // How the panel asks before the reset (a modal question unless replaced).
  void set_confirm(Confirm confirm) { confirm_ = std::move(confirm); }

  QLabel* status = nullptr;        // paper_info
  QLabel* price_source = nullptr;  // price_source_label
  QPushButton* btn_reset = nullptr;
  QTimer* timer = nullptr;

 signals:
  void reset_finished();

 private:
  void set_status(const QString& text, const char* style);

  std::shared_ptr<Bots> bots_;
  std::shared_ptr<PaperExchange> paper_;
  QGridLayout* wallet_grid_ = nullptr;
  bool busy_ = false;
  Confirm confirm_ = ask_user;
};

// The factory the main window asks for the panel: null when the registry has no Paper exchange.
QWidget* make_paper_panel(std::shared_ptr<Bots> bots);

// For a bot on the Paper exchange: a label beside `current_price_label` that names the price source.
void show_price_source(QLabel* current_price_label, const std::shared_ptr<Bots>& bots,
                       const std::string& exchange_name);

// One line on the home page, shown while there are no bots, saying how to begin.
inline const char* const kFirstRunLine = "Press \"+\" to create a bot; the Paper exchange needs no keys.";
void add_first_run_line(QStackedWidget* pages, QWidget* home, std::shared_ptr<Bots> bots);

}  // namespace zenvor::app
