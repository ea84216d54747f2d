#include "app/bot_button/bot_button.hpp"

#include <string_view>

#include <QDir>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

#include "app/main_window/left_menu_button.hpp"
#include "common/number_format.hpp"
#include "core/bot.hpp"
#include "settings/settings.hpp"

namespace zenvor::app {
namespace {

constexpr QSize kLogoSize{80, 20};

// Colours of the three looks an entry can take; the other states keep the previous look.
struct Look {
  const char* pair;
  const char* badge_text;
  const char* status_bg;
  const char* strategy_bg;
  bool faded_logo;
};

constexpr const char* kStrategyGradient =
    "qlineargradient(x1:0, y1:0, x2:1, y2:0, stop:0 rgb(59,130,246), stop:1 rgb(139,92,246))";
constexpr Look kStopped{"#879B95", "#686D72", "#303134", "#303134", true};
constexpr Look kRunning{"#fff", "#fff", "#1fd27c", kStrategyGradient, false};
constexpr Look kStopping{"#fff", "#fff", "#d1276b", kStrategyGradient, false};

const Look* look_of(State state) {
  switch (state) {
    case State::STOPPED:
      return &kStopped;
    case State::RUNNING:
      return &kRunning;
    case State::STOPPING:
      return &kStopping;
    default:
      return nullptr;
  }
}

QString badge(const QString& colour, const QString& background, const char* font, int radius);

// The profit badge: green for a gain, red for a loss, neutral for none (and on a stopped bot).
QString profit_badge(bool stopped, double profit, std::string_view currency) {
  const std::string shown = money_to_str(profit, currency);
  const bool zero = shown.find_first_not_of("0.") == std::string::npos;
  if (stopped || zero) return badge(stopped ? BotButton::kGrey : "#fff", "#303134", "600 10pt", 5);
  return badge("#fff", profit > 0.0 ? BotButton::kGreen : BotButton::kLoss, "600 10pt", 5);
}

QString badge(const QString& colour, const QString& background, const char* font, int radius) {
  return QString(
             "QLabel { color: %1; background: %2; font: %3 \"Segoe UI\"; border-radius: %4px; "
             "padding-left: 5px; padding-right: 5px; }")
      .arg(colour, background, QString(font))
      .arg(radius);
}

QLabel* make_label(QWidget* parent, const char* name, Qt::Alignment alignment) {
  auto* label = new QLabel(parent);
  label->setObjectName(name);
  label->setAlignment(alignment);
  return label;
}

QPixmap faded(const QPixmap& source) {
  if (source.isNull()) return source;
  QPixmap out(source.size());
  out.setDevicePixelRatio(source.devicePixelRatio());
  out.fill(Qt::transparent);
  QPainter painter(&out);
  painter.setOpacity(0.5);
  painter.drawPixmap(0, 0, source);
  return out;
}

}  // namespace

BotButton::BotButton(std::shared_ptr<Bot> bot, std::shared_ptr<Settings> settings, QWidget* parent)
    : ListEntry(parent), bot_(std::move(bot)), global_settings_(std::move(settings)) {
  const bool is_long = bot_->strategy == Strategies::LONG;
  pair_ = QString::fromStdString(bot_->base_currency + " / " + bot_->stake_currency);
  currency_ = QString::fromStdString(is_long ? bot_->stake_currency : bot_->base_currency);
  setObjectName(QString::fromStdString(bot_->name));
  setFixedSize(kWidth, kHeight);
  setCursor(Qt::PointingHandCursor);

  const QString logo_file =
      QDir::current().absoluteFilePath(QString("images/exchanges/%1.svg").arg(bot_->exchange_name.c_str()));
  const QImage logo = load_picture(logo_file, kLogoSize);
  if (!logo.isNull()) logo_ = QPixmap::fromImage(logo);
  logo_half_ = faded(logo_);

  label_status_ = make_label(this, "label_status", Qt::AlignCenter);
  label_pair_ = make_label(this, "label_pair", Qt::AlignVCenter);
  label_pair_->setText(pair_);
  label_strategy_ = make_label(this, "label_strategy", Qt::AlignCenter);
  label_strategy_->setText(is_long ? "LONG" : "SHORT");
  exchange_logo_ = make_label(this, "exchange_logo", Qt::AlignLeft | Qt::AlignVCenter);
  exchange_logo_->setFixedSize(kLogoSize);
  label_profit_ = make_label(this, "label_profit", Qt::AlignCenter);
  label_last_profit_ = make_label(this, "label_last_profit", Qt::AlignCenter);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(10, 10, 10, 10);
  layout->setSpacing(10);
  auto* header = new QHBoxLayout;
  header->setContentsMargins(0, 0, 0, 0);
  header->setSpacing(10);
  header->addWidget(label_status_);
  header->addWidget(label_pair_);
  header->addStretch();
  header->addWidget(label_strategy_);
  auto* main_row = new QHBoxLayout;
  main_row->setContentsMargins(0, 0, 0, 0);
  main_row->addWidget(exchange_logo_);
  main_row->addStretch();
  main_row->addWidget(label_profit_);
  auto* footer = new QHBoxLayout;
  footer->setContentsMargins(0, 0, 0, 0);
  footer->setSpacing(10);
  footer->addStretch();
  footer->addWidget(label_last_profit_);
  layout->addLayout(header);
  layout->addLayout(main_row);
  layout->addLayout(footer);

  set_last_profit_colour(kGreen);
  update_status(bot_->state.get());

  timer_.setInterval(kTickMs);
  connect(&timer_, &QTimer::timeout, this, &BotButton::updater);
  timer_.start();
}

int BotButton::time_last_profit() const {
  const int value = global_settings_ ? global_settings_->time_last_profit() : 0;
  return value > 0 ? value : kDefaultTimeLastProfit;
}

void BotButton::set_last_profit_colour(const char* colour) {
  // Restyling is the costly part of a tick: skip it when the colour stays.
  if (last_profit_colour_ == colour) return;
  last_profit_colour_ = colour;
  label_last_profit_->setStyleSheet(
      QString("QLabel { color: %1; font: 600 9pt \"Segoe UI\"; padding-left: 5px; padding-right: 5px; }")
          .arg(colour));
}

void BotButton::updater() {
  if (_last_profit_counter > 0) {
    ++_last_profit_counter;
    if (_last_profit_counter > time_last_profit()) {
      set_last_profit_colour(kGrey);
      _last_profit_counter = 0;
    }
  }
  const double profit = bot_->profit.get();
  if (!_profit || *_profit != profit) {
    _profit = profit;
    update_profit();
  }
  const State state = bot_->state.get();
  if (state != _state) {
    update_status(state);
    _state = state;
    emit reload();
  }
}

void BotButton::update_profit() {
  const QString code = currency_;
  const std::string currency = code.toStdString();
  const double profit = _profit.value_or(bot_->profit.get());
  label_profit_->setText(QString::fromStdString(money_to_str(profit, currency)) + " " + code);
  label_profit_->setStyleSheet(profit_badge(logo_faded_, profit, currency));
  const double last = bot_->last_profit.get();
  if (last > 0.0) {
    label_last_profit_->setText("+" + QString::fromStdString(money_to_str(last, currency)) + " " + code);
    set_last_profit_colour(kGreen);
    _last_profit_counter = 1;
  }
}

QString state_words(State state) {
  switch (state) {
    case State::STOPPED:
      return "Stopped";
    case State::RUNNING:
      return "Running";
    case State::STOPPING:
      return "Stopping";
    case State::EXTRA_STOP:
      return "Selling all";
    case State::FORCED_STOP:
      return "Forced stop";
    case State::RELOAD_CONFIG:
      return "Reloading";
  }
  return {};
}

void BotButton::update_status(State state) {
  label_status_->setText(state_words(state));
  const Look* look = look_of(state);
  if (!look) return;
  label_pair_->setStyleSheet(QString("QLabel { color: %1; font: 600 12pt \"Segoe UI\"; }").arg(look->pair));
  label_status_->setStyleSheet(badge(look->badge_text, look->status_bg, "8pt", 3));
  label_strategy_->setStyleSheet(badge(look->badge_text, look->strategy_bg, "600 9pt", 5));
  logo_faded_ = look->faded_logo;
  label_profit_->setStyleSheet(
      profit_badge(logo_faded_, _profit.value_or(bot_->profit.get()), currency_.toStdString()));
  exchange_logo_->setPixmap(logo_faded_ ? logo_half_ : logo_);
}

void BotButton::set_active(bool active) {
  is_active_ = active;
  if (!active) background_ = kNormalColor;
  update();
}

void BotButton::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.fillRect(QRect(0, 0, kWidth, kHeight), is_active_ ? kActiveColor : background_);
}

void BotButton::enterEvent(QEnterEvent*) {
  if (is_active_) return;
  background_ = kHoverColor;
  update();
}

void BotButton::leaveEvent(QEvent*) {
  if (is_active_) return;
  background_ = kNormalColor;
  update();
}

void BotButton::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) emit clicked();
}

}  // namespace zenvor::app
