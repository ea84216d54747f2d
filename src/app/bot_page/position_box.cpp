#include "app/bot_page/position_box.hpp"

#include <QGridLayout>
#include <QVBoxLayout>

#include "common/number_format.hpp"
#include "core/bot.hpp"

namespace zenvor::app {

namespace {
QLabel* value_label(const char* name, QWidget* parent) {
  auto* label = new QLabel("-", parent);
  label->setObjectName(name);
  label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  return label;
}
}  // namespace

PositionBox::PositionBox(QWidget* parent) : QFrame(parent) {
  setObjectName("position_box");
  setFrameShape(QFrame::NoFrame);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(0);
  auto* title = new QLabel("Position", this);
  title->setObjectName("position_label");
  outer->addWidget(title);
  auto* grid = new QGridLayout;
  grid->setContentsMargins(8, 8, 8, 8);
  grid->setVerticalSpacing(2);
  holding_ = value_label("holding_value_label", this);
  dust_ = value_label("dust_value_label", this);
  released_ = value_label("released_value_label", this);
  const struct {
    const char* caption;
    const char* tip;
    QLabel* value;
  } rows[] = {
      {"Holding", "What the bot has bought and not yet sold, and what it paid for it, fees included.",
       holding_},
      {"Dust",
       "Part of the holding too small for any order to sell (below the market's minimum); it is "
       "carried into the next round with its cost.",
       dust_},
      {"Released",
       "Positions the bot gave up to you without selling them (a forced stop, or a carried "
       "amount the balance no longer covered), at what they cost.",
       released_},
  };
  int r = 0;
  for (const auto& row : rows) {
    auto* caption = new QLabel(row.caption, this);
    caption->setToolTip(row.tip);
    row.value->setToolTip(row.tip);
    grid->addWidget(caption, r, 0);
    grid->addWidget(row.value, r, 1);
    ++r;
  }
  outer->addLayout(grid);
}

QString PositionBox::position_text(const Position& p, const std::string& held, const std::string& paid_in) {
  if (p.amount <= 0.0) return "-";
  return QString::fromStdString(money_to_str(p.amount, held) + " " + held + " for " +
                                money_to_str(p.cost, paid_in) + " " + paid_in);
}

void PositionBox::show_books(const BotSnapshot& s, const Market* market, double price, Direction dir,
                             const std::string& base, const std::string& stake) {
  const std::string& held = dir.held(base, stake);
  const std::string& paid_in = dir.budget(base, stake);
  holding_->setText(position_text(s.holding, held, paid_in));
  const std::optional<Order> take_profit = s.grid ? s.grid->take_profit_order : std::nullopt;
  const Position dust = market ? dust_of(dir, s.holding, take_profit, market->limits, price) : Position{};
  dust_->setText(position_text(dust, held, paid_in));
  released_->setText(position_text(s.released, held, paid_in));
}

}  // namespace zenvor::app
