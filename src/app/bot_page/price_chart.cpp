#include "app/bot_page/price_chart.hpp"

#include <algorithm>
#include <limits>

#include <QCandlestickSeries>
#include <QCandlestickSet>
#include <QChartView>
#include <QComboBox>
#include <QDateTime>
#include <QDateTimeAxis>
#include <QHBoxLayout>
#include <QLabel>
#include <QLegendMarker>
#include <QLineSeries>
#include <QScatterSeries>
#include <QTimer>
#include <QVBoxLayout>
#include <QValueAxis>

#include "app/bot_page/candle_feed.hpp"
#include "common/clock.hpp"
#include "core/bot.hpp"
#include "exchange/exchange.hpp"

namespace zenvor::app {

namespace {
constexpr std::size_t kNoLogs = std::numeric_limits<std::size_t>::max();
const QColor kBlue{67, 125, 246};
const QColor kGrey{140, 140, 140};
const QColor kGreen{46, 204, 113};
const QColor kOrange{230, 126, 34};
const QColor kRed{231, 76, 60};
const QColor kPriceColor{235, 235, 235};

QPen pen(const QColor& color, double width, Qt::PenStyle style) {
  QPen p(color);
  p.setWidthF(width);
  p.setStyle(style);
  return p;
}

QPen level_pen(LevelStyle style) {
  switch (style) {
    case LevelStyle::filled:
      return pen(kBlue, 2.0, Qt::SolidLine);
    case LevelStyle::open:
      return pen(kBlue, 1.5, Qt::DashLine);
    case LevelStyle::planned:
      break;
  }
  return pen(kGrey, 1.0, Qt::DotLine);
}

QScatterSeries* marks(const QString& name, const QColor& color, QScatterSeries::MarkerShape shape) {
  auto* s = new QScatterSeries;
  s->setName(name);
  s->setColor(color);
  s->setBorderColor(Qt::white);
  s->setMarkerShape(shape);
  s->setMarkerSize(10.0);
  return s;
}
}  // namespace

PriceChart::PriceChart(std::shared_ptr<Bot> bot, QWidget* parent) : QWidget(parent), bot_(std::move(bot)) {
  setObjectName("price_chart");
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(8, 8, 8, 8);
  auto* bar = new QHBoxLayout;
  bar->addWidget(new QLabel("Timeframe", this));
  timeframes_ = new QComboBox(this);
  timeframes_->setObjectName("timeframe_comboBox");
  for (const Timeframe& t : kTimeframes) timeframes_->addItem(t.name);
  timeframes_->setCurrentIndex(1);
  bar->addWidget(timeframes_);
  status_ = new QLabel(kLoading, this);
  status_->setObjectName("chart_status_label");
  bar->addWidget(status_, 1);
  layout->addLayout(bar);

  chart_ = new QChart;
  chart_->setTheme(QChart::ChartThemeDark);
  chart_->setAnimationOptions(QChart::NoAnimation);
  chart_->legend()->setAlignment(Qt::AlignBottom);
  chart_->setMargins(QMargins(4, 4, 4, 4));
  chart_->setBackgroundRoundness(0);
  time_axis_ = new QDateTimeAxis;
  price_axis_ = new QValueAxis;
  chart_->addAxis(time_axis_, Qt::AlignBottom);
  chart_->addAxis(price_axis_, Qt::AlignRight);

  candles_ = new QCandlestickSeries;
  candles_->setIncreasingColor(kGreen);
  candles_->setDecreasingColor(kRed);
  candles_->setBodyOutlineVisible(false);
  chart_->addSeries(candles_);
  candles_->attachAxis(time_axis_);
  candles_->attachAxis(price_axis_);
  chart_->legend()->markers(candles_).front()->setVisible(false);
  // Empty series that only name the three level styles in the legend.
  add_line("Filled level", level_pen(LevelStyle::filled), true);
  add_line("Open order", level_pen(LevelStyle::open), true);
  add_line("Not placed", level_pen(LevelStyle::planned), true);
  take_profit_line_ = add_line("Take profit", pen(kGreen, 1.5, Qt::DashDotLine), true);
  reload_line_ = add_line("Reload", pen(kOrange, 1.5, Qt::DashLine), true);
  stop_loss_line_ = add_line("Stop loss", pen(kRed, 1.5, Qt::DashLine), true);
  price_line_ = add_line("Price", pen(kPriceColor, 1.0, Qt::SolidLine), true);
  entry_marks_ = marks("Bought", kBlue, QScatterSeries::MarkerShapeCircle);
  exit_marks_ = marks("Sold", kGreen, QScatterSeries::MarkerShapeRectangle);
  for (QScatterSeries* s : {entry_marks_, exit_marks_}) {
    chart_->addSeries(s);
    s->attachAxis(time_axis_);
    s->attachAxis(price_axis_);
  }

  view_ = new QChartView(chart_, this);
  view_->setObjectName("price_chart_view");
  view_->setRenderHint(QPainter::Antialiasing);
  view_->setFrameShape(QFrame::NoFrame);
  view_->setBackgroundBrush(chart_->backgroundBrush());
  layout->addWidget(view_, 1);

  feed_ = new CandleFeed(
      bot_, [this](const CandleFeed::Answer& a) { show_candles(a.timeframe, a.candles, a.error); }, this);
  connect(timeframes_, &QComboBox::currentIndexChanged, this, [this] {
    status_->setText(kLoading);
    tick();
  });
  timer_ = new QTimer(this);
  timer_->setInterval(kTickMs);
  connect(timer_, &QTimer::timeout, this, &PriceChart::tick);
  fit_axes();
}

PriceChart::~PriceChart() = default;

QLineSeries* PriceChart::add_line(const QString& name, const QPen& line_pen, bool in_legend) {
  auto* line = new QLineSeries;
  line->setName(name);
  line->setPen(line_pen);
  chart_->addSeries(line);
  line->attachAxis(time_axis_);
  line->attachAxis(price_axis_);
  if (!in_legend) chart_->legend()->markers(line).front()->setVisible(false);
  return line;
}

std::string PriceChart::timeframe() const {
  return kTimeframes[std::clamp(timeframes_->currentIndex(), 0, 3)].name;
}

std::int64_t PriceChart::frame_ms() const {
  return kTimeframes[std::clamp(timeframes_->currentIndex(), 0, 3)].ms;
}

std::vector<QLineSeries*> PriceChart::level_lines() const {
  return {level_pool_.begin(), level_pool_.begin() + static_cast<std::ptrdiff_t>(lines_.levels.size())};
}

void PriceChart::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  tick();
  timer_->start();
}

void PriceChart::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  timer_->stop();
}

void PriceChart::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  chart_->legend()->setVisible(height() >= kLegendMinHeight);
}

void PriceChart::tick() {
  const std::int64_t now = bot_->clock()->now_ms();
  feed_->request(timeframe());
  const BotSnapshot s = bot_->snapshot(kNoLogs);
  ChartLines lines = chart_lines(s, fill_times_, now);
  if (lines != lines_) {
    lines_ = std::move(lines);
    draw_lines();
  }
  auto adapter = bot_->exchange.get();
  const double price = adapter ? adapter->cached_price(bot_->pair) : s.current_price;
  if (price > 0.0) follow_price(price, now);
}

void PriceChart::show_candles(const std::string& timeframe, const std::vector<Candle>& candles,
                              const std::string& error) {
  if (timeframe != this->timeframe()) return;  // asked for before the timeframe changed
  if (!error.empty()) {
    status_->setText(QString::fromStdString("Candles could not be loaded: " + error));
  } else {
    status_->setText(candles.empty() ? QString("No candles for this pair yet") : QString());
  }
  if (timeframe == shown_timeframe_ && candles == shown_candles_) return;
  shown_timeframe_ = timeframe;
  shown_candles_ = candles;
  candles_->clear();
  const std::size_t from = candles.size() > kMaxCandles ? candles.size() - kMaxCandles : 0;
  QList<QCandlestickSet*> sets;
  for (std::size_t i = from; i < candles.size(); ++i) {
    const Candle& c = candles[i];
    sets.append(new QCandlestickSet(c.open, c.high, c.low, c.close, static_cast<qreal>(c.time_ms)));
  }
  candles_->append(sets);
  draw_lines();
  if (price_ > 0.0) follow_price(price_, bot_->clock()->now_ms());
}

void PriceChart::set_level(QLineSeries* line, std::optional<double> price) const {
  if (!price) {
    line->setVisible(false);
    return;
  }
  const qreal x0 = time_axis_->min().toMSecsSinceEpoch();
  const qreal x1 = time_axis_->max().toMSecsSinceEpoch();
  line->replace(QList<QPointF>{{x0, *price}, {x1, *price}});
  line->setVisible(true);
}

void PriceChart::draw_lines() {
  ++full_redraws_;
  fit_axes();
  while (level_pool_.size() < lines_.levels.size()) level_pool_.push_back(add_line({}, QPen(), false));
  for (std::size_t i = 0; i < level_pool_.size(); ++i) {
    QLineSeries* line = level_pool_[i];
    if (i >= lines_.levels.size()) {
      line->setVisible(false);
      continue;
    }
    line->setPen(level_pen(lines_.levels[i].style));
    set_level(line, lines_.levels[i].price);
    // A hidden series shows its legend marker again when it is shown: keep the levels out of it.
    chart_->legend()->markers(line).front()->setVisible(false);
  }
  set_level(take_profit_line_, lines_.take_profit);
  set_level(reload_line_, lines_.reload);
  set_level(stop_loss_line_, lines_.stop_loss);
  QList<QPointF> bought;
  QList<QPointF> sold;
  for (const ChartFill& f : lines_.fills) {
    (f.entry ? bought : sold).append(QPointF(static_cast<qreal>(f.time_ms), f.price));
  }
  entry_marks_->replace(bought);
  exit_marks_->replace(sold);
}

void PriceChart::follow_price(double price, std::int64_t now_ms) {
  price_ = price;
  const QList<QCandlestickSet*> sets = candles_->sets();
  if (!sets.isEmpty()) {
    QCandlestickSet* last = sets.back();
    const auto start = static_cast<std::int64_t>(last->timestamp());
    if (now_ms >= start + frame_ms()) {
      // A new period began since the candles were fetched: it opens at the last close.
      const double open = last->close();
      const qreal at = static_cast<qreal>(now_ms - (now_ms - start) % frame_ms());
      candles_->append(new QCandlestickSet(open, std::max(open, price), std::min(open, price), price, at));
      draw_lines();  // the time span grew
    } else {
      last->setClose(price);
      if (price > last->high()) last->setHigh(price);
      if (price < last->low()) last->setLow(price);
    }
  }
  if (price < price_axis_->min() || price > price_axis_->max()) {
    const double pad = (price_axis_->max() - price_axis_->min()) * 0.05;
    price_axis_->setRange(std::min(price_axis_->min(), price - pad),
                          std::max(price_axis_->max(), price + pad));
  }
  set_level(price_line_, price);
}

void PriceChart::fit_axes() {
  const std::int64_t frame = frame_ms();
  const QList<QCandlestickSet*> sets = candles_->sets();
  std::int64_t first = 0;
  std::int64_t last = 0;
  double lo = std::numeric_limits<double>::max();
  double hi = std::numeric_limits<double>::lowest();
  auto cover = [&](double p) {
    lo = std::min(lo, p);
    hi = std::max(hi, p);
  };
  if (!sets.isEmpty()) {
    first = static_cast<std::int64_t>(sets.front()->timestamp());
    last = static_cast<std::int64_t>(sets.back()->timestamp()) + frame;
    for (const QCandlestickSet* s : sets) {
      cover(s->low());
      cover(s->high());
    }
  } else {
    last = bot_->clock()->now_ms();
    first = last - 50 * frame;
  }
  // The levels with orders and the next one to be placed; further ones would squeeze the candles.
  bool next_planned = true;
  for (const ChartLevel& l : lines_.levels) {
    if (l.style != LevelStyle::planned) {
      cover(l.price);
    } else if (next_planned) {
      cover(l.price);
      next_planned = false;
    }
  }
  if (lines_.take_profit) cover(*lines_.take_profit);
  if (lines_.reload) cover(*lines_.reload);
  if (lines_.stop_loss) cover(*lines_.stop_loss);
  if (price_ > 0.0) cover(price_);
  if (lo > hi) {
    lo = 0.0;
    hi = 1.0;
  }
  const double pad = std::max((hi - lo) * 0.05, hi * 1e-4);
  price_axis_->setRange(lo - pad, hi + pad);
  const QDateTime from = QDateTime::fromMSecsSinceEpoch(first);
  const QDateTime to = QDateTime::fromMSecsSinceEpoch(last);
  if (time_axis_->min() != from || time_axis_->max() != to) {
    time_axis_->setRange(from, to);
    time_axis_->setFormat(frame >= 3'600'000 ? "dd.MM HH:mm" : "HH:mm");
  }
}

}  // namespace zenvor::app
