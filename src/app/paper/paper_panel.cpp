#include "app/paper/paper_panel.hpp"

#include <exception>
#include <map>

#include <QCoreApplication>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QPointer>
#include <QThreadPool>
#include <QVBoxLayout>

#include "common/number_format.hpp"
#include "core/bot.hpp"
#include "core/bots.hpp"
#include "exchange/exchanges.hpp"
#include "exchange/paper/paper_exchange.hpp"

namespace zenvor::app {
namespace {

constexpr const char* kGood = "font: 800 10pt \"Segoe UI\"; color: rgb(31, 210, 124);";
constexpr const char* kBad = "font: 800 10pt \"Segoe UI\"; color: rgb(209,39,107);";

std::shared_ptr<PaperExchange> paper_of(const std::shared_ptr<Bots>& bots) {
  if (!bots || !bots->exchanges()) return nullptr;
  return bots->exchanges()->paper();
}

QString text(double v) {
  return QString::fromStdString(float_to_str(v));
}

QLabel* cell(const QString& t, QWidget* parent, Qt::Alignment align = Qt::AlignRight | Qt::AlignVCenter) {
  auto* label = new QLabel(t, parent);
  label->setAlignment(align);
  return label;
}

}  // namespace

bool paper_bot_running(const Bots& bots) {
  for (const auto& bot : bots.bots()) {
    if (bot->exchange_name == PaperExchange::kId && bot->state.get() != State::STOPPED) return true;
  }
  return false;
}

PaperPanel::PaperPanel(std::shared_ptr<Bots> bots, QWidget* parent)
    : QWidget(parent), bots_(std::move(bots)), paper_(paper_of(bots_)) {
  setObjectName("PaperPanel");
  // The look of the key panels beside it.
  setStyleSheet(
      "QWidget { color: rgb(221, 221, 221); }"
      "#PaperPanel { background: transparent; }"
      "#exchange_block { background-color: #111827; border: none; border-radius: 5px; }"
      "QPushButton { border-radius: 5px; color: white; background-color: qlineargradient(spread:pad, x1:0, "
      "y1:0.5, x2:1, y2:0.5, stop:0 rgb(59, 130, 246), stop:1 rgb(139, 92, 246)); }"
      "QPushButton:hover { background-color: rgb(126,99,246); }"
      "QPushButton:pressed { background-color: rgb(103,109,246); }"
      "QPushButton:disabled { color: #707070; background-color: rgba(70,70,70,0.3); }");
  setMinimumHeight(200);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  auto* block = new QFrame(this);
  block->setObjectName("exchange_block");
  block->setMinimumSize(200, 200);
  outer->addWidget(block);
  auto* layout = new QVBoxLayout(block);

  auto* head = new QHBoxLayout();
  auto* title = new QLabel(kTitle, block);
  title->setObjectName("paper_title");
  title->setStyleSheet("font: 800 12pt \"Segoe UI\";");
  status = new QLabel(kNoKeys, block);
  status->setObjectName("paper_info");
  status->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  status->setStyleSheet(kGood);
  head->addWidget(title);
  head->addWidget(status, 1);
  layout->addLayout(head);

  price_source = new QLabel(block);
  price_source->setObjectName("price_source_label");
  layout->addWidget(price_source);

  wallet_grid_ = new QGridLayout();
  wallet_grid_->setObjectName("paper_wallet_layout");
  layout->addLayout(wallet_grid_);

  btn_reset = new QPushButton("Reset wallet", block);
  btn_reset->setObjectName("btn_reset_wallet");
  btn_reset->setMinimumHeight(26);
  layout->addWidget(btn_reset);
  connect(btn_reset, &QPushButton::clicked, this, &PaperPanel::btn_reset_clicked);

  if (paper_) {
    paper_->start();
  } else {
    set_status(kUnavailable, kBad);
    btn_reset->setEnabled(false);
  }
  timer = new QTimer(this);
  connect(timer, &QTimer::timeout, this, &PaperPanel::refresh);
  timer->start(kTickMs);
  refresh();
}

void PaperPanel::set_status(const QString& t, const char* style) {
  status->setText(t);
  status->setStyleSheet(style);
}

void PaperPanel::refresh() {
  if (!paper_) return;
  price_source->setText("Prices: " + QString::fromStdString(paper_->price_source()));
  while (QLayoutItem* item = wallet_grid_->takeAt(0)) {
    delete item->widget();
    delete item;
  }
  QWidget* owner = price_source->parentWidget();
  wallet_grid_->addWidget(cell("Currency", owner, Qt::AlignLeft | Qt::AlignVCenter), 0, 0);
  wallet_grid_->addWidget(cell("Free", owner), 0, 1);
  wallet_grid_->addWidget(cell("Used", owner), 0, 2);
  int row = 1;
  for (const auto& [currency, entry] : paper_->wallet()) {
    if (entry.free == 0.0 && entry.used == 0.0) continue;
    auto* name = cell(QString::fromStdString(currency), owner, Qt::AlignLeft | Qt::AlignVCenter);
    name->setObjectName("wallet_" + QString::fromStdString(currency));
    auto* free = cell(text(entry.free), owner);
    free->setObjectName("free_" + QString::fromStdString(currency));
    auto* used = cell(text(entry.used), owner);
    used->setObjectName("used_" + QString::fromStdString(currency));
    wallet_grid_->addWidget(name, row, 0);
    wallet_grid_->addWidget(free, row, 1);
    wallet_grid_->addWidget(used, row, 2);
    ++row;
  }
}

void PaperPanel::btn_reset_clicked() {
  if (!paper_ || busy_) return;
  if (bots_ && paper_bot_running(*bots_)) {
    set_status(kBotRunning, kBad);
    return;
  }
  if (confirm_ && !confirm_(this, "Reset wallet",
                            "The Paper wallet goes back to its starting balances; its open orders and "
                            "its trade history are dropped. This cannot be undone."))
    return;
  busy_ = true;
  btn_reset->setEnabled(false);
  set_status(kResetting, "");
  QPointer<PaperPanel> self(this);
  QThreadPool::globalInstance()->start([self, paper = paper_] {
    bool done = true;
    try {
      paper->reset_wallet();
    } catch (const std::exception&) {
      done = false;
    }
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [self, done] {
          if (!self) return;
          self->busy_ = false;
          self->btn_reset->setEnabled(true);
          self->set_status(done ? kResetDone : kResetFailed, done ? kGood : kBad);
          self->refresh();
          emit self->reset_finished();
        },
        Qt::QueuedConnection);
  });
}

QWidget* make_paper_panel(std::shared_ptr<Bots> bots) {
  if (!paper_of(bots)) return nullptr;
  return new PaperPanel(std::move(bots));
}

void show_price_source(QLabel* current_price_label, const std::shared_ptr<Bots>& bots,
                       const std::string& exchange_name) {
  if (!current_price_label || exchange_name != PaperExchange::kId) return;
  auto paper = paper_of(bots);
  auto* grid = current_price_label->parentWidget()
                   ? qobject_cast<QGridLayout*>(current_price_label->parentWidget()->layout())
                   : nullptr;
  if (!paper || !grid) return;
  const int index = grid->indexOf(current_price_label);
  if (index < 0) return;
  int row = 0, column = 0, rows = 0, columns = 0;
  grid->getItemPosition(index, &row, &column, &rows, &columns);
  auto* label = new QLabel(current_price_label->parentWidget());
  label->setObjectName("price_source_label");
  label->setStyleSheet("color: rgb(156, 163, 175);");
  grid->addWidget(label, row, column + columns);
  auto update = [label, paper] { label->setText(QString::fromStdString(paper->price_source())); };
  update();
  auto* timer = new QTimer(label);
  QObject::connect(timer, &QTimer::timeout, label, update);
  timer->start(PaperPanel::kTickMs);
}

void add_first_run_line(QStackedWidget* pages, QWidget* home, std::shared_ptr<Bots> bots) {
  if (!pages || !home) return;
  auto* layout = home->layout();
  if (!layout) {
    layout = new QVBoxLayout(home);
    static_cast<QVBoxLayout*>(layout)->addStretch(1);
  }
  auto* label = new QLabel(kFirstRunLine, home);
  label->setObjectName("first_run_label");
  label->setAlignment(Qt::AlignCenter);
  label->setStyleSheet("color: rgb(221, 221, 221); font: 11pt \"Segoe UI\"; padding: 12px;");
  layout->addWidget(label);
  auto update = [label, bots] { label->setVisible(!bots || bots->bots().empty()); };
  update();
  QObject::connect(pages, &QStackedWidget::currentChanged, label, update);
}

}  // namespace zenvor::app
