#include "app/bot_page/bot_page.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <exception>
#include <limits>
#include <string_view>
#include <vector>

#include <QAbstractItemView>
#include <QCompleter>
#include <QCoreApplication>
#include <QEvent>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIcon>
#include <QLabel>
#include <QPointer>
#include <QStyle>
#include <QThreadPool>

#include "app/bot_page/more_sub_menu.hpp"
#include "app/bot_page/position_box.hpp"
#include "app/bot_page/price_chart.hpp"
#include "app/bot_page/risk_group.hpp"
#include "app/bot_page/rounds_tab.hpp"
#include "app/filters_form/filters_form.hpp"
#include "app/paper/paper_panel.hpp"
#include "common/clock.hpp"
#include "common/number_format.hpp"
#include "core/bot.hpp"
#include "core/bots.hpp"
#include "core/entry_filters.hpp"
#include "core/request_budget.hpp"
#include "core/setting_ranges.hpp"
#include "exchange/exchange.hpp"
#include "exchange/exchanges.hpp"
#include "repository/records.hpp"
#include "settings/settings.hpp"

// Resources of a static library are registered by hand, outside any namespace; the page may be shown
// before (or without) the main window, which registers them too.
static void init_bot_page_resources() {
  static const bool once = [] {
    Q_INIT_RESOURCE(resources);
    return true;
  }();
  (void)once;
}

namespace zenvor::app {
namespace {

constexpr std::size_t kNoLogs = std::numeric_limits<std::size_t>::max();

QString str(double v) {
  return QString::fromStdString(float_to_str(v));
}

QString capitalized(const std::string& name) {
  QString s = QString::fromStdString(name).toLower();
  if (!s.isEmpty()) s[0] = s[0].toUpper();
  return s;
}

// One decimal and a percent sign; "-" when the divisor is 0 (no figure to show).
QString percent_cell(double numerator, double divisor) {
  if (divisor == 0.0) return "-";
  return QString::number(numerator / divisor * 100.0, 'f', 1) + "%";
}

// A log line as the log view shows it: a round's start time, logged in Unix milliseconds, as a
// local date.
QString readable_line(const std::string& line) {
  for (const std::string_view prefix : {std::string_view("Start at: "), std::string_view("Time start: ")}) {
    if (line.rfind(prefix, 0) != 0) continue;
    const std::string_view ms(line.data() + prefix.size(), line.size() - prefix.size());
    std::int64_t value = 0;
    const auto [end, ec] = std::from_chars(ms.data(), ms.data() + ms.size(), value);
    if (ec == std::errc() && end == ms.data() + ms.size() && value > 0)
      return QString::fromStdString(std::string(prefix) + local_date_time(value));
  }
  return QString::fromStdString(line);
}

QTableWidgetItem* cell(const QString& text) {
  auto* item = new QTableWidgetItem(text);
  item->setTextAlignment(Qt::AlignCenter);
  return item;
}

// Columns share the table's width while their figures fit; otherwise each is as wide as its
// figures and the table scrolls sideways, so no header is cut and no figure breaks over two lines.
void fit_columns(QTableWidget* table) {
  QHeaderView* header = table->horizontalHeader();
  const QFontMetrics metrics(table->font());
  constexpr int kCellMargin = 24;
  const QFontMetrics header_metrics(header->font());
  int needed = 0;
  for (int c = 0; c < table->columnCount(); ++c) {
    const QTableWidgetItem* title = table->horizontalHeaderItem(c);
    int width = std::max(header->minimumSectionSize(),
                         title ? header_metrics.horizontalAdvance(title->text()) + kCellMargin : 0);
    for (int r = 0; r < table->rowCount(); ++r) {
      if (const QTableWidgetItem* item = table->item(r, c))
        width = std::max(width, metrics.horizontalAdvance(item->text()) + kCellMargin);
    }
    needed += width;
  }
  const auto mode =
      needed <= table->viewport()->width() ? QHeaderView::Stretch : QHeaderView::ResizeToContents;
  if (header->sectionResizeMode(0) != mode) header->setSectionResizeMode(mode);
}

// Fits a table's columns again whenever it is resized.
class ColumnFitter : public QObject {
 public:
  explicit ColumnFitter(QTableWidget* table) : QObject(table), table_(table) {
    table->installEventFilter(this);
  }
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == table_ && event->type() == QEvent::Resize) fit_columns(table_);
    return false;
  }

 private:
  QTableWidget* table_;
};

void set_up_table(QTableWidget* table, const QStringList& headers) {
  table->setColumnCount(static_cast<int>(headers.size()));
  table->setHorizontalHeaderLabels(headers);
  // Columns as wide as their figures, the last one taking what is left; a narrow window scrolls
  // sideways instead of cutting a header or breaking a figure over two lines.
  table->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
  table->horizontalHeader()->setMinimumSectionSize(56);
  new ColumnFitter(table);
  table->setWordWrap(false);
  table->setTextElideMode(Qt::ElideNone);
  table->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  table->verticalHeader()->setVisible(false);
  table->setFocusPolicy(Qt::NoFocus);
}

// The figures of one grid row as the tables show them; the used balance runs over the rows before.
struct RowCells {
  QString price, coverage, amount, cost, used, profit_price, profit;
  double coverage_value = 0.0;
  double used_value = 0.0;
  bool has_coverage = false;
  bool has_used = false;
};

}  // namespace

// How the page prints a bot's figures: prices and amounts at the market's precision, money at its
// currency's usual decimals (float dust as 0); the shortest form while the market is not known.
struct BotPage::Figures {
  std::optional<int> price_decimals;
  std::optional<int> amount_decimals;
  std::string base, stake;
  bool is_long = true;

  QString price(double v) const {
    return price_decimals ? QString::fromStdString(fixed_to_str(v, *price_decimals)) : str(v);
  }
  QString amount(double v) const {
    return amount_decimals ? QString::fromStdString(fixed_to_str(v, *amount_decimals)) : str(v);
  }
  QString money(double v, const std::string& currency) const {
    return QString::fromStdString(money_to_str(v, currency));
  }
  // Profits and the balance limit: stake for a long bot, base for a short one.
  QString budget(double v) const { return money(v, is_long ? stake : base); }
};

namespace {

RowCells row_cells(const RowModel& row, double start_price, double balance_limit, const BotPage::Figures& f,
                   double& total) {
  const bool is_long = f.is_long;
  RowCells c;
  total += is_long ? row.cost : row.amount;
  c.price = f.price(row.price);
  if (start_price != 0.0) {
    c.coverage_value = (is_long ? start_price - row.price : row.price - start_price) / start_price * 100.0;
    c.has_coverage = true;
  }
  c.coverage = percent_cell(is_long ? start_price - row.price : row.price - start_price, start_price);
  if (balance_limit != 0.0) {
    c.used_value = total / balance_limit * 100.0;
    c.has_used = true;
  }
  c.used = percent_cell(total, balance_limit);
  c.amount = f.amount(row.amount);
  c.cost = f.money(row.cost, f.stake);
  c.profit_price = f.price(row.profit_price);
  c.profit = f.budget(row.profit);
  return c;
}

void put_row(QTableWidget* table, int r, const RowCells& c) {
  const QString texts[] = {c.price, c.coverage, c.amount, c.cost, c.used, c.profit_price, c.profit};
  for (int col = 0; col < 7; ++col) table->setItem(r, col, cell(texts[col]));
}

// What each field of the form does, with an example.
struct FieldTip {
  const char* name;
  const char* tip;
};
constexpr FieldTip kFieldTips[] = {
    {"base_currency_lineEdit", "The currency the bot trades, for example BTC."},
    {"stake_currency_lineEdit", "The currency it is priced in and paid with, for example USDT."},
    {"exchange_comboBox", "The exchange the bot trades on. Exchanges appear here once their API keys work."},
    {"strategy_comboBox",
     "LONG buys below the market and sells higher; SHORT sells above the market and buys back lower."},
    {"first_step_doubleSpinBox",
     "First step: how far from the start price the first order sits, in %. 0.1 puts a long bot's first "
     "buy 0.1 % below the price."},
    {"open_orders_spinBox",
     "How many entry orders are kept open on the exchange at once, for example 2; the next level is "
     "placed when one fills."},
    {"type_limits_comboBox",
     "Whether the balance limit is a share of the free balance (%) or an amount of the currency."},
    {"orders_step_doubleSpinBox",
     "Order step: the distance between two levels of the grid, in %, for example 0.2."},
    {"profit_doubleSpinBox",
     "Profit: how far the take-profit order sits from the average entry price, in %, before fees. "
     "0.5 sells a long position 0.5 % above what it cost."},
    {"balance_limit_doubleSpinBox",
     "Balance limit: the most one round may spend, as % of the free balance (100 = all of it) or as "
     "an amount."},
    {"step_plus_doubleSpinBox",
     "Step plus: how much each step grows over the one before, in %. 0.4 makes a 0.2 % step 0.2008 % "
     "at the next level."},
    {"reload_doubleSpinBox",
     "Reload orders: how far the price may run away from a grid with no fills before the grid is "
     "built again at the new price, in %, for example 0.5."},
    {"order_size_doubleSpinBox",
     "Order size: the first order's share of the balance limit, in %. 3.4 of 1000 USDT is a first buy "
     "of 34 USDT."},
    {"martingale_doubleSpinBox",
     "Martingale: how much each order grows over the one before, in %. 18 makes a 34 USDT order "
     "40.12 USDT at the next level."},
    {"interval_doubleSpinBox", "Request pause: the seconds the bot waits between two looks at the exchange."},
    {"radio_filters_active",
     "Filters state: the dot is green when the entry filters are switched on; a new round then waits "
     "until every filter on the Filters tab is met. Red: filters are ignored."},
};

// The numeric fields of the form with the column each one edits; the balance limit's column
// follows the limit type.
struct FieldColumn {
  const char* widget;
  const char* column;
};
constexpr FieldColumn kFieldColumns[] = {
    {"first_step_doubleSpinBox", "first_step"},  {"open_orders_spinBox", "open_orders"},
    {"orders_step_doubleSpinBox", "order_step"}, {"profit_doubleSpinBox", "profit"},
    {"balance_limit_doubleSpinBox", nullptr},    {"step_plus_doubleSpinBox", "step_plus"},
    {"reload_doubleSpinBox", "reload"},          {"order_size_doubleSpinBox", "order_size"},
    {"martingale_doubleSpinBox", "martingale"},  {"interval_doubleSpinBox", "interval"},
};

const char* tip_of(const char* widget) {
  for (const FieldTip& t : kFieldTips) {
    if (std::string_view(t.name) == widget) return t.tip;
  }
  return "";
}

// The settings that shape a grid, which is built at the start of a round; a running round reads
// the others (profit, reload, open orders, pause, an absolute limit, filters) at its next step.
std::array<double, 6> grid_shape(const BotSettingsModel& s) {
  return {s.first_step, s.order_step, s.step_plus,
          s.order_size, s.martingale, s.limit_in_percent == 1 ? s.balance_limit_p.get() : -1.0};
}

QString order_line(const Order& o, const std::string& base, const std::string& stake) {
  return QString("%1 %2 %3 at %4 %5 (#%6)")
      .arg(QString::fromStdString(std::string(o.side_name())), str(o.amount), QString::fromStdString(base),
           str(o.price), QString::fromStdString(stake), QString::fromStdString(o.id));
}

QString orders_left_phrase(std::size_t n) {
  if (n == 0) return "No order is open on the exchange.";
  return n == 1 ? QString("1 open order stays on the exchange.")
                : QString("%1 open orders stay on the exchange.").arg(n);
}

const char* const kPageStyle =
    "QWidget { color: rgb(221, 221, 221); }"
    "#bot_page { background-color: #111827; }"
    "#top_bar, #identity_row, #settings_panel, #risk_group { background-color: #171f2e; border-radius: 5px; }"
    "#risk_group { margin-top: 16px; } #risk_group::title { subcontrol-origin: margin; left: 10px; }"
    "QLineEdit, QComboBox, QSpinBox, QDoubleSpinBox { color: rgb(230, 230, 230); background-color: #111827;"
    " border: 1px solid #2c3644; border-radius: 4px; padding: 2px 4px; }"
    "QLineEdit:focus, QComboBox:focus, QSpinBox:focus, QDoubleSpinBox:focus { border: 1px solid #437DF6; }"
    "QComboBox QAbstractItemView { color: rgb(230, 230, 230); background-color: #1F2835;"
    " selection-background-color: #437DF6; selection-color: white; outline: none; }"
    "QLineEdit:disabled, QComboBox:disabled, QSpinBox:disabled, QDoubleSpinBox:disabled {"
    " color: #6b6f78; background-color: #1a2233; border: 1px solid #1F2835; }"
    "QAbstractSpinBox[refused=\"true\"] { border: 1px solid rgb(209,39,107); }"
    "#settings_error_label { color: rgb(240, 90, 130); }"
    "QToolTip { color: rgb(230, 230, 230); background-color: #1F2835; border: 1px solid #437DF6; }"
    "#left_orders_box { background-color: #3a2a12; border-radius: 5px; }"
    "#btn_cancel_left_orders { background-color: rgb(209,39,107); padding: 4px 10px; }"
    "QPushButton { border-radius: 5px; color: white; }"
    "#btn_save { background-color: rgb(68,126,246); }"
    "#btn_start { background-color: rgb(31,210,124); }"
    "#btn_stop { background-color: rgb(209,39,107); }"
    "#btn_more { background-color: transparent; }"
    "#btn_reload_balance, #btn_reload_price { background-color: rgb(68,126,246); }"
    "QPushButton:disabled, #btn_save:disabled, #btn_start:disabled, #btn_stop:disabled {"
    " color: #707070; background-color: rgba(70,70,70,0.3); }"
    "QRadioButton::indicator { width: 10px; height: 10px; border-radius: 5px; background-color: "
    "rgb(209,39,107); }"
    "QRadioButton::indicator:checked { background-color: rgb(144,238,144); }"
    "QTabWidget::pane { border: none; background-color: #171f2e; border-radius: 5px; }"
    "QTabBar::tab { min-width: 90px; max-width: 120px; min-height: 30px; max-height: 30px;"
    " border-top-left-radius: 5px; border-top-right-radius: 5px; background-color: #1F2835; color: #999999; }"
    "QTabBar::tab:selected { color: white; background-color: qlineargradient(spread:pad, x1:0, y1:0.5, x2:1,"
    " y2:0.5, stop:0 rgb(59,130,246), stop:1 rgb(139,92,246)); }"
    "#info_strip QFrame, #position_box { background-color: #111827; border-radius: 5px; }"
    "QTableWidget { background-color: #111827; alternate-background-color: #1a2233; gridline-color: #2c3644;"
    " border: none; }"
    "QHeaderView { background-color: #1F2835; }"
    "QHeaderView::section { background-color: #1F2835; color: #CCCCCC; border: none; padding: 3px 2px; }"
    "QPlainTextEdit { background-color: #111827; border: none; }";

}  // namespace

BotPage::BotPage(std::shared_ptr<Bots> bots, std::shared_ptr<Bot> bot,
                 std::shared_ptr<Settings> global_settings, QWidget* parent)
    : BotPageBase(parent),
      bots_(std::move(bots)),
      bot_(std::move(bot)),
      global_settings_(std::move(global_settings)) {
  init_bot_page_resources();
  ui.setupUi(this);
  setAttribute(Qt::WA_StyledBackground);
  setStyleSheet(kPageStyle);
  ui.btn_save->setIcon(QIcon(":/icons_svg/images/icons_svg/icon_save.svg"));
  ui.btn_start->setIcon(QIcon(":/icons_svg/images/icons_svg/icon_start.svg"));
  ui.btn_stop->setIcon(QIcon(":/icons_svg/images/icons_svg/icon_stop.svg"));
  ui.btn_more->setIcon(QIcon(":/icons_svg/images/icons_svg/icon_more_options.svg"));
  ui.btn_reload_balance->setIcon(QIcon(":/icons_svg/images/icons_svg/reload.svg"));
  ui.btn_reload_price->setIcon(QIcon(":/icons_svg/images/icons_svg/reload.svg"));

  auto* hint = new QLabel(kKeysHint, ui.identity_row);
  hint->setObjectName("exchange_hint_label");
  hint->setTextFormat(Qt::RichText);
  hint->setStyleSheet("color: #999999;");
  hint->hide();
  ui.identity_layout->insertWidget(ui.identity_layout->indexOf(ui.exchange_comboBox) + 1, hint);
  connect(hint, &QLabel::linkActivated, this, [this] { emit open_keys(); });

  auto* left_box = new QFrame(this);
  left_box->setObjectName("left_orders_box");
  auto* left_layout = new QHBoxLayout(left_box);
  left_layout->setContentsMargins(10, 6, 10, 6);
  auto* left_label = new QLabel(left_box);
  left_label->setObjectName("left_orders_label");
  left_label->setWordWrap(true);
  left_label->setTextInteractionFlags(Qt::TextSelectableByMouse);
  auto* left_cancel = new QPushButton("Cancel them", left_box);
  left_cancel->setObjectName("btn_cancel_left_orders");
  left_cancel->setCursor(Qt::PointingHandCursor);
  left_layout->addWidget(left_label, 1);
  left_layout->addWidget(left_cancel);
  left_box->hide();
  ui.bot_page_layout->insertWidget(ui.bot_page_layout->indexOf(ui.identity_row) + 1, left_box);
  connect(left_cancel, &QPushButton::clicked, this, &BotPage::cancel_left_orders);
  auto* fees = new QLabel(kPreviewFees, ui.tab_test_trade);
  fees->setObjectName("preview_fees_label");
  fees->setWordWrap(true);
  fees->setStyleSheet("color: #999999; font-size: 8pt;");
  ui.test_trade_layout->insertWidget(ui.test_trade_layout->indexOf(ui.grid_table), fees);
  risk_ = new RiskGroup(this);
  ui.bot_page_layout->insertWidget(ui.bot_page_layout->indexOf(ui.settings_panel) + 1, risk_);
  connect(risk_, &RiskGroup::changed, this, &BotPage::on_change_settings);
  risk_live_ = new QLabel(ui.tab_live_trade);
  risk_live_->setObjectName("risk_live_label");
  risk_live_->setWordWrap(true);
  ui.live_trade_layout->insertWidget(ui.live_trade_layout->indexOf(ui.info_strip) + 1, risk_live_);
  risk_preview_ = new QLabel(ui.tab_test_trade);
  risk_preview_->setObjectName("risk_preview_label");
  risk_preview_->setWordWrap(true);
  ui.test_trade_layout->insertWidget(ui.test_trade_layout->indexOf(ui.grid_table), risk_preview_);
  auto* refused = new QLabel(ui.settings_panel);
  refused->setObjectName("settings_error_label");
  refused->setWordWrap(true);
  refused->hide();
  ui.settings_layout->addWidget(refused, ui.settings_layout->rowCount(), 0, 1,
                                ui.settings_layout->columnCount());
  set_tooltips();
  // A long status (a refusal with its reason) wraps beside the buttons instead of pushing them away.
  ui.bot_info->setWordWrap(true);
  ui.bot_info->setMaximumWidth(400);
  ui.bot_info->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  {
    // Under the status, beside Start: the request budget of the bot's exchange.
    auto* status_column = new QVBoxLayout;
    status_column->setSpacing(0);
    ui.top_bar_layout->insertLayout(ui.top_bar_layout->indexOf(ui.bot_info), status_column);
    ui.top_bar_layout->removeWidget(ui.bot_info);
    status_column->addWidget(ui.bot_info);
    budget_ = new QLabel(ui.top_bar);
    budget_->setObjectName("budget_label");
    budget_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    budget_->setStyleSheet("font: 8pt \"Segoe UI\"; color: rgb(156, 163, 175);");
    budget_->hide();
    status_column->addWidget(budget_, 0, Qt::AlignRight);
  }
  // Captions never shrink below their text: the fields beside them give way instead.
  for (QWidget* area : {static_cast<QWidget*>(ui.settings_panel), static_cast<QWidget*>(ui.identity_row),
                        static_cast<QWidget*>(ui.info_strip)}) {
    for (QLabel* label : area->findChildren<QLabel*>()) {
      if (label->objectName() != "settings_error_label" && label->objectName() != "exchange_hint_label")
        label->setMinimumWidth(label->sizeHint().width());
    }
  }

  _create_new = false;
  _current_tab_index = 0;
  new_ = !bot_;
  if (new_) {
    settings_ = std::make_shared<BotSettingsModel>();
  } else {
    settings_ = bot_->settings();
    if (!settings_) {
      // A bot always has a settings row; a missing one is edited as the defaults and stored by Save.
      settings_ = std::make_shared<BotSettingsModel>();
      settings_->bot_id = bot_->id.get();
      bot_->set_settings(settings_);
    }
    connect(ui.btn_start, &QPushButton::clicked, this, &BotPage::start_bot);
    connect(ui.btn_stop, &QPushButton::clicked, this, &BotPage::stop_bot);
  }

  update_info();
  ui.bot_info->clear();
  if (global_settings_) {
    const std::vector<std::string> working = global_settings_->working_exchanges();
    for (const std::string& name : working) ui.exchange_comboBox->addItem(QString::fromStdString(name));
    const bool paper_only =
        std::all_of(working.begin(), working.end(), [](const std::string& name) { return name == "Paper"; });
    findChild<QLabel*>("exchange_hint_label")->setVisible(paper_only);
  }

  for (QDoubleSpinBox* box : findChildren<QDoubleSpinBox*>()) {
    if (box == ui.dry_run_balance || box == ui.dry_run_price) continue;
    connect(box, &QDoubleSpinBox::valueChanged, this, &BotPage::on_change_settings);
  }
  connect(ui.open_orders_spinBox, &QSpinBox::valueChanged, this, &BotPage::on_change_settings);
  connect(ui.type_limits_comboBox, &QComboBox::currentIndexChanged, this, &BotPage::type_limits_changed);
  connect(ui.base_currency_lineEdit, &QLineEdit::textChanged, this, &BotPage::creating_new);
  connect(ui.stake_currency_lineEdit, &QLineEdit::textChanged, this, &BotPage::creating_new);
  connect(ui.strategy_comboBox, &QComboBox::currentIndexChanged, this, &BotPage::creating_new);
  connect(ui.exchange_comboBox, &QComboBox::currentIndexChanged, this, &BotPage::creating_new);
  connect(ui.exchange_comboBox, &QComboBox::currentIndexChanged, this, &BotPage::offer_pairs);
  connect(ui.btn_save, &QPushButton::clicked, this, &BotPage::save_settings);
  connect(ui.btn_more, &QPushButton::clicked, this, &BotPage::show_submenu);
  connect(ui.radio_filters_active, &QRadioButton::toggled, this, &BotPage::update_filters_active);
  connect(ui.btn_reload_balance, &QPushButton::clicked, this, &BotPage::update_balance);
  connect(ui.btn_reload_price, &QPushButton::clicked, this, &BotPage::update_price);
  connect(ui.dry_run_balance, &QDoubleSpinBox::valueChanged, this, &BotPage::update_grid_table);
  connect(ui.dry_run_price, &QDoubleSpinBox::valueChanged, this, &BotPage::update_grid_table);

  ui.btn_save->setEnabled(false);
  load_settings();
  update_status();

  sub_menu_ = new MoreSubMenu(this);
  connect(sub_menu_, &MoreSubMenu::status, this, &BotPage::sub_menu_clicked);
  connect(ui.tabWidget, &QTabWidget::currentChanged, this, &BotPage::tab_changed);
  set_filters_forms();

  set_up_table(ui.current_grid_table,
               {"Price", "Coverage", "Amount", "Cost", "Used balance", "Profit price", "Profit", "Order"});
  set_up_table(ui.grid_table,
               {"Price", "Coverage", "Amount", "Cost", "Used balance", "Profit price", "Profit"});
  set_up_table(ui.filter_table, {"Name", "Size", "Timeframe", "Current value", "Sumbol", "Value/Price"});
  ui.widget_current_grid->hide();
  ui.widget_filter_info->hide();
  // The tables take the height of the tab; the spacer below them only fills a tab with both hidden.
  ui.live_trade_layout->setStretchFactor(ui.widget_current_grid, 1);
  ui.live_trade_layout->setStretchFactor(ui.widget_filter_info, 1);

  if (new_) {
    ui.tabWidget->hide();
    // The form keeps its natural height at the top; the free space goes below it.
    ui.bot_page_layout->addStretch(1);
    ui.btn_save->setEnabled(true);
    ui.btn_save->setText("Create");
  } else {
    set_up_live_views();
    ui.tabWidget->addTab(new RoundsTab(History::of_store(bot_->store()), history_bot(*bot_), ui.tabWidget),
                         "Rounds");
    show_price_source(ui.current_price_label, bots_, bot_->exchange_name);
    update_left_orders();
    update_budget();
  }
  offer_pairs();
}

BotPage::~BotPage() = default;

bool BotPage::is_long() const {
  return !bot_ || bot_->strategy.value_or(Strategies::LONG) == Strategies::LONG;
}

void BotPage::set_status_line(const QString& text) {
  ui.bot_info->setText(text);
  ui.bot_info->setToolTip(text);
}

void BotPage::set_tooltips() {
  for (const FieldTip& t : kFieldTips) {
    if (auto* w = findChild<QWidget*>(t.name)) w->setToolTip(t.tip);
  }
  // The captions say the same as their fields.
  for (int i = 1; i <= 12; ++i) {
    auto* label = findChild<QLabel*>(QString("setting_label_%1").arg(i));
    QWidget* field =
        label ? ui.settings_layout->itemAt(ui.settings_layout->indexOf(label) + 1)->widget() : nullptr;
    if (field) label->setToolTip(field->toolTip());
  }
  ui.btn_save->setToolTip("Stores the settings; on a new bot, creates it.");
  ui.btn_start->setToolTip("Starts the bot; while it is stopping, lets it carry on instead.");
  ui.btn_stop->setToolTip("Stops the bot after its current round: the round ends with its take profit.");
  ui.btn_more->setToolTip("Sell all and stop, Forced stop, Reset profit, Delete");
}

void BotPage::offer_pairs() {
  auto registry = bots_ ? bots_->exchanges() : nullptr;
  const std::string exchange = ui.exchange_comboBox->currentText().toLower().toStdString();
  // Before the registry is ready the lookup would wait for it; the pairs are offered from the next
  // change of exchange on.
  if (!registry || !registry->inited() || exchange.empty()) return;
  QPointer<BotPage> self(this);
  QThreadPool::globalInstance()->start([self, registry, exchange] {
    QStringList symbols;
    try {
      if (auto adapter = registry->get(exchange)) {
        if (auto markets = adapter->markets()) {
          for (const auto& [symbol, market] : *markets) {
            if (market.active) symbols << QString::fromStdString(symbol);
          }
        }
      }
    } catch (const std::exception&) {
      return;  // no pairs to offer; Create still checks the pair
    }
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [self, symbols, exchange] {
          if (!self || self->ui.exchange_comboBox->currentText().toLower().toStdString() != exchange) return;
          auto* completer = new QCompleter(symbols, self);
          completer->setCaseSensitivity(Qt::CaseInsensitive);
          completer->setFilterMode(Qt::MatchStartsWith);
          completer->setObjectName("pairs_completer");
          completer->popup()->setStyleSheet(
              "QListView { color: rgb(230, 230, 230); background-color: #1F2835;"
              " selection-background-color: #437DF6; }");
          // A chosen "ETH/USDT" fills both currency fields.
          QObject::connect(
              completer, qOverload<const QString&>(&QCompleter::activated), self,
              [page = self.data()](const QString& symbol) {
                const QStringList parts = symbol.split('/');
                if (parts.size() != 2) return;
                QTimer::singleShot(0, page, [page, parts] {
                  page->ui.base_currency_lineEdit->setText(parts[0]);
                  page->ui.stake_currency_lineEdit->setText(parts[1]);
                });
              },
              Qt::QueuedConnection);
          if (auto* old = self->ui.base_currency_lineEdit->completer()) old->deleteLater();
          self->ui.base_currency_lineEdit->setCompleter(completer);
        },
        Qt::QueuedConnection);
  });
}

bool BotPage::confirm_action(const QString& word) {
  if (!confirm_) return true;
  const BotSnapshot s = bot_->snapshot(kNoLogs);
  const QString name =
      QString::fromStdString(bot_->base_currency + "/" + bot_->stake_currency + " " +
                             std::string(to_name(bot_->strategy.value_or(Strategies::LONG))));
  const QString currency = QString::fromStdString(is_long() ? bot_->stake_currency : bot_->base_currency);
  const std::size_t open = s.open_orders().size();
  if (word == "extra_stop") {
    return confirm_(this, "Sell all and stop",
                    QString("The bot %1 cancels its open orders, sells what this round bought at the "
                            "market price and stops. %2")
                        .arg(name, open ? QString("%1 open orders will be canceled.").arg(open)
                                        : QString("No order is open.")));
  }
  if (word == "forced_stop") {
    return confirm_(this, "Forced stop",
                    QString("The bot %1 stops at once, without closing its round. %2")
                        .arg(name, orders_left_phrase(open)));
  }
  if (word == "reset_profit") {
    return confirm_(this, "Reset profit",
                    QString("The total profit of %1 (%2 %3) is set to 0. This cannot be undone.")
                        .arg(name, str(s.profit), currency));
  }
  if (word == "delete") {
    const std::size_t left = bot_->left_open_orders().size();
    return confirm_(this, "Delete",
                    QString("The bot %1, its settings and its round record are deleted. %2")
                        .arg(name, left ? orders_left_phrase(left) : QString("This cannot be undone.")));
  }
  return true;
}

void BotPage::update_left_orders() {
  auto* box = findChild<QFrame*>("left_orders_box");
  if (!bot_ || !box) return;
  const std::vector<Order> left =
      bot_->state.get() == State::STOPPED ? bot_->left_open_orders() : std::vector<Order>{};
  if (left.empty()) {
    box->hide();
    return;
  }
  QStringList lines;
  for (const Order& o : left) lines << order_line(o, bot_->base_currency, bot_->stake_currency);
  findChild<QLabel*>("left_orders_label")
      ->setText(QString("The forced stop left %1 open on the exchange: %2.")
                    .arg(left.size() == 1 ? QString("1 order") : QString("%1 orders").arg(left.size()),
                         lines.join("; ")));
  findChild<QPushButton*>("btn_cancel_left_orders")->setEnabled(!cancelling_left_orders_);
  box->show();
}

void BotPage::cancel_left_orders() {
  if (!bot_ || cancelling_left_orders_) return;
  cancelling_left_orders_ = true;
  findChild<QPushButton*>("btn_cancel_left_orders")->setEnabled(false);
  set_status_line("Canceling the orders left open...");
  QPointer<BotPage> self(this);
  QThreadPool::globalInstance()->start([self, bot = bot_] {
    const std::vector<std::string> failed = bot->cancel_left_orders();
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [self, failed] {
          if (!self) return;
          self->cancelling_left_orders_ = false;
          self->set_status_line(
              failed.empty() ? QString("Orders canceled")
                             : QString("%1 orders could not be canceled: filled or gone").arg(failed.size()));
          self->update_left_orders();
        },
        Qt::QueuedConnection);
  });
}

void BotPage::update_info() {
  if (new_) {
    ui.trade_pair->setText("? / ?");
    ui.trade_exchange->clear();
    return;
  }
  const QString base = QString::fromStdString(bot_->base_currency);
  const QString stake = QString::fromStdString(bot_->stake_currency);
  ui.trade_pair->setText(base + " / " + stake);
  ui.trade_exchange->setText(capitalized(bot_->exchange_name));
  const QSignalBlocker b1(ui.base_currency_lineEdit);
  const QSignalBlocker b2(ui.stake_currency_lineEdit);
  const QSignalBlocker b3(ui.strategy_comboBox);
  ui.base_currency_lineEdit->setText(base);
  ui.stake_currency_lineEdit->setText(stake);
  ui.strategy_comboBox->setCurrentText(
      QString::fromStdString(std::string(to_name(bot_->strategy.value_or(Strategies::LONG)))));
}

void BotPage::load_settings() {
  if (!new_) {
    const int i = ui.exchange_comboBox->findText(capitalized(bot_->exchange_name));
    if (i >= 0) {
      const QSignalBlocker block(ui.exchange_comboBox);
      ui.exchange_comboBox->setCurrentIndex(i);
    }
    ui.aviable_base_currency_title->setText(QString::fromStdString(bot_->base_currency));
    ui.aviable_stake_currency_title->setText(QString::fromStdString(bot_->stake_currency));
  }
  const BotSettingsModel& s = *settings_;
  ui.martingale_doubleSpinBox->setValue(s.martingale);
  ui.reload_doubleSpinBox->setValue(s.reload);
  ui.open_orders_spinBox->setValue(s.open_orders);
  ui.interval_doubleSpinBox->setValue(s.interval);
  ui.profit_doubleSpinBox->setValue(s.profit);
  ui.order_size_doubleSpinBox->setValue(s.order_size);
  ui.step_plus_doubleSpinBox->setValue(s.step_plus);
  ui.first_step_doubleSpinBox->setValue(s.first_step);
  ui.orders_step_doubleSpinBox->setValue(s.order_step);
  {
    // The switch shows the record; toggling it by hand is what writes the record.
    const QSignalBlocker block(ui.radio_filters_active);
    ui.radio_filters_active->setChecked(s.filters_active.get());
    show_filters_switch();
  }
  {
    const QSignalBlocker block(ui.type_limits_comboBox);
    ui.type_limits_comboBox->clear();
    QString absolute = "Numbers";
    if (!new_) absolute = QString::fromStdString(is_long() ? bot_->stake_currency : bot_->base_currency);
    ui.type_limits_comboBox->addItem(absolute);
    ui.type_limits_comboBox->addItem("%");
    const bool percent = s.limit_in_percent == 1;
    ui.type_limits_comboBox->setCurrentIndex(percent ? 1 : 0);
    ui.balance_limit_doubleSpinBox->setValue(percent ? s.balance_limit_p : s.balance_limit_n);
  }
  risk_->load(s);
  refused_setting();
  ui.btn_save->setEnabled(false);
}

BotPage::Figures BotPage::figures() const {
  Figures f;
  f.is_long = is_long();
  if (!bot_) return f;
  f.base = bot_->base_currency;
  f.stake = bot_->stake_currency;
  auto market = bot_->market.get();
  auto adapter = bot_->exchange.get();
  if (!market || !adapter) return f;
  const PrecisionMode mode = adapter->precisionMode();
  if (mode == PrecisionMode::significant_digits) return f;
  const bool tick = mode == PrecisionMode::tick_size;
  if (market->precision.price) f.price_decimals = precision_decimals(*market->precision.price, tick);
  if (market->precision.amount) f.amount_decimals = precision_decimals(*market->precision.amount, tick);
  return f;
}

std::shared_ptr<Exchange> BotPage::good_adapter() const {
  if (!bot_) return nullptr;
  auto adapter = bot_->exchange.get();
  return adapter && adapter->good() ? adapter : nullptr;
}

void BotPage::type_limits_changed(int index) {
  const BotSettingsModel& s = *settings_;
  if (index == 1) {
    ui.balance_limit_doubleSpinBox->setValue(s.balance_limit_p);
    return;
  }
  if (s.balance_limit_n == 0.0) {
    if (auto adapter = good_adapter()) {
      // Pre-fill the absolute limit with what the bot can use now.
      const State state = bot_->state;
      auto grid = bot_->grid.get();
      if ((state == State::RUNNING || state == State::STOPPING) && grid) {
        ui.balance_limit_doubleSpinBox->setValue(grid->balance_limit);
      } else {
        ui.balance_limit_doubleSpinBox->setValue(
            adapter->get_balance(is_long() ? bot_->stake_currency : bot_->base_currency));
      }
      return;
    }
  }
  ui.balance_limit_doubleSpinBox->setValue(s.balance_limit_n);
}

std::optional<QString> BotPage::refused_setting() {
  const bool percent = ui.type_limits_comboBox->currentIndex() == 1;
  std::optional<QString> first;
  for (const FieldColumn& f : kFieldColumns) {
    auto* box = findChild<QAbstractSpinBox*>(f.widget);
    if (!box) continue;
    const char* column = f.column ? f.column : (percent ? "balance_limit_p" : "balance_limit_n");
    double value = 0.0;
    if (auto* d = qobject_cast<QDoubleSpinBox*>(box)) {
      value = d->value();
    } else if (auto* i = qobject_cast<QSpinBox*>(box)) {
      value = i->value();
    }
    const auto error = check_setting(column, value);
    const bool was = box->property("refused").toBool();
    if (was != error.has_value()) {
      box->setProperty("refused", error.has_value());
      box->style()->unpolish(box);
      box->style()->polish(box);
    }
    const QString tip = tip_of(f.widget);
    box->setToolTip(error ? QString::fromStdString(*error) + "\n\n" + tip : tip);
    if (error && !first) first = QString::fromStdString(*error);
  }
  if (auto risk = risk_->refused(); risk && !first) first = risk;
  auto* label = findChild<QLabel*>("settings_error_label");
  label->setText(first.value_or(QString()));
  label->setVisible(first.has_value());
  return first;
}

std::optional<QString> BotPage::grid_refusal() {
  auto adapter = good_adapter();
  if (!adapter) return std::nullopt;
  const std::string& spend = is_long() ? bot_->stake_currency : bot_->base_currency;
  const double balance = adapter->get_balance(spend);
  const double price = adapter->cached_price(bot_->pair);
  if (price <= 0.0) return std::nullopt;  // not known yet: the engine reports what it finds
  if (balance <= 0.0) return QString("Not started: no free %1 to trade with").arg(spend.c_str());
  BotSettingsModel wanted;
  _fill_settings(wanted);
  auto grid = bot_->get_playground_grid(wanted, balance, price);
  if (grid && !grid->rows.empty()) return std::nullopt;
  const auto reason = bot_->error.get();
  return QString("Not started: the grid cannot place an order%1")
      .arg(reason ? QString(" (%1)").arg(QString::fromStdString(*reason)) : QString());
}

void BotPage::on_change_settings() {
  refused_setting();
  // While the exchange is asked, Save stays off: a second Create would race the first.
  if (!_checking_exchange) ui.btn_save->setEnabled(true);
  if (_current_tab_index == kTestTab) update_grid_table();
}

void BotPage::show_filters_switch() {
  // The dot's colour alone does not say which way the switch stands.
  ui.radio_filters_active->setText(ui.radio_filters_active->isChecked() ? "Active" : "Off");
}

void BotPage::update_filters_active() {
  show_filters_switch();
  settings_->filters_active = ui.radio_filters_active->isChecked();
  on_change_settings();
}

void BotPage::creating_new() {
  if (new_) {
    set_status_line("Create new bot");
    ui.btn_save->setText("Create");
    on_change_settings();
    return;
  }
  const bool differs = ui.exchange_comboBox->currentText().toLower().toStdString() != bot_->exchange_name ||
                       ui.strategy_comboBox->currentText().toUpper().toStdString() !=
                           to_name(bot_->strategy.value_or(Strategies::LONG)) ||
                       ui.base_currency_lineEdit->text().toUpper().toStdString() != bot_->base_currency ||
                       ui.stake_currency_lineEdit->text().toUpper().toStdString() != bot_->stake_currency;
  const bool stopped = bot_->state.get() == State::STOPPED;
  if (differs) {
    set_status_line("Create new bot");
    ui.btn_save->setText("Create");
    if (stopped) ui.btn_start->setEnabled(false);
    _create_new = true;
    on_change_settings();
  } else {
    if (stopped) ui.btn_start->setEnabled(true);
    _create_new = false;
    set_status_line("");
    ui.btn_save->setText("Save");
  }
}

void BotPage::_fill_settings(BotSettingsModel& record) const {
  record.first_step = ui.first_step_doubleSpinBox->value();
  record.order_step = ui.orders_step_doubleSpinBox->value();
  record.step_plus = ui.step_plus_doubleSpinBox->value();
  record.order_size = ui.order_size_doubleSpinBox->value();
  record.profit = ui.profit_doubleSpinBox->value();
  record.open_orders = ui.open_orders_spinBox->value();
  record.reload = ui.reload_doubleSpinBox->value();
  record.martingale = ui.martingale_doubleSpinBox->value();
  record.interval = ui.interval_doubleSpinBox->value();
  const int index = ui.type_limits_comboBox->currentIndex();
  record.limit_in_percent = index;
  if (index == 1) {
    record.balance_limit_p = ui.balance_limit_doubleSpinBox->value();
  } else {
    record.balance_limit_n = ui.balance_limit_doubleSpinBox->value();
  }
  risk_->fill(record);
}

void BotPage::save_settings() {
  if (_checking_exchange) return;
  if (const auto refused = refused_setting()) {
    set_status_line("Not saved: " + *refused);
    return;
  }
  try {
    if (new_ || _create_new) {
      NewBot wanted;
      wanted.base = ui.base_currency_lineEdit->text().toUpper().toStdString();
      wanted.stake = ui.stake_currency_lineEdit->text().toUpper().toStdString();
      wanted.exchange = ui.exchange_comboBox->currentText().toLower().toStdString();
      wanted.strategy = ui.strategy_comboBox->currentText().toUpper().toStdString();
      const auto stored_in = bots_ ? bots_->settings() : global_settings_;
      if (stored_in && BotModel::count(stored_in->store(), wanted.base, wanted.stake, wanted.strategy,
                                       wanted.exchange) > 0) {
        set_status_line("Bot already exist!");
        return;
      }
      auto registry = bots_ ? bots_->exchanges() : nullptr;
      if (!registry || wanted.exchange.empty()) {
        set_status_line("Invalid exchange");
        return;
      }
      // The form as it was when Create was pressed is what gets stored.
      wanted.settings = std::make_shared<BotSettingsModel>();
      _fill_settings(*wanted.settings);
      wanted.settings->filter1 = settings_->filter1.get();
      wanted.settings->filter2 = settings_->filter2.get();
      wanted.settings->filter3 = settings_->filter3.get();
      wanted.settings->filter4 = settings_->filter4.get();
      wanted.settings->filter5 = settings_->filter5.get();
      check_exchange(std::move(registry), std::move(wanted));
      return;
    }
    const auto before = grid_shape(*settings_);
    _fill_settings(*settings_);
    bot_->save_settings();
    emit reload();
    ui.btn_save->setEnabled(false);
    const State state = bot_->state;
    if ((state == State::RUNNING || state == State::STOPPING) && grid_shape(*settings_) != before) {
      set_status_line(kSavedNextRound);
    } else {
      set_status_line("Saved ");
    }
  } catch (const std::exception&) {
    // The store refused the write; the form keeps the edits so the user can try again.
    set_status_line("Unable to save the bot");
  }
}

void BotPage::check_exchange(std::shared_ptr<Exchanges> registry, NewBot wanted) {
  // The registry may still be setting up, and the first lookup of an exchange builds its adapter and
  // loads its markets over the network: both happen off the GUI thread.
  _checking_exchange = true;
  ui.btn_save->setEnabled(false);
  set_status_line(kCheckingExchange);
  QPointer<BotPage> self(this);
  auto job = [self, registry = std::move(registry), wanted = std::move(wanted)] {
    ExchangeCheck answer = ExchangeCheck::no_adapter;
    try {
      if (auto adapter = registry->get(wanted.exchange)) {
        auto markets = adapter->markets();
        const bool listed = markets && markets->count(wanted.base + "/" + wanted.stake) > 0;
        answer = listed ? ExchangeCheck::listed : ExchangeCheck::no_pair;
      }
    } catch (const std::exception&) {
      answer = ExchangeCheck::no_adapter;  // an exchange that cannot be asked cannot take the bot
    }
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [self, wanted, answer] {
          if (self) self->finish_create(wanted, answer);
        },
        Qt::QueuedConnection);
  };
  QThreadPool::globalInstance()->start(std::move(job));
}

void BotPage::finish_create(const NewBot& wanted, ExchangeCheck answer) {
  _checking_exchange = false;
  ui.btn_save->setEnabled(true);
  if (answer == ExchangeCheck::no_adapter) {
    set_status_line("Invalid exchange");
    return;
  }
  if (answer == ExchangeCheck::no_pair) {
    set_status_line("Invalid trading pair");
    return;
  }
  try {
    // The registry checks again: another page may have created the same bot while the exchange was
    // asked.
    zenvor::NewBot spec;
    spec.exchange_name = wanted.exchange;
    spec.base_currency = wanted.base;
    spec.stake_currency = wanted.stake;
    spec.strategy = strategy_from_name(wanted.strategy).value_or(Strategies::LONG);
    spec.settings = wanted.settings;
    auto created = bots_ ? bots_->create_bot(spec) : nullptr;
    if (!created) {
      set_status_line("Bot already exist!");
      return;
    }
    const std::int64_t id = created->id;
    ui.btn_save->setEnabled(false);
    set_status_line("Saved ");
    emit add(static_cast<int>(id));
  } catch (const std::exception&) {
    set_status_line("Unable to save the bot");
  }
}

void BotPage::start_bot() {
  if (!bot_) return;
  const State state = bot_->state;
  if (command_allowed(BotCommand::start, state, bot_->strategy.value_or(Strategies::LONG))) {
    if (const auto refused = refused_setting()) {
      set_status_line("Not started: " + *refused);
      return;
    }
    if (const auto refusal = grid_refusal()) {
      set_status_line(*refusal);
      return;
    }
    if (!confirm_budget()) {
      set_status_line("Not started");
      return;
    }
    _fill_settings(*settings_);
    try {
      bot_->save_settings();
    } catch (const std::exception&) {
      set_status_line("Unable to save the bot");
      return;
    }
    ui.btn_save->setEnabled(false);
    set_status_line("Starting... ");
    bot_->start();
    if (ui.tabWidget->currentIndex() != kLiveTab) ui.tabWidget->setCurrentIndex(kLiveTab);
    // The list is re-sorted once the worker has had a moment to take the new state.
    QTimer::singleShot(100, this, [this] { emit reload(); });
  } else if (bot_->resume()) {
    set_status_line("Recovering...");
  }
}

bool BotPage::confirm_budget() {
  auto adapter = good_adapter();
  if (!confirm_ || !adapter || !bots_) return true;
  const BudgetInputs in = budget_inputs(*adapter, bots_->bots());
  const auto estimate = estimate_bot_load(adapter->id(), ui.interval_doubleSpinBox->value(), in.stream_up);
  const auto warning = estimate ? start_warning(in.usage, *estimate) : std::nullopt;
  return !warning ||
         confirm_(this, "Start", QString::fromStdString(start_warning_text(*warning, adapter->name())));
}

void BotPage::update_budget() {
  auto adapter = good_adapter();
  std::optional<RequestBudget> budget;
  if (adapter && bots_) {
    const BudgetInputs in = budget_inputs(*adapter, bots_->bots());
    budget =
        request_budget(in.usage, in.running_bots, in.stream_up,
                       estimate_bot_load(adapter->id(), ui.interval_doubleSpinBox->value(), in.stream_up));
  }
  // Few words beside Start; the figures in the tooltip.
  budget_->setText(budget ? QString::fromStdString(budget_brief(*budget)) : QString());
  budget_->setToolTip(
      budget ? QString::fromStdString(budget_line(*budget)) +
                   ": the request weight the exchange's bots use per minute against its "
                   "tightest limit, and how many more bots of these settings fit below 80 % of it."
             : QString());
  budget_->setVisible(budget.has_value());
  // The column it shares with the status is as wide as the wider of the two: room for all of it.
  budget_->setMinimumWidth(budget_->fontMetrics().horizontalAdvance(budget_->text()));
}

void BotPage::stop_bot() {
  if (!bot_) return;
  if (bot_->stop()) set_status_line("Stopping... ");
}

void BotPage::update_status() {
  if (new_) {
    ui.btn_start->setEnabled(false);
    ui.btn_stop->setEnabled(false);
    return;
  }
  const State state = bot_->state;
  const Strategies strategy = bot_->strategy.value_or(Strategies::LONG);
  ui.btn_start->setText(state == State::STOPPING ? " Resume" : " Start");
  switch (state) {
    case State::RUNNING:
      set_status_line("In work ");
      break;
    case State::STOPPED:
      set_status_line("Stopped ");
      break;
    case State::STOPPING:
      set_status_line("Stopping... ");
      break;
    default:
      break;
  }
  // Start also resumes a stopping bot.
  ui.btn_start->setEnabled(command_allowed(BotCommand::start, state, strategy) ||
                           command_allowed(BotCommand::resume, state, strategy));
  ui.btn_stop->setEnabled(command_allowed(BotCommand::stop, state, strategy));
}

void BotPage::show_submenu() {
  if (new_) return;
  sub_menu_->move(width() - 130, 50);
  if (!sub_menu_->isHidden()) {
    sub_menu_->hide();
  } else {
    sub_menu_->show_menu(bot_->state, bot_->strategy.value_or(Strategies::LONG));
  }
}

void BotPage::sub_menu_clicked(const QString& word) {
  if (!bot_) return;
  if (!confirm_action(word)) return;
  if (word == "extra_stop") {
    bot_->sell_all_and_stop();
  } else if (word == "forced_stop") {
    bot_->forced_stop();
  } else if (word == "reset_profit") {
    try {
      bot_->reset_profit();
    } catch (const std::exception&) {
      set_status_line("Unable to save the bot");
    }
  } else if (word == "delete") {
    emit delete_(static_cast<int>(bot_->id.get()));
  }
}

void BotPage::set_filters_forms() {
  const auto texts = settings_->filters();
  for (int slot = 1; slot <= 5; ++slot) {
    auto* row = new QWidget(ui.tab_filters);
    auto* row_layout = new QHBoxLayout(row);
    row_layout->setContentsMargins(0, 0, 0, 0);
    auto* form = new FilterForm(texts.at(static_cast<std::size_t>(slot - 1)), row);
    form->setObjectName(QString("filter_form_%1").arg(slot));
    connect(form, &FilterForm::on_change, this,
            [this, slot](const QString& text) { on_change_filter(slot, text); });
    auto* state = new QLabel(row);
    state->setObjectName(QString("filter_state_%1").arg(slot));
    state->setMinimumWidth(150);
    state->setAlignment(Qt::AlignLeft | Qt::AlignBottom);
    row_layout->addWidget(form, 1);
    row_layout->addWidget(state);
    ui.filters_block->addWidget(row);
    filter_forms_.at(static_cast<std::size_t>(slot - 1)) = form;
  }
}

void BotPage::show_filter_states(const BotSnapshot& s) {
  const auto texts = settings_->filters();
  const Strategies strategy = is_long() ? Strategies::LONG : Strategies::SHORT;
  for (int slot = 1; slot <= 5; ++slot) {
    const auto i = static_cast<std::size_t>(slot - 1);
    auto* label = findChild<QLabel*>(QString("filter_state_%1").arg(slot));
    if (!label) continue;
    const auto met = filter_met(texts.at(i), s.filter_values.at(i), strategy, s.current_price);
    if (!met) {
      label->clear();
    } else if (!s.wait_filters) {
      label->setText("Checked when a round starts");
      label->setStyleSheet("color: #999999;");
    } else {
      label->setText(QString("Now %1: %2").arg(str(s.filter_values.at(i)), *met ? "met" : "not met"));
      label->setStyleSheet(*met ? "color: rgb(31, 210, 124);" : "color: rgb(240, 90, 130);");
    }
  }
}

void BotPage::on_change_filter(int slot, const QString& text) {
  std::optional<std::string> value;
  if (text.count('|') == 4) value = text.toStdString();
  Shared<std::optional<std::string>>* fields[] = {&settings_->filter1, &settings_->filter2,
                                                  &settings_->filter3, &settings_->filter4,
                                                  &settings_->filter5};
  if (slot >= 1 && slot <= 5) *fields[slot - 1] = value;
  on_change_settings();
}

// --- Live view --------------------------------------------------------------------------------

void BotPage::set_up_live_views() {
  position_box_ = new PositionBox(ui.tab_live_trade);
  ui.live_trade_layout->insertWidget(ui.live_trade_layout->indexOf(ui.info_strip) + 1, position_box_);
  price_chart_ = new PriceChart(bot_, ui.tabWidget);
  ui.tabWidget->insertTab(kChartTab, price_chart_, "Chart");
  ui.in_orders_base_currency_name->setText(QString::fromStdString(bot_->base_currency));
  ui.in_orders_stake_currency_name->setText(QString::fromStdString(bot_->stake_currency));
  const State state = bot_->state;
  if (state == State::RUNNING || state == State::STOPPING) {
    ui.tabWidget->setCurrentIndex(kLiveTab);
  } else {
    ui.tabWidget->setCurrentIndex(kTestTab);
    bot_->run_init();
    update_balance();
    update_price();
    update_grid_table();
    _preview_waits_for_adapter = !bot_->exchange.get();
  }
  _current_tab_index = ui.tabWidget->currentIndex();
  set_live_captions();
  update_tab_trade(true);
  timer_ = new QTimer(this);
  timer_->setInterval(kTickMs);
  connect(timer_, &QTimer::timeout, this, &BotPage::updater);
  QTimer::singleShot(10, timer_, [t = timer_] { t->start(); });
}

void BotPage::set_live_captions() {
  const QString base = QString::fromStdString(bot_->base_currency);
  const QString stake = QString::fromStdString(bot_->stake_currency);
  const bool long_bot = is_long();
  const QString currency = long_bot ? stake : base;
  ui.dr_balance_label->setText("Balance " + currency);
  ui.dr_price_label->setText("Price for calculate");
  ui.coverage_label->setText(long_bot ? "Max. coverage:" : "Covers the price change for:");
  ui.limit_label->setText("Balance limit in " + currency);
  ui.profit_orader_amount_name->setText(long_bot ? "In SELL order" : "In BUY order");
  ui.balance_limit_label_div->setText("Limit " + currency);
  ui.profit_total_label->setText("Profit " + currency);
  const QStringList headers{"Price",        "Coverage",     "Amount " + base,    "Cost in " + stake,
                            "Used balance", "Profit price", "Profit " + currency};
  ui.grid_table->setHorizontalHeaderLabels(headers);
  ui.current_grid_table->setHorizontalHeaderLabels(QStringList(headers) << "Order");
}

bool BotPage::take_grid_change() {
  auto grid = bot_->grid.get();
  if (!grid || !grid->updated.get()) return false;
  grid->updated = false;
  return true;
}

void BotPage::updater() {
  if (!bot_) return;
  const bool live = _current_tab_index == kLiveTab;
  const bool redraw = live && take_grid_change();
  const bool logs = _current_tab_index == kLogsTab;
  const BotSnapshot s = bot_->snapshot(logs ? (_last_logs_line ? *_last_logs_line + 1 : 0) : kNoLogs);
  if (s.state != _bot_state) {
    _bot_state = s.state;
    update_status();
    update_left_orders();
  }
  if (live) show_trade(s, redraw);
  if (logs) append_logs(s);
  update_budget();
  if (_current_tab_index == kFiltersTab) show_filter_states(s);
  if (_preview_waits_for_adapter && bot_->exchange.get()) {
    // The adapter was found in the background after the page opened: fill the preview once.
    _preview_waits_for_adapter = false;
    if (_current_tab_index == kTestTab) {
      update_balance();
      update_price();
    }
  } else if (_current_tab_index == kTestTab) {
    // The caches of an adapter that has just been built, or of a pair nobody listened to yet, are
    // filled by its next refresh; an empty figure is read again until then.
    if (ui.dry_run_balance->value() == 0.0) update_balance();
    if (ui.dry_run_price->value() == 0.0) update_price();
  }
}

void BotPage::append_logs(const BotSnapshot& s) {
  // A log of two lines or fewer holds only the start-up lines; it is shown from the third on.
  if (s.logs_total <= 2 || s.logs.empty()) return;
  for (std::size_t i = 0; i < s.logs.size(); ++i) {
    const QString at = i < s.log_times_ms.size()
                           ? QString::fromStdString(local_date_time(s.log_times_ms[i])) + "  "
                           : QString();
    ui.logs_text->appendPlainText(at + readable_line(s.logs[i]));
  }
  _last_logs_line = s.logs_total - 1;
}

void BotPage::update_tab_trade(bool first) {
  if (!bot_) return;
  const bool changed = take_grid_change();
  show_trade(bot_->snapshot(kNoLogs), first || changed);
}

void BotPage::show_trade(const BotSnapshot& s, bool redraw) {
  set_show_current_trade_widgets(s);
  {
    const Figures f = figures();
    const QString risk = RiskGroup::live_text(s, [&f](double p) { return f.price(p); });
    risk_live_->setText(risk);
    risk_live_->setVisible(!risk.isEmpty());
  }
  if (s.grid && redraw) {
    update_current_trade_info(s);
    _has_grid = true;
  } else if (!s.grid && _has_grid) {
    ui.current_grid_table->setRowCount(0);
    _has_grid = false;
    ui.take_profit_price_text_label->clear();
    ui.take_profit_price_label->clear();
    ui.start_price_label->setText("-");
    ui.in_orders_base_currency_value->setText("0.0");
    ui.in_orders_stake_currency_value->setText("0.0");
    ui.balance_limit_value_label->setText("-");
  }
  if (s.wait_filters) update_filters_info(s);
  if (s.grid) {
    const GridSnapshot& g = *s.grid;
    const Figures f = figures();
    ui.start_price_label->setText(f.price(g.start_price));
    ui.balance_limit_value_label->setText(f.budget(g.balance_limit));
    if (!g.take_profit_order) {
      ui.take_profit_price_text_label->setText("Reload price");
      ui.take_profit_price_label->setText(s.wait_filters ? QString("-") : f.price(g.reload_price));
      ui.in_orders_base_currency_value->setText("0.0");
      ui.in_orders_stake_currency_value->setText("0.0");
    } else {
      ui.take_profit_price_text_label->setText("Profit price");
      ui.take_profit_price_label->setText(f.price(g.take_profit_price));
      ui.in_orders_base_currency_value->setText(f.amount(g.take_profit_amount));
      ui.in_orders_stake_currency_value->setText(
          f.money(g.take_profit_price * g.take_profit_amount, f.stake));
    }
  }
  if (auto adapter = good_adapter()) {
    // The adapter answers from its caches, which its own thread refreshes.
    const Figures f = figures();
    ui.aviable_base_currency_value->setText(f.money(adapter->get_balance(bot_->base_currency), f.base));
    ui.aviable_stake_currency_value->setText(f.money(adapter->get_balance(bot_->stake_currency), f.stake));
    ui.profit_value_label->setText(f.budget(s.profit));
    ui.last_profit_value_label->setText(f.budget(s.last_profit));
    ui.current_price_label->setText(s.round_running ? f.price(adapter->cached_price(bot_->pair))
                                                    : QString("-"));
  }
  if (position_box_) {
    auto adapter = bot_->exchange.get();
    const double price = adapter ? adapter->cached_price(bot_->pair) : s.current_price;
    position_box_->show_books(s, bot_->market.get().get(), price, bot_->direction(), bot_->base_currency,
                              bot_->stake_currency);
  }
}

void BotPage::set_show_current_trade_widgets(const BotSnapshot& s) {
  if (s.state == State::RUNNING || s.state == State::STOPPING) {
    if (s.round_running) {
      ui.widget_filter_info->hide();
      ui.widget_current_grid->show();
    } else if (s.wait_filters) {
      ui.widget_filter_info->show();
      ui.widget_current_grid->hide();
    }
  } else {
    ui.widget_filter_info->hide();
    ui.widget_current_grid->hide();
  }
}

void BotPage::update_current_trade_info(const BotSnapshot& s) {
  QTableWidget* table = ui.current_grid_table;
  table->setRowCount(0);
  if (!s.grid) return;
  const GridSnapshot& g = *s.grid;
  const Figures f = figures();
  table->setRowCount(static_cast<int>(s.rows.size()));
  double total = 0.0;
  int r = 0;
  for (const RowModel& row : s.rows) {
    put_row(table, r, row_cells(row, g.start_price, g.balance_limit, f, total));
    QString order = "-";
    if (row.order)
      order = row.order->status == OrderStatus::closed
                  ? QString("filled")
                  : QString::fromStdString(std::string(to_name(row.order->status)));
    table->setItem(r, 7, cell(order));
    ++r;
  }
  fit_columns(table);
}

void BotPage::update_filters_info(const BotSnapshot& s) {
  while (ui.filter_table->rowCount() < 5) ui.filter_table->insertRow(ui.filter_table->rowCount());
  const auto texts =
      bot_->settings() ? bot_->settings()->filters() : std::vector<std::optional<std::string>>(5);
  for (int slot = 1; slot <= 5; ++slot) {
    const auto i = static_cast<std::size_t>(slot - 1);
    fill_filter_info_table(ui.filter_table, texts.at(i), s.filter_values.at(i), slot - 1, s.current_price);
  }
  fit_columns(ui.filter_table);
}

void BotPage::fill_filter_info_table(QTableWidget* table, const std::optional<std::string>& text,
                                     double current, int row, double price) const {
  const bool valid = text && std::count(text->begin(), text->end(), '|') == 4;
  if (!valid) {
    for (int col = 0; col < table->columnCount(); ++col) {
      auto* item = cell("");
      item->setBackground(Qt::transparent);
      table->setItem(row, col, item);
    }
    return;
  }
  const auto f = split_filter_fields(*text);
  const std::string& name = f[0];
  const bool rsi = name == "rsi";
  const bool long_bot = is_long();
  QString sign;
  QString threshold;
  const bool met =
      filter_met(text, current, long_bot ? Strategies::LONG : Strategies::SHORT, price).value_or(false);
  if (rsi) {
    sign = QString::fromStdString(f[3]);
    const auto value = parse_filter_number(f[4]);
    threshold = value ? str(*value) : QString::fromStdString(f[4]);
  } else {
    sign = long_bot ? "<" : ">";
    threshold = str(price);
  }
  const QString cells[] = {
      filter_name(name), QString::fromStdString(f[1]), QString::fromStdString(f[2]), str(current), sign,
      threshold};
  for (int col = 0; col < 6; ++col) table->setItem(row, col, cell(cells[col]));
  table->item(row, 4)->setBackground(met ? kMet : kNotMet);
}

QString BotPage::filter_name(const std::string& name) {
  if (name == "rsi") return "RSI";
  if (name == "sma") return "SMA";
  if (name == "ema") return "EMA";
  return {};
}

void BotPage::update_balance() {
  double balance = 0.0;
  if (bot_) {
    if (auto adapter = bot_->exchange.get())
      balance = adapter->get_balance(is_long() ? bot_->stake_currency : bot_->base_currency);
  }
  ui.dry_run_balance->setValue(balance);
}

void BotPage::update_price() {
  double price = 0.0;
  if (bot_) {
    if (auto adapter = bot_->exchange.get()) price = adapter->cached_price(bot_->pair);
  }
  ui.dry_run_price->setValue(price);
}

void BotPage::tab_changed(int index) {
  _current_tab_index = index;
  if (index == kTestTab) {
    update_balance();
    update_price();
  }
}

void BotPage::update_grid_table() {
  if (!bot_) return;
  BotSettingsModel preview;
  _fill_settings(preview);
  QTableWidget* table = ui.grid_table;
  table->setRowCount(0);
  const double balance = ui.dry_run_balance->value();
  const double price = ui.dry_run_price->value();
  if (balance == 0.0 || price == 0.0) return;
  auto grid = bot_->get_playground_grid(preview, balance, price);
  if (!grid) return;
  const Figures f = figures();
  table->setRowCount(static_cast<int>(grid->rows.size()));
  double total = 0.0;
  RowCells last;
  int r = 0;
  for (const RowModel& row : grid->rows) {
    last = row_cells(row, grid->start_price, grid->balance_limit, f, total);
    put_row(table, r++, last);
  }
  if (grid->rows.empty()) {
    ui.coverage_value->setText("0.0%");
    ui.used_limit_value->setText("0.0%");
  } else {
    ui.coverage_value->setText(last.has_coverage ? str(last.coverage_value) + "%" : QString("-"));
    ui.used_limit_value->setText(last.has_used ? str(last.used_value) + "%" : QString("-"));
  }
  ui.limit_value->setText(f.budget(grid->balance_limit));
  risk_preview_->setText(RiskGroup::preview_text(preview, f.is_long, grid->total_amount, grid->total_cost,
                                                 QString::fromStdString(f.is_long ? f.stake : f.base)));
  fit_columns(table);
}

BotPageBase* make_bot_page(std::shared_ptr<Bots> bots, std::shared_ptr<Bot> bot,
                           std::shared_ptr<Settings> settings) {
  return new BotPage(std::move(bots), std::move(bot), std::move(settings));
}

}  // namespace zenvor::app
