// The entry of one bot in the main window's side list: pair, strategy, exchange logo, state, total and
// last profit. GUI thread only; it polls the bot's atomic fields once a second and never changes them.
#pragma once

#include <memory>
#include <optional>

#include <QLabel>
#include <QPixmap>
#include <QTimer>

#include "app/main_window/list_entry.hpp"
#include "enums/enums.hpp"

namespace zenvor {
class Bot;
class Settings;
}  // namespace zenvor

namespace zenvor::app {

// The state as the user reads it: "Running", "Selling all", ...
QString state_words(State state);

class BotButton : public ListEntry {
  Q_OBJECT

 public:
  static constexpr int kWidth = 300;
  static constexpr int kHeight = 100;
  static constexpr int kTickMs = 1000;
  static constexpr int kDefaultTimeLastProfit = 100;
  inline static const QColor kNormalColor{"#171f2e"};
  inline static const QColor kHoverColor{"#1F2835"};
  inline static const QColor kActiveColor{"#2c3644"};
  inline static const char* const kGreen = "#1fd27c";
  inline static const char* const kGrey = "#686D72";
  inline static const char* const kLoss = "#d1276b";

  BotButton(std::shared_ptr<Bot> bot, std::shared_ptr<Settings> settings, QWidget* parent = nullptr);

  const std::shared_ptr<Bot>& bot() const { return bot_; }
  QString pair() const { return pair_; }
  QString currency() const { return currency_; }
  bool is_active() const { return is_active_; }
  QColor background() const { return background_; }
  int last_profit_counter() const { return _last_profit_counter; }
  // The logo as drawn: the faded copy while the entry shows a stopped bot.
  bool logo_faded() const { return logo_faded_; }

  // One poll of the bot (the timer calls it once a second).
  void updater();
  void update_profit();
  void update_status(State state);
  void set_active(bool active) override;

 signals:
  void clicked();
  void reload();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;

 private:
  void set_last_profit_colour(const char* colour);
  int time_last_profit() const;

  // Constant after construction
  std::shared_ptr<Bot> bot_;
  std::shared_ptr<Settings> global_settings_;
  QString pair_;
  QString currency_;
  QPixmap logo_;
  QPixmap logo_half_;

  QLabel* label_status_;
  QLabel* label_pair_;
  QLabel* label_strategy_;
  QLabel* exchange_logo_;
  QLabel* label_profit_;
  QLabel* label_last_profit_;
  QTimer timer_;

  State _state = State::STOPPED;
  std::optional<double> _profit;
  int _last_profit_counter = 0;
  bool is_active_ = false;
  bool logo_faded_ = false;
  const char* last_profit_colour_ = nullptr;
  QColor background_ = kNormalColor;
};

}  // namespace zenvor::app
