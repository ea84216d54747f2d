// The bot page's "Risk" group: the risk-control settings (stop loss, trailing take profit, cooldown,
// round limit, round timeout, start price band) with the engine's ranges and their tooltips, and the
// live line of what the controls hold now.
// GUI thread only; it edits a settings record only when asked to fill one.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include <QGroupBox>
#include <QString>

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QSpinBox;

namespace zenvor {
struct BotSnapshot;
class BotSettingsModel;
}  // namespace zenvor

namespace zenvor::app {

class RiskGroup : public QGroupBox {
  Q_OBJECT

 public:
  explicit RiskGroup(QWidget* parent = nullptr);

  void load(const BotSettingsModel& settings);
  void fill(BotSettingsModel& settings) const;
  // Marks the fields out of range (the page shows the reason); the first reason, or none.
  std::optional<QString> refused();

  // The live line: the stop-loss trigger, the trailing take profit's state, the cooldown's end.
  // `price` formats a price as the page shows it.
  static QString live_text(const BotSnapshot& s, const std::function<QString(double)>& price);
  // Under the grid preview: the stop loss with the whole ladder filled (empty when it is off).
  static QString preview_text(const BotSettingsModel& settings, bool is_long, double total_amount,
                              double total_cost, const QString& budget_currency);

 signals:
  void changed();

 private:
  QDoubleSpinBox* number(const char* column, const char* name, const QString& tip);
  QSpinBox* whole(const char* column, const char* name, const QString& tip);

  QDoubleSpinBox* stop_loss_;
  QCheckBox* trailing_stop_loss_;
  QComboBox* stop_loss_then_;
  QDoubleSpinBox* trailing_profit_;
  QSpinBox* cooldown_;
  QSpinBox* max_rounds_;
  QDoubleSpinBox* round_timeout_;
  QDoubleSpinBox* start_price_min_;
  QDoubleSpinBox* start_price_max_;
};

}  // namespace zenvor::app
