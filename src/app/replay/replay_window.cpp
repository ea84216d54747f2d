#include "app/replay/replay_window.hpp"

#include <exception>

#include <QHBoxLayout>
#include <QSplitter>
#include <QVBoxLayout>

#include "app/bot_page/rounds_tab.hpp"
#include "common/number_format.hpp"
#include "repository/history_format.hpp"

namespace zenvor::app {
namespace {

constexpr const char* kStyle =
    "QWidget#replay_window { background-color: #171f2e; }"
    "QLabel { color: #CCCCCC; }"
    "QListWidget { background-color: #111827; color: #E6E6E6; border: none; }"
    "QListWidget::item { padding: 6px; }"
    "QListWidget::item:selected { background-color: #2f4a7a; }";

QString bot_line(const HistoryBot& b) {
  QString line = QString("#%1  %2/%3  %4  %5")
                     .arg(b.id)
                     .arg(QString::fromStdString(b.base_currency), QString::fromStdString(b.stake_currency),
                          QString::fromStdString(b.strategy.empty() ? "-" : b.strategy),
                          QString::fromStdString(b.exchange_name));
  return line + QString("\n%1, profit %2 %3")
                    .arg(QString::fromStdString(b.state), QString::fromStdString(float_to_str(b.profit)),
                         QString::fromStdString(profit_currency(b)));
}

}  // namespace

ReplayWindow::ReplayWindow(const QString& path, QWidget* parent)
    : QWidget(parent, Qt::Window),
      message_(new QLabel),
      bots_list_(new QListWidget),
      pages_(new QStackedWidget) {
  setObjectName("replay_window");
  setAttribute(Qt::WA_StyledBackground);
  setStyleSheet(kStyle);
  setWindowTitle("Replay: " + path + " (read-only)");
  resize(1300, 760);
  message_->setObjectName("replay_message");
  message_->setWordWrap(true);
  message_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  bots_list_->setObjectName("replay_bots");
  bots_list_->setMinimumWidth(220);

  auto* split = new QSplitter(Qt::Horizontal);
  split->addWidget(bots_list_);
  split->addWidget(pages_);
  split->setStretchFactor(1, 1);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(message_);
  layout->addWidget(split, 1);

  try {
    history_ = History::open_file(path.toStdString());
    bots_ = history_->bots();
    const bool ledger = history_->has_ledger();
    if (!ledger && bots_.empty()) {
      message_->setText(path + " is not a store of bots: it holds neither bots nor rounds.");
    } else if (!ledger) {
      message_->setText("This store was written before rounds were kept: it holds no history.");
    } else {
      message_->setText(QString("Read-only: %1 bot%2. Nothing here runs a bot or writes to the file.")
                            .arg(bots_.size())
                            .arg(bots_.size() == 1 ? "" : "s"));
    }
  } catch (const std::exception& e) {
    history_.reset();
    bots_.clear();
    message_->setText(e.what());
  }
  for (const HistoryBot& b : bots_) bots_list_->addItem(bot_line(b));
  connect(bots_list_, &QListWidget::currentRowChanged, this, &ReplayWindow::show_bot);
  if (!bots_.empty()) bots_list_->setCurrentRow(0);
}

RoundsTab* ReplayWindow::rounds_tab() const {
  return qobject_cast<RoundsTab*>(pages_->currentWidget());
}

void ReplayWindow::show_bot(int row) {
  if (!history_ || row < 0 || row >= static_cast<int>(bots_.size())) return;
  // One view per bot, built when first selected and kept while the window is open.
  const QString name = QString("rounds_of_%1").arg(bots_[static_cast<std::size_t>(row)].id);
  for (int i = 0; i < pages_->count(); ++i) {
    if (pages_->widget(i)->property("replay_bot").toString() == name) {
      pages_->setCurrentIndex(i);
      return;
    }
  }
  auto* tab = new RoundsTab(*history_, bots_[static_cast<std::size_t>(row)]);
  tab->setProperty("replay_bot", name);
  pages_->setCurrentIndex(pages_->addWidget(tab));
}

}  // namespace zenvor::app
