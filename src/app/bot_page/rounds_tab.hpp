// The Rounds tab of a bot: every round it ran, newest first, the orders of the selected one, and the
// export of both to CSV. Only reads the history (the open store, or a replay's file). GUI thread only.
#pragma once

#include <functional>

#include <QLabel>
#include <QPushButton>
#include <QTableView>
#include <QTimer>
#include <QWidget>

#include "app/bot_page/rounds_model.hpp"
#include "repository/history.hpp"

namespace zenvor {
class BotModel;
}

namespace zenvor::app {

// The history's view of a stored bot: its id, exchange, pair and strategy.
HistoryBot history_bot(const BotModel& bot);

class RoundsTab : public QWidget {
  Q_OBJECT

 public:
  // Asks where to save (a file dialog unless replaced); an empty answer cancels.
  using FileChooser = std::function<QString(QWidget* parent, const QString& title, const QString& suggested)>;
  // How often a visible tab looks for rounds that began or ended.
  static constexpr int kRefreshMs = 3000;

  RoundsTab(History history, HistoryBot bot, QWidget* parent = nullptr);

  void set_file_chooser(FileChooser chooser) { choose_file_ = std::move(chooser); }
  RoundsModel* rounds() const { return rounds_; }
  RoundOrdersModel* orders() const { return orders_; }
  QTableView* rounds_view() const { return rounds_view_; }

  // Reads the rounds again when the store holds news; the selected round stays selected.
  void refresh();
  void export_rounds();
  void export_orders();

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  void show_orders();
  // Writes the CSV that `write` makes to a file the user chooses.
  void save_csv(const QString& title, const QString& suggested,
                const std::function<void(std::ostream&, const std::vector<HistoryRound>&)>& write);

  RoundsModel* rounds_;
  RoundOrdersModel* orders_;
  QTableView* rounds_view_;
  QTableView* orders_view_;
  QLabel* summary_;
  QLabel* export_status_;
  QPushButton* btn_export_rounds_;
  QPushButton* btn_export_orders_;
  QTimer refresh_timer_;
  FileChooser choose_file_;
  bool loaded_ = false;
};

}  // namespace zenvor::app
