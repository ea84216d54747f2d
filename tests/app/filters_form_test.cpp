// The filter editor: what a stored text loads as (silently), and the texts its edits emit.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include <QSignalSpy>

#include "app/filters_form/filters_form.hpp"

namespace zenvor::app {
namespace {

struct Loaded {
  QString type;
  int size;
  QString tf;
  QString symbol;
  double value;
  bool size_enabled;
  bool symbol_enabled;
};

Loaded loaded(const FilterForm& f) {
  return {f.ui.types->currentText(),  f.ui.size->value(),  f.ui.tf->currentText(),
          f.ui.symbol->currentText(), f.ui.value->value(), f.ui.size->isEnabled(),
          f.ui.symbol->isEnabled()};
}

TEST(FilterFormTest, LoadsStoredTextsWithoutEmitting) {
  struct Case {
    std::optional<std::string> text;
    Loaded want;
  };
  const Loaded empty{"-", 0, "15m", "< (less)", 0.0, false, false};
  const Case cases[] = {
      {"rsi|14|1h|>|70.0", {"RSI", 14, "1h", "> (more)", 70.0, true, true}},
      {"rsi|14|4h|<|30.0", {"RSI", 14, "4h", "< (less)", 30.0, true, true}},
      {"sma|20|4h|<|0.0", {"SMA", 20, "4h", "< (less)", 0.0, true, false}},
      {"ema|10|2h|<|0.0", {"EMA", 10, "15m", "< (less)", 0.0, true, false}},     // unknown timeframe
      {"rsi|150|1h|<|250.0", {"RSI", 99, "1h", "< (less)", 99.99, true, true}},  // clamped to the ranges
      {"xyz|7|30m|<|0.0", {"-", 7, "30m", "< (less)", 0.0, true, false}},
      {"rsi|14|1h|<", empty},
      {"rsi|14|1h|<|30.0|x", empty},
      {"rsi|abc|1h|<|30.0", empty},  // not a number: an empty slot
      {"rsi|14|1h|<|", empty},
      {"", empty},
      {std::nullopt, empty},
  };
  for (const Case& c : cases) {
    FilterForm form(c.text);
    QSignalSpy spy(&form, &FilterForm::on_change);
    const Loaded got = loaded(form);
    const std::string label = c.text.value_or("(none)");
    EXPECT_EQ(got.type, c.want.type) << label;
    EXPECT_EQ(got.size, c.want.size) << label;
    EXPECT_EQ(got.tf, c.want.tf) << label;
    EXPECT_EQ(got.symbol, c.want.symbol) << label;
    EXPECT_DOUBLE_EQ(got.value, c.want.value) << label;
    EXPECT_EQ(got.size_enabled, c.want.size_enabled) << label;
    EXPECT_EQ(form.ui.tf->isEnabled(), c.want.size_enabled) << label;
    EXPECT_EQ(got.symbol_enabled, c.want.symbol_enabled) << label;
    EXPECT_EQ(form.ui.value->isEnabled(), c.want.symbol_enabled) << label;
    EXPECT_EQ(spy.count(), 0) << label;
  }
}

QString last_text(const QSignalSpy& spy) {
  return spy.isEmpty() ? QString("(nothing)") : spy.last().at(0).toString();
}

TEST(FilterFormTest, EditsEmitTheWholeTextOfTheSlot) {
  FilterForm form;
  QSignalSpy spy(&form, &FilterForm::on_change);

  form.ui.types->setCurrentIndex(1);
  EXPECT_EQ(last_text(spy), "rsi|14|15m|<|30.0");
  EXPECT_TRUE(form.ui.symbol->isEnabled());

  form.ui.tf->setCurrentText("1h");
  form.ui.symbol->setCurrentIndex(1);
  form.ui.value->setValue(65.5);
  EXPECT_EQ(last_text(spy), "rsi|14|1h|>|65.5");

  // EMA keeps the RSI sign and value in its text; the engine ignores them there.
  form.ui.types->setCurrentIndex(3);
  EXPECT_EQ(last_text(spy), "ema|10|1h|>|65.5");
  EXPECT_FALSE(form.ui.symbol->isEnabled());
  EXPECT_FALSE(form.ui.value->isEnabled());

  form.ui.types->setCurrentIndex(0);
  EXPECT_EQ(last_text(spy), "");
  EXPECT_FALSE(form.ui.size->isEnabled());
  EXPECT_EQ(form.ui.size->value(), 0);

  FilterForm fresh;
  QSignalSpy fresh_spy(&fresh, &FilterForm::on_change);
  fresh.ui.types->setCurrentIndex(2);
  EXPECT_EQ(last_text(fresh_spy), "sma|10|15m|<|0.0");
}

}  // namespace
}  // namespace zenvor::app
