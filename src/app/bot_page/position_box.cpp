#include "app/bot_page/position_box.hpp"

#include <QGridLayout>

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

// "0.33966000 BTC" over "cost 33.9300 USDT", or "-" for nothing.
QString position_text(const Position& p, const std::string& held, const std::string& paid_in) {
  if (p.amount <= 0.0) return "-";
  return QString::fromStdString(money_to_str(p.amount, held) + " " + held + "\ncost " +
                                money_to_str(p.cost, paid_in) + " " + paid_in);
}
}  // namespace

PositionBox::PositionBox(QWidget* parent) : QFrame(parent) {
  setObjectName("position_box");
  setFrameShape(QFrame::NoFrame);
  auto* grid = new QGridLayout(this);
  grid->setContentsMargins(8, 4, 8, 4);
  grid->setHorizontalSpacing(12);
  grid->setVerticalSpacing(0);
  holding_ = value_label("holding_value_label", this);
  dust_ = value_label("dust_value_label", this);
  released_ = value_label("released_value_label", this);
  const struct {
    const char* caption;
    const char* tip;
    QLabel* value;
  } columns[] = {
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
  int c = 0;
  for (const auto& column : columns) {
    auto* caption = new QLabel(column.caption, this);
    caption->setToolTip(column.tip);
    column.value->setToolTip(column.tip);
    grid->addWidget(caption, 0, c);
    grid->addWidget(column.value, 0, c + 1);
    grid->setColumnStretch(c + 1, 1);
    c += 2;
  }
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
