// The bot page's pop-up menu: Sell all and stop, Forced stop, Reset profit and Delete, enabled by the
// bot's state and strategy. It only reports the chosen action word; the page acts on it. GUI thread.
#pragma once

#include <QFrame>
#include <QPushButton>
#include <QString>

#include "enums/enums.hpp"

namespace zenvor::app {

class MoreSubMenu : public QFrame {
  Q_OBJECT

 public:
  explicit MoreSubMenu(QWidget* parent = nullptr);

  // Enables the items for a bot in `state` with `strategy` and shows the menu.
  void show_menu(State state, Strategies strategy);
  // Emits `word` through `status` and closes the menu.
  void send_signal(const QString& word);

  QPushButton* btn_extra_stop = nullptr;
  QPushButton* btn_forced_stop = nullptr;
  QPushButton* btn_reset_profit = nullptr;
  QPushButton* btn_delete = nullptr;

 signals:
  void status(const QString& word);
};

}  // namespace zenvor::app
