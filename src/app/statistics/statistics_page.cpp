#include "app/statistics/statistics_page.hpp"

#include <algorithm>
#include <exception>
#include <limits>
#include <map>

#include <QBarCategoryAxis>
#include <QBarSeries>
#include <QBarSet>
#include <QChart>
#include <QChartView>
#include <QComboBox>
#include <QFile>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineSeries>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>
#include <QValueAxis>

#include "common/clock.hpp"
#include "common/number_format.hpp"
#include "repository/history_format.hpp"

namespace zenvor::app {
namespace {

constexpr std::int64_t kDayMs = 86'400'000;
// Beyond this many days the chart shows the days with rounds only, not every day between.
constexpr std::int64_t kMaxFilledDays = 400;

QString text(const std::string& s) {
  return QString::fromStdString(s);
}

QString shown(double v) {
  return text(float_to_str(v));
}

QString duration_text(double seconds) {
  const auto s = static_cast<std::int64_t>(seconds + 0.5);
  if (s < 60) return QString("%1 s").arg(s);
  if (s < 3600) return QString("%1 min %2 s").arg(s / 60).arg(s % 60);
  if (s < 86400) return QString("%1 h %2 min").arg(s / 3600).arg(s % 3600 / 60);
  return QString("%1 d %2 h").arg(s / 86400).arg(s % 86400 / 3600);
}

// "1.5 USDT, 0.002 BTC": one figure per currency, never one sum of them.
QString per_currency(const std::vector<ProfitSum>& sums) {
  QStringList parts;
  for (const ProfitSum& s : sums) parts << shown(s.profit) + " " + text(s.currency);
  return parts.isEmpty() ? QString("none") : parts.join(", ");
}

void set_row(QTableWidget* table, int row, const QStringList& cells) {
  for (int c = 0; c < cells.size(); ++c) {
    auto* item = new QTableWidgetItem(cells[c]);
    item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
    if (c > 0) item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
    table->setItem(row, c, item);
  }
}

QTableWidget* make_table(const QString& name, const QStringList& headers, QWidget* parent) {
  auto* table = new QTableWidget(0, static_cast<int>(headers.size()), parent);
  table->setObjectName(name);
  table->setHorizontalHeaderLabels(headers);
  table->verticalHeader()->setVisible(false);
  table->horizontalHeader()->setStretchLastSection(true);
  table->setEditTriggers(QAbstractItemView::NoEditTriggers);
  table->setSelectionBehavior(QAbstractItemView::SelectRows);
  return table;
}

// A CSV field, quoted as the history's export quotes it.
QString csv_field(const QString& v) {
  return QString::fromStdString(csv_cell(DbValue(v.toStdString())));
}

QString full(double v) {
  return text(shortest_decimal(v));
}

const char* const kGroupings[] = {"Per day", "Per pair", "Per exchange", "Per currency"};

// The bot page's dark look, for the widgets this page uses.
const char* const kPageStyle =
    "QWidget { color: rgb(221, 221, 221); }"
    "#statistics_page { background-color: #111827; }"
    "QComboBox { color: rgb(230, 230, 230); background-color: #111827; border: 1px solid #2c3644;"
    " border-radius: 4px; padding: 2px 4px; min-width: 90px; }"
    "QComboBox:focus { border: 1px solid #437DF6; }"
    "QComboBox QAbstractItemView { color: rgb(230, 230, 230); background-color: #1F2835;"
    " selection-background-color: #437DF6; selection-color: white; outline: none; }"
    "QPushButton { border-radius: 5px; color: white; background-color: rgb(68,126,246); padding: 4px 10px; }"
    "QPushButton:disabled { color: #707070; background-color: rgba(70,70,70,0.3); }"
    "QTableWidget { background-color: #111827; alternate-background-color: #1a2233; gridline-color: #2c3644;"
    " border: none; }"
    "QHeaderView { background-color: #1F2835; }"
    "QHeaderView::section { background-color: #1F2835; color: #CCCCCC; border: none; padding: 3px 2px; }"
    "QChartView { background-color: #111827; border: none; }"
    "#status_label { color: #999999; }";

// A value axis over [low, high] with a little room above and below, 0 always in view.
QValueAxis* value_axis(double low, double high, const QColor& color) {
  auto* axis = new QValueAxis;
  low = std::min(low, 0.0);
  high = std::max(high, 0.0);
  const double room = high > low ? (high - low) * 0.08 : 1.0;
  axis->setRange(low < 0.0 ? low - room : 0.0, high + room);
  axis->setLabelsColor(color);
  axis->setLabelFormat("%.6g");
  axis->setGridLineColor(QColor("#2c3644"));
  axis->applyNiceNumbers();
  return axis;
}

}  // namespace

StatisticsPage::StatisticsPage(std::shared_ptr<Store> store, QWidget* parent, Loader load, Now now)
    : QWidget(parent),
      load_(load ? std::move(load)
                 : Loader([history = History::of_store(std::move(store))](std::int64_t since) {
                     return load_statistics_input(history, since);
                   })),
      now_(now ? std::move(now) : Now([] { return SystemClock().now_ms(); })) {
  setObjectName("statistics_page");
  setAttribute(Qt::WA_StyledBackground);
  setStyleSheet(kPageStyle);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(10, 10, 10, 10);

  auto* top = new QHBoxLayout;
  auto* title = new QLabel("Statistics", this);
  title->setObjectName("statistics_title_label");
  title->setStyleSheet("font-size: 14pt; font-weight: bold;");
  top->addWidget(title);
  top->addStretch();
  period_ = new QComboBox(this);
  period_->setObjectName("period_comboBox");
  period_->addItems({"Last 7 days", "Last 30 days", "Last 90 days", "Last 365 days", "All time"});
  period_->setCurrentIndex(1);
  top->addWidget(new QLabel("Period", this));
  top->addWidget(period_);
  auto* again = new QPushButton("Refresh", this);
  again->setObjectName("btn_refresh");
  top->addWidget(again);
  export_ = new QPushButton("Export CSV", this);
  export_->setObjectName("btn_export_csv");
  top->addWidget(export_);
  layout->addLayout(top);

  summary_ = new QLabel(this);
  summary_->setObjectName("summary_label");
  summary_->setWordWrap(true);
  summary_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  layout->addWidget(summary_);

  auto* chart_bar = new QHBoxLayout;
  chart_bar->addWidget(new QLabel("Profit per day in", this));
  currency_ = new QComboBox(this);
  currency_->setObjectName("currency_comboBox");
  chart_bar->addWidget(currency_);
  chart_bar->addStretch();
  layout->addLayout(chart_bar);
  chart_ = new QChartView(this);
  chart_->setObjectName("profit_chartView");
  chart_->setRenderHint(QPainter::Antialiasing);
  chart_->setMinimumHeight(240);
  layout->addWidget(chart_, 2);

  auto* tables = new QHBoxLayout;
  auto* left = new QVBoxLayout;
  grouping_ = new QComboBox(this);
  grouping_->setObjectName("grouping_comboBox");
  for (const char* g : kGroupings) grouping_->addItem(g);
  left->addWidget(grouping_);
  groups_ = make_table("groups_tableWidget", {"Day", "Currency", "Profit", "Rounds", "Won", "Lost"}, this);
  left->addWidget(groups_);
  tables->addLayout(left, 1);
  bots_ = make_table("bots_tableWidget",
                     {"Bot", "Currency", "Profit", "Rounds", "Won", "Lost", "Average round", "Open position",
                      "Max drawdown", "Drawdown %"},
                     this);
  tables->addWidget(bots_, 2);
  layout->addLayout(tables, 3);

  status_ = new QLabel(this);
  status_->setObjectName("status_label");
  layout->addWidget(status_);

  connect(period_, &QComboBox::currentIndexChanged, this, [this] { refresh(); });
  connect(again, &QPushButton::clicked, this, [this] { refresh(); });
  connect(grouping_, &QComboBox::currentIndexChanged, this, [this] { fill_groups(); });
  connect(currency_, &QComboBox::currentIndexChanged, this, [this] { fill_chart(); });
  connect(export_, &QPushButton::clicked, this, &StatisticsPage::ask_export);
}

StatisticsPage::~StatisticsPage() {
  if (worker_.joinable()) worker_.join();
}

std::int64_t StatisticsPage::since_ms() const {
  const int days =
      kPeriodDays[std::clamp(period_->currentIndex(), 0, static_cast<int>(std::size(kPeriodDays)) - 1)];
  if (days == 0) return std::numeric_limits<std::int64_t>::min();
  // Whole UTC days: today and the days before it.
  const std::int64_t today = parse_utc_time(utc_day(now_())).value_or(0);
  return today - (days - 1) * kDayMs;
}

void StatisticsPage::refresh() {
  if (busy_) {
    again_ = true;
    return;
  }
  busy_ = true;
  status_->setText("Reading the rounds...");
  if (worker_.joinable()) worker_.join();  // it has posted its result and is ending
  const std::int64_t since = since_ms();
  worker_ = std::jthread([this, since, load = load_] {
    Statistics stats;
    QString failure;
    try {
      stats = compute_statistics(load(since), StatsPeriod{since});
    } catch (const std::exception& e) {
      failure = QString("The statistics could not be read: %1").arg(e.what());
    }
    QMetaObject::invokeMethod(
        this,
        [this, stats = std::move(stats), failure]() mutable {
          busy_ = false;
          if (failure.isEmpty()) {
            show_statistics(std::move(stats));
            status_->setText(QString());
          } else {
            status_->setText(failure);
          }
          if (again_) {
            again_ = false;
            refresh();
          }
          emit refreshed();
        },
        Qt::QueuedConnection);
  });
}

void StatisticsPage::show_statistics(Statistics stats) {
  stats_ = std::move(stats);
  QStringList lines;
  lines << "Profit: " + per_currency(stats_.per_currency);
  lines << QString("Rounds: %1, won %2, lost %3; average round %4")
               .arg(stats_.rounds)
               .arg(stats_.won)
               .arg(stats_.lost)
               .arg(stats_.rounds > 0 ? duration_text(stats_.average_duration_s) : QString("-"));
  lines << "In open positions now: " + per_currency(stats_.open_capital);
  summary_->setText(lines.join("\n"));

  bots_->setRowCount(static_cast<int>(stats_.per_bot.size()));
  for (std::size_t i = 0; i < stats_.per_bot.size(); ++i) {
    const BotFigures& f = stats_.per_bot[i];
    set_row(bots_, static_cast<int>(i),
            {text(f.bot.name), text(f.sum.currency), shown(f.sum.profit), QString::number(f.sum.rounds),
             QString::number(f.sum.won), QString::number(f.sum.lost),
             f.sum.rounds > 0 ? duration_text(f.average_duration_s) : QString("-"), shown(f.open.cost),
             shown(f.max_drawdown), shown(f.max_drawdown_percent)});
  }
  bots_->resizeColumnsToContents();

  const QString chosen = currency_->currentText();
  {
    const QSignalBlocker block(currency_);
    currency_->clear();
    for (const ProfitSum& c : stats_.per_currency) currency_->addItem(text(c.currency));
    const int at = currency_->findText(chosen);
    currency_->setCurrentIndex(at >= 0 ? at : 0);
  }
  fill_groups();
  fill_chart();
}

void StatisticsPage::fill_groups() {
  const int g = grouping_->currentIndex();
  const std::vector<ProfitSum>* sums[] = {&stats_.per_day, &stats_.per_pair, &stats_.per_exchange,
                                          &stats_.per_currency};
  const char* heads[] = {"Day", "Pair", "Exchange", "Currency"};
  const auto& list = *sums[std::clamp(g, 0, 3)];
  groups_->setHorizontalHeaderItem(0, new QTableWidgetItem(heads[std::clamp(g, 0, 3)]));
  groups_->setRowCount(static_cast<int>(list.size()));
  for (std::size_t i = 0; i < list.size(); ++i) {
    const ProfitSum& s = list[i];
    set_row(groups_, static_cast<int>(i),
            {text(s.key), text(s.currency), shown(s.profit), QString::number(s.rounds),
             QString::number(s.won), QString::number(s.lost)});
  }
  groups_->resizeColumnsToContents();
}

void StatisticsPage::fill_chart() {
  const std::string currency = currency_->currentText().toStdString();
  std::map<std::int64_t, double> per_day;  // day start (ms) -> profit
  for (const ProfitSum& s : stats_.per_day) {
    if (s.currency == currency) per_day[parse_utc_time(s.key).value_or(0)] += s.profit;
  }
  // Every day of the span, those without rounds at 0, unless the span is too long to read.
  if (!per_day.empty()) {
    const std::int64_t first = per_day.begin()->first;
    const std::int64_t last = per_day.rbegin()->first;
    if ((last - first) / kDayMs < kMaxFilledDays) {
      for (std::int64_t d = first; d <= last; d += kDayMs) per_day.try_emplace(d, 0.0);
    }
  }

  auto* chart = new QChart;
  chart->setBackgroundBrush(QColor("#1F2835"));
  chart->setBackgroundRoundness(5);
  chart->setTitleBrush(QColor(230, 230, 230));
  chart->legend()->setLabelColor(QColor(230, 230, 230));
  chart->legend()->setAlignment(Qt::AlignBottom);
  auto* bars = new QBarSet(QString("Profit per day (%1)").arg(text(currency)));
  bars->setColor(QColor("#437DF6"));
  auto* running = new QLineSeries;
  running->setName(QString("Cumulative profit (%1)").arg(text(currency)));
  QPen pen(QColor("#22C55E"));
  pen.setWidth(2);
  running->setPen(pen);
  running->setPointsVisible(true);
  QStringList days;
  double sum = 0.0, low = 0.0, high = 0.0, sum_low = 0.0, sum_high = 0.0;
  int x = 0;
  for (const auto& [day, profit] : per_day) {
    days << text(utc_day(day)).mid(5);  // "MM-DD"; the axis title names the years
    bars->append(profit);
    sum += profit;
    running->append(x++, sum);
    low = std::min(low, profit);
    high = std::max(high, profit);
    sum_low = std::min(sum_low, sum);
    sum_high = std::max(sum_high, sum);
  }
  auto* series = new QBarSeries;
  series->append(bars);
  chart->addSeries(series);
  chart->addSeries(running);

  auto* axis_x = new QBarCategoryAxis;
  axis_x->append(days);
  axis_x->setLabelsColor(QColor(230, 230, 230));
  axis_x->setGridLineVisible(false);
  axis_x->setTitleText(per_day.empty() ? QString("UTC day")
                                       : QString("UTC day, %1 to %2")
                                             .arg(text(utc_day(per_day.begin()->first)),
                                                  text(utc_day(per_day.rbegin()->first))));
  axis_x->setTitleBrush(QColor(230, 230, 230));
  chart->addAxis(axis_x, Qt::AlignBottom);
  series->attachAxis(axis_x);
  running->attachAxis(axis_x);
  auto* axis_bars = value_axis(low, high, QColor("#437DF6"));
  chart->addAxis(axis_bars, Qt::AlignLeft);
  series->attachAxis(axis_bars);
  auto* axis_sum = value_axis(sum_low, sum_high, QColor("#22C55E"));
  chart->addAxis(axis_sum, Qt::AlignRight);
  running->attachAxis(axis_sum);

  QChart* old = chart_->chart();
  chart_->setChart(chart);
  delete old;
}

QString StatisticsPage::csv() const {
  // One table for every grouping: the bot columns stay empty on the other lines.
  QStringList lines;
  lines << "grouping,key,name,currency,profit,rounds,won,lost,average_round_duration_s,open_amount,open_cost,"
           "max_drawdown,max_drawdown_percent";
  const auto sum_line = [&](const QString& grouping, const QString& key, const QString& name,
                            const ProfitSum& s, const QStringList& rest) {
    QStringList cells{grouping,
                      key,
                      name,
                      text(s.currency),
                      full(s.profit),
                      QString::number(s.rounds),
                      QString::number(s.won),
                      QString::number(s.lost)};
    cells += rest;
    for (QString& c : cells) c = csv_field(c);
    lines << cells.join(',');
  };
  const QStringList empty{"", "", "", "", ""};
  for (const ProfitSum& s : stats_.per_day) {
    // The day as the time it starts, ISO-8601 in UTC.
    sum_line("day", text(utc_iso_time(parse_utc_time(s.key).value_or(0))), "", s, empty);
  }
  for (const BotFigures& f : stats_.per_bot) {
    sum_line("bot", QString::number(f.bot.id), text(f.bot.name), f.sum,
             {full(f.average_duration_s), full(f.open.amount), full(f.open.cost), full(f.max_drawdown),
              full(f.max_drawdown_percent)});
  }
  for (const ProfitSum& s : stats_.per_pair) sum_line("pair", text(s.key), "", s, empty);
  for (const ProfitSum& s : stats_.per_exchange) sum_line("exchange", text(s.key), "", s, empty);
  for (const ProfitSum& s : stats_.per_currency) sum_line("currency", text(s.key), "", s, empty);
  return lines.join("\r\n") + "\r\n";
}

bool StatisticsPage::export_csv(const QString& path, QString* error) const {
  QFile file(path);
  const QByteArray bytes = csv().toUtf8();
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size() ||
      !file.flush()) {
    if (error) *error = file.errorString();
    return false;
  }
  return true;
}

void StatisticsPage::ask_export() {
  const QString path =
      QFileDialog::getSaveFileName(this, "Export statistics", "statistics.csv", "CSV files (*.csv)");
  if (path.isEmpty()) return;
  QString error;
  status_->setText(export_csv(path, &error) ? QString("Exported to %1").arg(path)
                                            : QString("Cannot write %1: %2").arg(path, error));
}

}  // namespace zenvor::app
