#include "app/bot_page/more_sub_menu.hpp"

#include <QGraphicsDropShadowEffect>
#include <QVBoxLayout>

#include "core/bot_commands.hpp"

namespace zenvor::app {

MoreSubMenu::MoreSubMenu(QWidget* parent) : QFrame(parent) {
  setObjectName("more_sub_menu");
  setFixedSize(120, 120);
  setStyleSheet(
      "#more_sub_menu { background-color: #171f2e; border-radius: 5px; }"
      "QPushButton { background-color: transparent; border: none; text-align: left; color: #999999;"
      " padding-left: 5px; }"
      "QPushButton:hover { background-color: #151617; color: #CCCCCC; }"
      "QPushButton:disabled { color: #4a4f57; }");
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(5, 5, 5, 5);
  auto* inner = new QFrame(this);
  inner->setObjectName("more_sub_menu_inner");
  outer->addWidget(inner);
  auto* column = new QVBoxLayout(inner);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(1);
  auto add = [&](const char* name, const char* text, const char* word) {
    auto* b = new QPushButton(text, inner);
    b->setObjectName(name);
    b->setMinimumHeight(30);
    b->setCursor(Qt::PointingHandCursor);
    connect(b, &QPushButton::clicked, this, [this, word] { send_signal(word); });
    column->addWidget(b);
    return b;
  };
  btn_extra_stop = add("btn_extra_stop", "Sell all and stop", "extra_stop");
  btn_forced_stop = add("btn_forced_stop", "Forced stop", "forced_stop");
  btn_reset_profit = add("btn_reset_profit", "Reset profit", "reset_profit");
  btn_delete = add("btn_delete", "Delete", "delete");

  auto* shadow = new QGraphicsDropShadowEffect(this);
  shadow->setBlurRadius(15);
  shadow->setOffset(0, 0);
  shadow->setColor(QColor(0, 0, 0, 160));
  setGraphicsEffect(shadow);
  hide();
}

void MoreSubMenu::show_menu(State state, Strategies strategy) {
  btn_extra_stop->setEnabled(command_allowed(BotCommand::sell_all_and_stop, state, strategy));
  btn_forced_stop->setEnabled(command_allowed(BotCommand::forced_stop, state, strategy));
  btn_reset_profit->setEnabled(command_allowed(BotCommand::reset_profit, state, strategy));
  btn_delete->setEnabled(command_allowed(BotCommand::delete_bot, state, strategy));
  raise();
  show();
}

void MoreSubMenu::send_signal(const QString& word) {
  emit status(word);
  hide();
}

}  // namespace zenvor::app
