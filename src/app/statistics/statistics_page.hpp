// The statistics page: what the bots earned over a chosen period, per day, bot, pair, exchange and
// currency, with a chart of the profit per day and its running sum, and a CSV export.
// GUI thread only; the figures are gathered and computed on a thread of the page's own.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <thread>

#include <QWidget>

#include "core/round_statistics.hpp"

class QChartView;
class QComboBox;
class QLabel;
class QPushButton;
class QTableWidget;

namespace zenvor::app {

class StatisticsPage : public QWidget {
  Q_OBJECT

 public:
  // Gathers the figures' input for rounds that ended since a time; called off the GUI thread.
  using Loader = std::function<StatsInput(std::int64_t since_ms)>;
  // The time the periods count back from (the system clock by default).
  using Now = std::function<std::int64_t()>;
  // The figures of `store`'s rounds, unless `load` gathers them otherwise.
  explicit StatisticsPage(std::shared_ptr<Store> store, QWidget* parent = nullptr, Loader load = nullptr,
                          Now now = nullptr);
  ~StatisticsPage() override;

  // Gathers and computes the figures of the chosen period again, off the GUI thread; `refreshed`
  // tells when they are shown. A refresh asked for while one runs follows it.
  void refresh();
  bool busy() const { return busy_; }
  const Statistics& statistics() const { return stats_; }
  // The figures shown, as CSV; false with the reason in `error` when the file cannot be written.
  bool export_csv(const QString& path, QString* error = nullptr) const;
  // The CSV text export_csv writes.
  QString csv() const;

  // The periods of `period_comboBox`, in days back from today (0: all time).
  static constexpr int kPeriodDays[] = {7, 30, 90, 365, 0};

 signals:
  void refreshed();

 private:
  void show_statistics(Statistics stats);
  void fill_groups();
  void fill_chart();
  void ask_export();
  std::int64_t since_ms() const;

  // Constant after construction
  Loader load_;
  Now now_;
  QComboBox* period_ = nullptr;
  QComboBox* grouping_ = nullptr;
  QComboBox* currency_ = nullptr;
  QLabel* summary_ = nullptr;
  QLabel* status_ = nullptr;
  QTableWidget* groups_ = nullptr;
  QTableWidget* bots_ = nullptr;
  QChartView* chart_ = nullptr;
  QPushButton* export_ = nullptr;

  // GUI thread
  Statistics stats_;
  bool busy_ = false;
  bool again_ = false;
  std::jthread worker_;  // joined before the page goes
};

}  // namespace zenvor::app
