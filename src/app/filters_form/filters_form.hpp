// The editor of one entry filter slot: indicator, length, timeframe, comparison sign and value, turned
// into the stored filter text "name|length|timeframe|sign|value". GUI thread only.
#pragma once

#include <optional>
#include <string>

#include <QString>
#include <QWidget>

#include "ui_filters_form.h"

namespace zenvor::app {

class FilterForm : public QWidget {
  Q_OBJECT

 public:
  // Loads `text` (the slot's stored filter, or none) without emitting anything.
  explicit FilterForm(const std::optional<std::string>& text = std::nullopt, QWidget* parent = nullptr);

  // Indicator name of a Type index: 1 "rsi", 2 "sma", 3 "ema"; empty for the empty slot.
  static QString indicator_name(int type_index);

  void type_changed(int index);
  void changed();

  Ui_FilterForm ui;

 signals:
  void on_change(const QString& text);

 private:
  void load(const std::string& text);
};

}  // namespace zenvor::app
