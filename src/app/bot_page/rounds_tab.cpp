#include "app/bot_page/rounds_tab.hpp"

#include <exception>
#include <filesystem>
#include <fstream>

#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QSplitter>
#include <QVBoxLayout>

#include "repository/history_format.hpp"
#include "repository/records.hpp"

namespace zenvor::app {
namespace {

constexpr const char* kTabStyle =
    "QWidget#rounds_tab { background-color: #171f2e; }"
    "QTableView { background-color: #111827; alternate-background-color: #1a2233; gridline-color: #2c3644;"
    " border: none; color: #E6E6E6; selection-background-color: #2f4a7a; }"
    "QHeaderView { background-color: #1F2835; }"
    "QHeaderView::section { background-color: #1F2835; color: #CCCCCC; border: none; padding: 3px 6px; }"
    "QLabel { color: #CCCCCC; }"
    "QPushButton { border-radius: 5px; color: white; background-color: rgb(68,126,246); padding: 4px 10px; }";

void set_up_view(QTableView* view) {
  view->setAlternatingRowColors(true);
  view->setSelectionBehavior(QAbstractItemView::SelectRows);
  view->setSelectionMode(QAbstractItemView::SingleSelection);
  view->setEditTriggers(QAbstractItemView::NoEditTriggers);
  view->setWordWrap(false);
  view->setFocusPolicy(Qt::NoFocus);
  view->verticalHeader()->setVisible(false);
  // Fixed row heights: the view never measures rows it does not show, so 10,000 rounds open at once.
  view->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  view->verticalHeader()->setDefaultSectionSize(24);
  view->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
  view->horizontalHeader()->setMinimumSectionSize(70);
  view->horizontalHeader()->setDefaultSectionSize(110);
  view->horizontalHeader()->setStretchLastSection(true);
}

// "BTC_USDT_LONG_3_rounds.csv"; stored names keep only letters, digits, '-' and '_'.
QString suggested_name(const HistoryBot& bot, const char* what) {
  QString name = QString::fromStdString(bot.base_currency + "_" + bot.stake_currency + "_" + bot.strategy);
  for (QChar& c : name) {
    if (!c.isLetterOrNumber() && c != '_' && c != '-') c = '_';
  }
  return QString("%1_%2_%3.csv").arg(name).arg(bot.id).arg(what);
}

QString ask_for_file(QWidget* parent, const QString& title, const QString& suggested) {
  return QFileDialog::getSaveFileName(parent, title, suggested, "CSV files (*.csv)");
}

}  // namespace

HistoryBot history_bot(const BotModel& bot) {
  HistoryBot h;
  h.id = bot.id.get();
  h.exchange_name = bot.exchange_name;
  h.base_currency = bot.base_currency;
  h.stake_currency = bot.stake_currency;
  h.strategy = bot.strategy ? std::string(to_name(*bot.strategy)) : std::string();
  h.trading_mode = bot.trading_mode ? std::string(to_name(*bot.trading_mode)) : std::string();
  h.state = std::string(to_name(bot.state.get()));
  h.profit = bot.profit.get();
  return h;
}

RoundsTab::RoundsTab(History history, HistoryBot bot, QWidget* parent)
    : QWidget(parent),
      rounds_(new RoundsModel(std::move(history), std::move(bot), this)),
      orders_(new RoundOrdersModel(this)),
      rounds_view_(new QTableView),
      orders_view_(new QTableView),
      summary_(new QLabel),
      export_status_(new QLabel),
      btn_export_rounds_(new QPushButton("Export rounds...")),
      btn_export_orders_(new QPushButton("Export orders...")),
      choose_file_(ask_for_file) {
  setObjectName("rounds_tab");
  setAttribute(Qt::WA_StyledBackground);
  setStyleSheet(kTabStyle);
  rounds_view_->setObjectName("rounds_table");
  orders_view_->setObjectName("round_orders_table");
  summary_->setObjectName("rounds_summary");
  export_status_->setObjectName("rounds_export_status");
  btn_export_rounds_->setObjectName("btn_export_rounds");
  btn_export_orders_->setObjectName("btn_export_orders");
  export_status_->setTextInteractionFlags(Qt::TextSelectableByMouse);

  set_up_view(rounds_view_);
  set_up_view(orders_view_);
  rounds_view_->setModel(rounds_);
  orders_view_->setModel(orders_);
  // A long bot's profit is in the stake already: its value in quote would repeat it.
  rounds_view_->setColumnHidden(RoundsModel::kProfitQuote, !is_short(rounds_->bot()));

  auto* bar = new QHBoxLayout;
  bar->addWidget(summary_, 1);
  bar->addWidget(export_status_, 2);
  bar->addWidget(btn_export_rounds_);
  bar->addWidget(btn_export_orders_);

  auto* split = new QSplitter(Qt::Vertical);
  split->addWidget(rounds_view_);
  split->addWidget(orders_view_);
  split->setStretchFactor(0, 3);
  split->setStretchFactor(1, 1);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(6, 6, 6, 6);
  layout->addLayout(bar);
  layout->addWidget(split, 1);

  connect(rounds_view_->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
          &RoundsTab::show_orders);
  connect(btn_export_rounds_, &QPushButton::clicked, this, &RoundsTab::export_rounds);
  connect(btn_export_orders_, &QPushButton::clicked, this, &RoundsTab::export_orders);
  refresh_timer_.setInterval(kRefreshMs);
  connect(&refresh_timer_, &QTimer::timeout, this, &RoundsTab::refresh);
}

void RoundsTab::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  refresh();
  refresh_timer_.start();
}

void RoundsTab::hideEvent(QHideEvent* event) {
  refresh_timer_.stop();
  QWidget::hideEvent(event);
}

void RoundsTab::refresh() {
  if (loaded_ && !rounds_->stale()) return;
  const QModelIndex current = rounds_view_->currentIndex();
  const std::int64_t selected = current.isValid() ? rounds_->round_at(current.row()).round.id : 0;
  rounds_->reload();
  // Columns as wide as the first page's figures, once: later pages keep the widths the user sees.
  if (!loaded_) rounds_view_->resizeColumnsToContents();
  loaded_ = true;
  const std::int64_t n = rounds_->total();
  summary_->setText(n == 0 ? QString("No rounds yet") : QString("%1 round%2").arg(n).arg(n == 1 ? "" : "s"));
  btn_export_rounds_->setEnabled(n > 0);
  btn_export_orders_->setEnabled(n > 0);
  for (int row = 0; selected != 0 && row < rounds_->rowCount(); ++row) {
    if (rounds_->round_at(row).round.id == selected) {
      rounds_view_->setCurrentIndex(rounds_->index(row, 0));
      return;
    }
  }
  orders_->set_orders({});
}

void RoundsTab::show_orders() {
  const QModelIndex current = rounds_view_->currentIndex();
  if (!current.isValid()) {
    orders_->set_orders({});
    return;
  }
  try {
    orders_->set_orders(rounds_->history().orders_of_round(rounds_->round_at(current.row()).round.id));
    orders_view_->resizeColumnsToContents();
  } catch (const std::exception& e) {
    orders_->set_orders({});
    export_status_->setText(QString("Cannot read the orders: %1").arg(e.what()));
  }
}

void RoundsTab::save_csv(const QString& title, const QString& suggested,
                         const std::function<void(std::ostream&, const std::vector<HistoryRound>&)>& write) {
  const QString chosen = choose_file_ ? choose_file_(this, title, suggested) : QString();
  if (chosen.isEmpty()) return;
  const std::filesystem::path path = chosen.toStdU16String();
  // Written beside the target and renamed over it: a failed export never leaves half a file.
  std::filesystem::path part = path;
  part += ".part";
  try {
    const std::vector<HistoryRound> all = rounds_->history().rounds(rounds_->filter());
    {
      std::ofstream out(part, std::ios::binary | std::ios::trunc);
      if (!out) throw std::runtime_error("the file cannot be created");
      write(out, all);
      out.flush();
      if (!out) throw std::runtime_error("the file cannot be written");
    }
    std::filesystem::rename(part, path);
    export_status_->setText("Saved to " + QString::fromStdU16String(path.u16string()));
  } catch (const std::exception& e) {
    std::error_code ignored;
    std::filesystem::remove(part, ignored);
    export_status_->setText(QString("Cannot save %1: %2").arg(chosen, e.what()));
  }
}

void RoundsTab::export_rounds() {
  const HistoryBot& bot = rounds_->bot();
  save_csv("Export rounds", suggested_name(bot, "rounds"),
           [&](std::ostream& out, const std::vector<HistoryRound>& all) {
             write_rounds_csv(out, all, [&](std::int64_t) { return bot; });
           });
}

void RoundsTab::export_orders() {
  save_csv("Export orders", suggested_name(rounds_->bot(), "orders"),
           [&](std::ostream& out, const std::vector<HistoryRound>& all) {
             write_orders_csv(out, rounds_->history(), all);
           });
}

}  // namespace zenvor::app
