#include "app/filters_form/filters_form.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

#include "common/number_format.hpp"
#include "core/entry_filters.hpp"

namespace zenvor::app {
namespace {

// The shortest text that reads back as `v`, always with a decimal point: 30 -> "30.0".
std::string value_text(double v) {
  std::string s = shortest_decimal(v);
  if (s.find('.') == std::string::npos) s += ".0";
  return s;
}

}  // namespace

FilterForm::FilterForm(const std::optional<std::string>& text, QWidget* parent) : QWidget(parent) {
  ui.setupUi(this);
  ui.size->setEnabled(false);
  ui.tf->setEnabled(false);
  ui.symbol->setEnabled(false);
  ui.value->setEnabled(false);
  if (text) load(*text);
  // Connected only now, so that loading a stored filter emits nothing.
  connect(ui.types, &QComboBox::currentIndexChanged, this, &FilterForm::type_changed);
  connect(ui.size, &QSpinBox::valueChanged, this, &FilterForm::changed);
  connect(ui.value, &QDoubleSpinBox::valueChanged, this, &FilterForm::changed);
  connect(ui.symbol, &QComboBox::currentIndexChanged, this, &FilterForm::changed);
  connect(ui.tf, &QComboBox::currentIndexChanged, this, &FilterForm::changed);
}

void FilterForm::load(const std::string& text) {
  const auto fields = split_filter_fields(text);
  if (fields.size() != 5) return;
  // A length or value that is not a number loads as an empty slot (the editor never writes one); the
  // page keeps the stored text in the record until this slot is edited.
  const auto length = parse_filter_number(fields[1]);
  const auto value = parse_filter_number(fields[4]);
  if (!length || !value) return;
  const std::string& name = fields[0];
  ui.size->setEnabled(true);
  ui.tf->setEnabled(true);
  if (name == "rsi") {
    ui.types->setCurrentIndex(1);
    ui.symbol->setEnabled(true);
    ui.value->setEnabled(true);
    ui.symbol->setCurrentIndex(fields[3] == ">" ? 1 : 0);
    ui.value->setValue(*value);
  } else if (name == "sma") {
    ui.types->setCurrentIndex(2);
  } else if (name == "ema") {
    ui.types->setCurrentIndex(3);
  }
  ui.size->setValue(static_cast<int>(std::clamp(*length, -1.0, 100.0)));
  const int tf = ui.tf->findText(QString::fromStdString(fields[2]));
  if (tf >= 0) ui.tf->setCurrentIndex(tf);
}

QString FilterForm::indicator_name(int type_index) {
  switch (type_index) {
    case 1:
      return "rsi";
    case 2:
      return "sma";
    case 3:
      return "ema";
    default:
      return {};
  }
}

void FilterForm::type_changed(int index) {
  if (index == 0) {
    ui.size->setEnabled(false);
    ui.tf->setEnabled(false);
    ui.symbol->setEnabled(false);
    ui.value->setEnabled(false);
    ui.value->setValue(0);
    ui.size->setValue(0);
  } else if (index == 1) {
    ui.size->setEnabled(true);
    ui.tf->setEnabled(true);
    ui.size->setValue(14);
    ui.value->setValue(30);
    ui.symbol->setEnabled(true);
    ui.value->setEnabled(true);
  } else {
    ui.size->setEnabled(true);
    ui.tf->setEnabled(true);
    ui.size->setValue(10);
    ui.symbol->setEnabled(false);
    ui.value->setEnabled(false);
  }
  changed();
}

void FilterForm::changed() {
  const QString sign = ui.symbol->currentIndex() == 0 ? "<" : ">";
  const QString name = indicator_name(ui.types->currentIndex());
  if (name.isEmpty()) {
    emit on_change(QString());
    return;
  }
  emit on_change(QStringList{name, QString::number(ui.size->value()), ui.tf->currentText(), sign,
                             QString::fromStdString(value_text(ui.value->value()))}
                     .join('|'));
}

}  // namespace zenvor::app
