#include "app/bot_page/risk_group.hpp"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QLabel>
#include <QSpinBox>
#include <QStringList>
#include <QStyle>

#include "common/number_format.hpp"
#include "core/bot.hpp"
#include "core/risk_controls.hpp"
#include "core/setting_ranges.hpp"
#include "repository/records.hpp"

namespace zenvor::app {

namespace {

constexpr int kFieldsPerRow = 3;

QString str(double v) {
  return QString::fromStdString(float_to_str(v));
}

void mark(QWidget* box, const std::optional<std::string>& error, const QString& tip) {
  if (box->property("refused").toBool() != error.has_value()) {
    box->setProperty("refused", error.has_value());
    box->style()->unpolish(box);
    box->style()->polish(box);
  }
  box->setToolTip(error ? QString::fromStdString(*error) + "\n\n" + tip : tip);
}

}  // namespace

RiskGroup::RiskGroup(QWidget* parent) : QGroupBox("Risk", parent) {
  setObjectName("risk_group");
  auto* layout = new QGridLayout(this);
  layout->setContentsMargins(10, 6, 10, 6);
  layout->setHorizontalSpacing(10);
  layout->setVerticalSpacing(6);

  stop_loss_ =
      number("stop_loss", "stop_loss_doubleSpinBox",
             "Stop loss: how far the price may go against the round's average entry price, in %, "
             "before the bot cancels the round's orders and closes the position at market. 0 is off.");
  trailing_stop_loss_ = new QCheckBox("Trailing", this);
  trailing_stop_loss_->setObjectName("trailing_stop_loss_checkBox");
  trailing_stop_loss_->setToolTip(
      "Trailing stop loss: the trigger follows the best price since the round's first fill and never "
      "moves back.");
  stop_loss_then_ = new QComboBox(this);
  stop_loss_then_->setObjectName("stop_loss_then_comboBox");
  stop_loss_then_->addItem("Stop the bot", "stop");
  stop_loss_then_->addItem("Start a new round", "continue");
  stop_loss_then_->setToolTip("After a stop loss: the bot stops, or it starts a new round.");
  trailing_profit_ =
      number("trailing_profit", "trailing_profit_doubleSpinBox",
             "Trailing take profit: no take-profit order rests on the book; once the price has "
             "reached the take-profit price the bot follows it and sells at market when it falls "
             "back this far, in %, never below the take-profit price. 0 is off.");
  cooldown_ = whole("cooldown", "cooldown_spinBox",
                    "Cooldown: the seconds the bot waits after a round before it starts the next. 0 is off.");
  max_rounds_ =
      whole("max_rounds", "max_rounds_spinBox",
            "Round limit: the bot stops after this many rounds with a profit or a loss booked since "
            "it was started. 0 is off.");
  round_timeout_ = number("round_timeout", "round_timeout_doubleSpinBox",
                          "Round timeout: the hours a round may hold a position before the bot closes it at "
                          "market. 0 is off.");
  start_price_min_ = number("start_price_min", "start_price_min_doubleSpinBox",
                            "Start price min: a new round starts only at this price or above. 0 is off.");
  start_price_max_ = number("start_price_max", "start_price_max_doubleSpinBox",
                            "Start price max: a new round starts only at this price or below. 0 is off.");

  struct Field {
    const char* label;
    QWidget* widget;
  };
  const Field fields[] = {
      {"Stop loss, %", stop_loss_},
      {"", trailing_stop_loss_},
      {"Then", stop_loss_then_},
      {"Trailing profit, %", trailing_profit_},
      {"Cooldown (s)", cooldown_},
      {"Round limit", max_rounds_},
      {"Round timeout (h)", round_timeout_},
      {"Start price min", start_price_min_},
      {"Start price max", start_price_max_},
  };
  int i = 0;
  for (const Field& f : fields) {
    auto* label = new QLabel(f.label, this);
    label->setToolTip(f.widget->toolTip());
    label->setMinimumWidth(label->sizeHint().width());  // the field beside it gives way instead
    layout->addWidget(label, i / kFieldsPerRow, 2 * (i % kFieldsPerRow));
    layout->addWidget(f.widget, i / kFieldsPerRow, 2 * (i % kFieldsPerRow) + 1);
    ++i;
  }
  connect(trailing_stop_loss_, &QCheckBox::toggled, this, &RiskGroup::changed);
  connect(stop_loss_then_, &QComboBox::currentIndexChanged, this, &RiskGroup::changed);
}

QDoubleSpinBox* RiskGroup::number(const char* column, const char* name, const QString& tip) {
  const SettingRange& r = *setting_range(column);
  auto* box = new QDoubleSpinBox(this);
  box->setObjectName(name);
  box->setDecimals(r.decimals);
  // One past each end, so that a value out of range is shown and refused rather than clipped.
  box->setRange(r.min - 1, r.max + 1);
  box->setToolTip(tip);
  box->setProperty("column", column);
  connect(box, &QDoubleSpinBox::valueChanged, this, &RiskGroup::changed);
  return box;
}

QSpinBox* RiskGroup::whole(const char* column, const char* name, const QString& tip) {
  const SettingRange& r = *setting_range(column);
  auto* box = new QSpinBox(this);
  box->setObjectName(name);
  box->setRange(static_cast<int>(r.min) - 1, static_cast<int>(r.max) + 1);
  box->setToolTip(tip);
  box->setProperty("column", column);
  connect(box, &QSpinBox::valueChanged, this, &RiskGroup::changed);
  return box;
}

void RiskGroup::load(const BotSettingsModel& s) {
  const QSignalBlocker b1(stop_loss_), b2(trailing_stop_loss_), b3(stop_loss_then_), b4(trailing_profit_),
      b5(cooldown_), b6(max_rounds_), b7(round_timeout_), b8(start_price_min_), b9(start_price_max_);
  stop_loss_->setValue(s.stop_loss);
  trailing_stop_loss_->setChecked(s.trailing_stop_loss.get());
  stop_loss_then_->setCurrentIndex(s.continue_after_stop_loss() ? 1 : 0);
  trailing_profit_->setValue(s.trailing_profit);
  cooldown_->setValue(static_cast<int>(s.cooldown.get()));
  max_rounds_->setValue(s.max_rounds);
  round_timeout_->setValue(s.round_timeout);
  start_price_min_->setValue(s.start_price_min);
  start_price_max_->setValue(s.start_price_max);
  refused();
}

void RiskGroup::fill(BotSettingsModel& s) const {
  s.stop_loss = stop_loss_->value();
  s.trailing_stop_loss = trailing_stop_loss_->isChecked();
  s.stop_loss_then = stop_loss_then_->currentData().toString().toStdString();
  s.trailing_profit = trailing_profit_->value();
  s.cooldown = cooldown_->value();
  s.max_rounds = max_rounds_->value();
  s.round_timeout = round_timeout_->value();
  s.start_price_min = start_price_min_->value();
  s.start_price_max = start_price_max_->value();
}

std::optional<QString> RiskGroup::refused() {
  std::optional<std::string> first;
  for (QAbstractSpinBox* box : findChildren<QAbstractSpinBox*>()) {
    const std::string column = box->property("column").toString().toStdString();
    double value = 0.0;
    if (auto* d = qobject_cast<QDoubleSpinBox*>(box)) value = d->value();
    if (auto* i = qobject_cast<QSpinBox*>(box)) value = i->value();
    const QString tip = box->property("tip").isValid() ? box->property("tip").toString() : box->toolTip();
    box->setProperty("tip", tip);
    auto error = check_setting(column, value);
    if (!error && (box == start_price_min_ || box == start_price_max_))
      error = check_start_band(start_price_min_->value(), start_price_max_->value());
    mark(box, error, tip);
    if (error && !first) first = error;
  }
  return first ? std::optional<QString>(QString::fromStdString(*first)) : std::nullopt;
}

QString RiskGroup::live_text(const BotSnapshot& s, const std::function<QString(double)>& price) {
  QStringList parts;
  if (s.stop_loss_price > 0.0) parts << "Stop loss at " + price(s.stop_loss_price);
  if (s.trailing_best_price > 0.0) {
    parts << QString("Trailing take profit: best %1, exit at %2")
                 .arg(price(s.trailing_best_price), price(s.trailing_exit_price));
  }
  if (s.cooldown_until_ms > 0) {
    parts << "Cooldown until " +
                 QDateTime::fromMSecsSinceEpoch(s.cooldown_until_ms).toString("yyyy-MM-dd HH:mm:ss");
  }
  if (s.wait_start_price) parts << "Waiting for the price to enter the start band";
  return parts.join(" | ");
}

QString RiskGroup::preview_text(const BotSettingsModel& settings, bool is_long, double total_amount,
                                double total_cost, const QString& budget_currency) {
  if (settings.stop_loss <= 0.0 || total_amount <= 0.0) return {};
  const Direction dir(is_long ? Strategies::LONG : Strategies::SHORT);
  const StopLossOutlook o =
      stop_loss_outlook(dir, settings.stop_loss, ladder_position(dir, total_amount, total_cost));
  return QString("With every level filled the stop loss sells at %1 and loses %2 %3, fees aside")
      .arg(str(o.trigger_price), str(o.loss), budget_currency);
}

}  // namespace zenvor::app
