// A window over a replay's trade.db (zenvorctl simulate --db DIR), opened read-only: the bots it holds
// and, for the one selected, its rounds and their orders. It runs no bot and writes nothing; the file
// is read through its own read-only connection, beside the program's store. GUI thread only.
#pragma once

#include <optional>
#include <vector>

#include <QLabel>
#include <QListWidget>
#include <QStackedWidget>
#include <QString>
#include <QWidget>

#include "repository/history.hpp"

namespace zenvor::app {

class RoundsTab;

class ReplayWindow : public QWidget {
  Q_OBJECT

 public:
  // Opens `path`; a file that cannot be read gives a window that says why.
  explicit ReplayWindow(const QString& path, QWidget* parent = nullptr);

  QListWidget* bot_list() const { return bots_list_; }
  // The Rounds view of the selected bot, or null.
  RoundsTab* rounds_tab() const;
  QString message() const { return message_->text(); }

 private:
  void show_bot(int row);

  std::optional<History> history_;
  std::vector<HistoryBot> bots_;
  QLabel* message_;
  QListWidget* bots_list_;
  QStackedWidget* pages_;
};

}  // namespace zenvor::app
