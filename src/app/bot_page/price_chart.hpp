// The bot page's price chart: candles of the bot's pair with the round's grid levels (filled, open,
// not yet placed), the take-profit, reload and stop-loss prices, the round's fills and the live price.
// GUI thread only. It reads the bot through snapshot() and the adapter's price cache; candles come
// from a CandleFeed, which asks the exchange off the GUI thread. A tick moves only the price line and
// the last candle; the levels are drawn again only when the round's orders changed.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <QChart>
#include <QWidget>

#include "app/bot_page/price_chart_model.hpp"
#include "exchange/client/records.hpp"

class QCandlestickSeries;
class QChartView;
class QComboBox;
class QDateTimeAxis;
class QLabel;
class QLineSeries;
class QScatterSeries;
class QTimer;
class QValueAxis;

namespace zenvor {
class Bot;
}

namespace zenvor::app {

class CandleFeed;

class PriceChart : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kTickMs = 1000;
  // The timeframes offered, with their length; the second is the default.
  struct Timeframe {
    const char* name;
    std::int64_t ms;
  };
  static constexpr Timeframe kTimeframes[] = {
      {"5m", 300'000}, {"15m", 900'000}, {"1h", 3'600'000}, {"4h", 14'400'000}};
  static constexpr int kMaxCandles = 120;
  static constexpr int kLegendMinHeight = 320;
  inline static const QString kLoading{"Loading candles..."};

  explicit PriceChart(std::shared_ptr<Bot> bot, QWidget* parent = nullptr);
  ~PriceChart() override;

  // One look at the bot: follows the price, draws the levels again when they changed, and asks for
  // candles when the cached ones are stale. The chart's own timer calls it while the chart is shown.
  void tick();
  // The candles as the feed answered them (drawn again only when they are new).
  void show_candles(const std::string& timeframe, const std::vector<Candle>& candles,
                    const std::string& error);

  const ChartLines& lines() const { return lines_; }
  QChart* chart() const { return chart_; }
  QCandlestickSeries* candles() const { return candles_; }
  QLineSeries* price_line() const { return price_line_; }
  // The line series drawn for the levels, in the order of lines().levels.
  std::vector<QLineSeries*> level_lines() const;
  QLineSeries* take_profit_line() const { return take_profit_line_; }
  QLineSeries* reload_line() const { return reload_line_; }
  QLineSeries* stop_loss_line() const { return stop_loss_line_; }
  QScatterSeries* entry_marks() const { return entry_marks_; }
  QScatterSeries* exit_marks() const { return exit_marks_; }
  // How often the levels and the candles were drawn whole (a tick that only moves the price adds none).
  int full_redraws() const { return full_redraws_; }

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  // A short chart leaves out its legend, so that the candles keep the room.
  void resizeEvent(QResizeEvent* event) override;

 private:
  std::string timeframe() const;
  std::int64_t frame_ms() const;
  void draw_lines();
  void follow_price(double price, std::int64_t now_ms);
  void fit_axes();
  // Places a horizontal line over the chart's time span, or hides it.
  void set_level(QLineSeries* line, std::optional<double> price) const;
  QLineSeries* add_line(const QString& name, const QPen& pen, bool in_legend);

  std::shared_ptr<Bot> bot_;
  CandleFeed* feed_ = nullptr;
  QTimer* timer_ = nullptr;
  QComboBox* timeframes_ = nullptr;
  QLabel* status_ = nullptr;
  QChartView* view_ = nullptr;
  QChart* chart_ = nullptr;
  QDateTimeAxis* time_axis_ = nullptr;
  QValueAxis* price_axis_ = nullptr;
  QCandlestickSeries* candles_ = nullptr;
  std::vector<QLineSeries*> level_pool_;  // grows to the most levels seen; unused ones are hidden
  QLineSeries* take_profit_line_ = nullptr;
  QLineSeries* reload_line_ = nullptr;
  QLineSeries* stop_loss_line_ = nullptr;
  QLineSeries* price_line_ = nullptr;
  QScatterSeries* entry_marks_ = nullptr;
  QScatterSeries* exit_marks_ = nullptr;

  ChartLines lines_;
  FillTimes fill_times_;
  std::vector<Candle> shown_candles_;
  std::string shown_timeframe_;
  double price_ = 0.0;
  int full_redraws_ = 0;
};

}  // namespace zenvor::app
