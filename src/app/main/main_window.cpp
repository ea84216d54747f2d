#include "app/main/main_window.hpp"

#include <algorithm>
#include <exception>
#include <iostream>

#include <QCloseEvent>
#include <QDir>
#include <QFileDialog>
#include <QGuiApplication>
#include <QIcon>
#include <QScreen>

#include "app/bot_button/bot_button.hpp"
#include "app/main_window/left_menu_button.hpp"
#include "app/main_window/ui_functions.hpp"
#include "app/paper/paper_panel.hpp"
#include "app/replay/replay_window.hpp"
#include "app/statistics/statistics_page.hpp"
#include "core/bot.hpp"
#include "core/bots.hpp"
#include "repository/records.hpp"
#include "repository/store.hpp"
#include "settings/settings.hpp"

namespace zenvor::app {
namespace {

// A failed store operation ends that operation only; the window goes on.
template <typename F>
bool guarded(const char* what, F&& f) {
  try {
    f();
    return true;
  } catch (const std::exception& e) {
    std::cout << what << " error:" << e.what() << std::endl;
    return false;
  }
}

void take_all(QLayout* layout, bool delete_widgets) {
  while (QLayoutItem* item = layout->takeAt(0)) {
    if (QWidget* w = item->widget(); w && delete_widgets) {
      w->hide();
      w->deleteLater();
    }
    delete item;
  }
}

// The program's exchanges: the REST connectors, with each account's order stream.
ExchangeEnv live_exchange_env() {
  ExchangeEnv env;
  env.make_stream = live_order_streams();
  return env;
}

}  // namespace

MainWindow::MainWindow(std::shared_ptr<Settings> settings, std::shared_ptr<Bots> bots, PageFactories pages)
    : settings_(std::move(settings)),
      bots_(bots ? std::move(bots) : std::make_shared<Bots>(settings_, live_exchange_env())),
      pages_(std::move(pages)) {
  ui.app_pages->setCurrentWidget(ui.home);

  btn_add_bot = new LeftMenuButton(this, "btn_add_bot", "images/icons_svg/icon_plus.svg", "Add new bot");
  btn_api_keys =
      new LeftMenuButton(this, "btn_api_keys", "images/icons_svg/api.svg", "Api keys of exchanges");
  btn_settings =
      new LeftMenuButton(this, "custom_btn_bottom_2", "images/icons_svg/icon_settings.svg", "Open settings");
  btn_statistics = new LeftMenuButton(this, "btn_statistics", "images/icons_svg/icon_statistics.svg",
                                      "Statistics of the rounds");
  ui.top_menus_layout->addWidget(btn_add_bot);
  ui.top_menus_layout->addWidget(btn_statistics);
  btn_open_replay = new LeftMenuButton(this, "btn_open_replay", "images/icons_svg/icon_replay.svg",
                                       "Open replay (read-only)");
  ui.bottom_menus_layout->addWidget(btn_open_replay);
  ui.bottom_menus_layout->addWidget(btn_api_keys);
  ui.bottom_menus_layout->addWidget(btn_settings);
  connect(btn_add_bot, &LeftMenuButton::clicked, this, &MainWindow::btn_add_bot_clicked);
  connect(btn_api_keys, &LeftMenuButton::clicked, this, &MainWindow::btn_api_keys_clicked);
  connect(btn_settings, &LeftMenuButton::clicked, this, &MainWindow::btn_settings_clicked);
  connect(btn_statistics, &LeftMenuButton::clicked, this, &MainWindow::btn_statistics_clicked);
  connect(btn_open_replay, &LeftMenuButton::clicked, this, &MainWindow::open_replay);
  choose_replay_ = [](QWidget* parent) {
    return QFileDialog::getOpenFileName(parent, "Open replay", QString(), "Stores (*.db);;All files (*)");
  };

  // Connected once; the page fills its widgets with signals blocked, so only the user's edits store.
  connect(ui.last_profit_time_spinBox, &QSpinBox::valueChanged, this, &MainWindow::set_last_profit_time);
  connect(ui.full_log_checkBox, &QCheckBox::toggled, this, &MainWindow::switch_full_log);
  connect(ui.send_profit_checkBox, &QCheckBox::toggled, this, &MainWindow::switch_send_profit);

  UiFunctions::set_ui_definitions(*this);
  restore_geometry();
  init_bots_menu();
  add_first_run_line(ui.app_pages, ui.home, bots_);
  set_icon();
  show();
}

MainWindow::~MainWindow() = default;

BotButton* MainWindow::make_button(std::shared_ptr<Bot> bot) {
  auto* button = new BotButton(std::move(bot), settings_, ui.trades_frame);
  connect(button, &BotButton::clicked, this, [this, button] { select_bot(button); });
  return button;
}

void MainWindow::init_bots_menu() {
  guarded("Load bots", [&] { bots_->load_bots(); });
  for (const std::shared_ptr<Bot>& bot : bots_->bots()) buttons_.push_back(make_button(bot));
  reload_bots_menu();
}

void MainWindow::reload_bots_menu() {
  // Creation order, whatever the bots do: an entry never moves under the user's pointer when its bot
  // starts or stops.
  take_all(ui.trades_list_layout, false);
  std::stable_sort(buttons_.begin(), buttons_.end(), [](const BotButton* a, const BotButton* b) {
    return a->bot()->id.get() < b->bot()->id.get();
  });
  for (BotButton* button : buttons_) ui.trades_list_layout->addWidget(button);
}

void MainWindow::add_bot(std::int64_t bot_id) {
  const bool listed = std::any_of(buttons_.begin(), buttons_.end(),
                                  [&](const BotButton* b) { return b->bot()->id.get() == bot_id; });
  if (listed) return;
  std::shared_ptr<Bot> bot;
  if (!guarded("Add bot", [&] { bot = bots_->get_bot(bot_id); }) || !bot) return;
  BotButton* button = make_button(bot);
  buttons_.push_back(button);
  reload_bots_menu();
  select_bot(button);
}

void MainWindow::clear_trade_page() {
  take_all(ui.trade_page_layout, true);
  bot_page_ = nullptr;
}

void MainWindow::show_bot_page(BotPageBase* page) {
  bot_page_ = page;
  connect(page, &BotPageBase::reload, this, &MainWindow::reload_bots_menu);
  connect(page, &BotPageBase::add, this, [this](int id) { add_bot(id); });
  connect(page, &BotPageBase::open_keys, this, &MainWindow::btn_api_keys_clicked);
  ui.trade_page_layout->addWidget(page);
  ui.app_pages->setCurrentWidget(ui.trade_page_widget);
}

void MainWindow::select_bot(BotButton* button) {
  const QString name = button->objectName();
  UiFunctions::deselect_trade(*this, name);
  UiFunctions::select_trade(*this, name);
  clear_trade_page();
  BotPageBase* page = pages_.bot_page(bots_, button->bot(), settings_);
  connect(page, &BotPageBase::delete_, this, [this](int id) { delete_bot(id); });
  show_bot_page(page);
}

void MainWindow::btn_add_bot_clicked() {
  UiFunctions::deselect_trade(*this, "");
  clear_trade_page();
  show_bot_page(pages_.bot_page(bots_, nullptr, settings_));
}

void MainWindow::delete_bot(std::int64_t bot_id) {
  const bool deleted = guarded("Delete bot", [&] { bots_->delete_bot(bot_id); });
  if (!deleted) return;
  const auto it = std::find_if(buttons_.begin(), buttons_.end(),
                               [&](const BotButton* b) { return b->bot()->id.get() == bot_id; });
  if (it != buttons_.end()) {
    BotButton* button = *it;
    buttons_.erase(it);
    ui.trades_list_layout->removeWidget(button);
    delete button;
  }
  ui.app_pages->setCurrentWidget(ui.home);
}

void MainWindow::btn_api_keys_clicked() {
  UiFunctions::deselect_trade(*this, "");
  take_all(ui.exchanges_layout, true);
  for (const ExchangeKeyEntry& entry : settings_->exchanges()) {
    ui.exchanges_layout->addWidget(pages_.exchange_keys(entry, settings_, bots_));
  }
  if (QWidget* paper = pages_.paper_panel ? pages_.paper_panel(bots_) : nullptr)
    ui.exchanges_layout->addWidget(paper);
  ui.app_pages->setCurrentWidget(ui.page_api_keys);
}

void MainWindow::btn_settings_clicked() {
  UiFunctions::deselect_trade(*this, "");
  ui.app_pages->setCurrentWidget(ui.page_settings);
  QString clock = clock_report_ ? QString::fromStdString(clock_report_()).trimmed() : QString();
  ui.clock_status_label->setText(clock.isEmpty() ? QString() : "System clock: " + clock.replace('\n', "; "));
  ui.clock_status_label->setVisible(!clock.isEmpty());
  guarded("Settings", [&] {
    const QSignalBlocker spin(ui.last_profit_time_spinBox);
    const QSignalBlocker full_log(ui.full_log_checkBox);
    const QSignalBlocker send_profit_box(ui.send_profit_checkBox);
    ui.last_profit_time_spinBox->setValue(settings_->time_last_profit());
    ui.full_log_checkBox->setChecked(settings_->full_log());
    // Without a service address no report is sent, whatever the switch says.
    const bool has_service = !settings_->service_url().empty();
    const bool send_profit = settings_->send_profit();
    ui.send_profit_checkBox->setEnabled(has_service);
    ui.send_profit_checkBox->setChecked(has_service && send_profit);
    ui.send_profit_checkBox->setToolTip(
        has_service ? QString("Reports each profitable round to %1").arg(settings_->service_url().c_str())
                    : QString(kNoService));
  });
}

void MainWindow::btn_statistics_clicked() {
  UiFunctions::deselect_trade(*this, "");
  if (!statistics_page_) {
    statistics_page_ = new StatisticsPage(settings_->store().shared_from_this(), ui.app_pages);
    ui.app_pages->addWidget(statistics_page_);
  }
  ui.app_pages->setCurrentWidget(statistics_page_);
  statistics_page_->refresh();  // the rounds booked since it was last shown
}

void MainWindow::open_replay() {
  const QString path = choose_replay_ ? choose_replay_(this) : QString();
  if (path.isEmpty()) return;
  auto* window = new ReplayWindow(path);
  window->setAttribute(Qt::WA_DeleteOnClose);
  window->show();
  replay_window_ = window;
}

void MainWindow::set_last_profit_time(int value) {
  guarded("Settings", [&] { settings_->set_time_last_profit(value); });
}

void MainWindow::switch_full_log() {
  guarded("Settings", [&] { settings_->set_full_log(ui.full_log_checkBox->isChecked()); });
}

void MainWindow::switch_send_profit() {
  guarded("Settings", [&] { settings_->set_send_profit(ui.send_profit_checkBox->isChecked()); });
}

void MainWindow::restore_geometry() {
  // "x,y,width,height" of the normal window; a place no screen shows any more is ignored.
  const QStringList parts =
      QString::fromStdString(settings_ ? settings_->get_setting(kGeometrySetting) : std::string()).split(',');
  if (parts.size() != 4) return;
  int v[4] = {};
  for (int i = 0; i < 4; ++i) {
    bool ok = false;
    v[i] = parts[i].toInt(&ok);
    if (!ok) return;
  }
  const QRect stored(v[0], v[1], std::max(v[2], minimumWidth()), std::max(v[3], minimumHeight()));
  if (!QGuiApplication::screenAt(stored.center())) return;
  setGeometry(stored);
}

void MainWindow::closeEvent(QCloseEvent* event) {
  const auto working = std::count_if(buttons_.begin(), buttons_.end(), [](const BotButton* b) {
    const State s = b->bot()->state.get();
    return s != State::STOPPED;
  });
  if (working > 0 && confirm_) {
    const QString text = QString(
                             "%1 working. While the program is closed %2 nothing; the orders stay on the "
                             "exchange and the rounds resume at the next start.")
                             .arg(working == 1 ? QString("1 bot is") : QString("%1 bots are").arg(working),
                                  working == 1 ? "it does" : "they do");
    if (!confirm_(this, "Quit", text)) {
      event->ignore();
      return;
    }
  }
  guarded("Settings", [&] {
    const QRect g = is_maximized && normal_geometry.isValid() ? normal_geometry : geometry();
    const std::string text =
        QString("%1,%2,%3,%4").arg(g.x()).arg(g.y()).arg(g.width()).arg(g.height()).toStdString();
    settings_->set(kGeometrySetting, text);
    settings_->save(kGeometrySetting, text);
  });
  ChromeWindow::closeEvent(event);
}

void MainWindow::set_icon() {
  setWindowIcon(QIcon(QDir::current().absoluteFilePath("images/images/icon.jpg")));
}

}  // namespace zenvor::app
