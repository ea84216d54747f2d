#include "app/main_window/ui_functions.hpp"

#include <QColor>
#include <QCursor>
#include <QGraphicsDropShadowEffect>
#include <QIcon>

#include "app/main_window/chrome_window.hpp"
#include "app/main_window/custom_grip.hpp"
#include "app/main_window/list_entry.hpp"

// Resources of a static library are registered by hand, outside any namespace.
static void init_zenvor_resources() {
  Q_INIT_RESOURCE(resources);
}

namespace zenvor::app::UiFunctions {
namespace {

constexpr const char* kMaximizedFrame = "#bg_app { border-radius: 0px; border: none; }";
constexpr const char* kNormalFrame = "#bg_app { border-radius: 10px; border: 2px solid rgb(30, 32, 33); }";
constexpr const char* kIcons = ":/icons_svg/images/icons_svg/";

void set_top_button_icon(QPushButton* button, const char* file) {
  button->setIcon(QIcon(QString(kIcons) + file));
}

void show_grips(ChromeWindow& window, bool visible) {
  for (CustomGrip* grip : {window.left_grip, window.right_grip, window.top_grip, window.bottom_grip}) {
    if (grip) grip->setVisible(visible);
  }
}

}  // namespace

QString window_style() {
  return QStringLiteral(R"(
QWidget { color: rgb(230, 230, 230); font: 9pt "Segoe UI"; selection-background-color: rgb(86, 115, 0); }
#bg_app { background-color: #111827; background-image: url(:/images/images/images/background-header-fill.jpg);
  background-repeat: no-repeat; background-position: top left; border: 1px solid #1F2835; }
#left_menu { background-color: #1F2835; border-top-left-radius: 5px; border-bottom-left-radius: 5px; }
#btn_add_bot { background-color: #1F2835; }
#logo_top { background-image: url(:/images/images/images/logo.png); background-position: center;
  background-repeat: no-repeat; }
#left_trades { border: none; background-color: #171f2e; }
#trades_list_header { background-color: #1F2835; }
#left_trades_scroll, #trades_scroll, #app_pages { background: transparent; }
#scrollArea, #scrollArea > QWidget, #scroll_exchanges_keys, #echanges_frame { background: transparent; }
#right_content { border-top-right-radius: 10px; border-bottom-right-radius: 10px; }
#top_bar { background-color: #1F2835; }
#title_bar { border-left: 15px solid transparent; }
#top_btns QPushButton { background-color: transparent; background-position: center;
  background-repeat: no-repeat; border: none; }
#top_btns QPushButton:hover { background-color: rgb(21, 22, 23); }
#top_btns QPushButton:pressed { background-color: rgb(172, 229, 0); }
#close_app_btn:hover { background-color: rgb(191, 18, 18); }
#close_app_btn:pressed { background-color: rgb(190, 16, 16); }
#page_settings QSpinBox { color: rgb(230, 230, 230); background-color: #111827; font-size: 12px;
  border-radius: 5px; border: 1px solid #2c3644; padding-left: 5px; }
#page_settings QSpinBox::up-button, #page_settings QSpinBox::down-button { width: 20px; height: 12px;
  background-color: #2c3644; border: none; }
QCheckBox:disabled { color: #6b6f78; }
QMenu { background-color: #1F2835; color: rgb(230, 230, 230); border: 1px solid #2c3644; }
QMenu::item:selected { background-color: #437DF6; color: white; }
QMenu::item:disabled { color: #6b6f78; }
QToolTip { color: rgb(230, 230, 230); background-color: #1F2835; border: 1px solid #437DF6; }
#page_settings QSpinBox::up-button { subcontrol-position: top right; border-top-right-radius: 5px; }
#page_settings QSpinBox::down-button { subcontrol-position: bottom right; border-bottom-right-radius: 5px; }
#page_settings QSpinBox::up-arrow { image: url(:/icons_svg/images/icons_svg/icon_up.svg); width: 12px; }
#page_settings QSpinBox::down-arrow { image: url(:/icons_svg/images/icons_svg/icon_down.svg); width: 12px; }
QScrollBar:horizontal { border: none; background: rgb(52, 59, 72); height: 8px; margin: 0px 21px 0 21px;
  border-radius: 0px; }
QScrollBar::handle:horizontal { background: rgb(47, 48, 50); min-width: 25px; border-radius: 4px; }
QScrollBar::add-line:horizontal { border: none; background: rgb(55, 63, 77); width: 20px;
  border-top-right-radius: 4px; border-bottom-right-radius: 4px; subcontrol-position: right;
  subcontrol-origin: margin; }
QScrollBar::sub-line:horizontal { border: none; background: rgb(55, 63, 77); width: 20px;
  border-top-left-radius: 4px; border-bottom-left-radius: 4px; subcontrol-position: left;
  subcontrol-origin: margin; }
QScrollBar::up-arrow:horizontal, QScrollBar::down-arrow:horizontal { background: none; }
QScrollBar::add-page:horizontal, QScrollBar::sub-page:horizontal { background: none; }
QScrollBar:vertical { border: none; background: rgb(52, 59, 72); width: 8px; margin: 21px 0 21px 0;
  border-radius: 0px; }
QScrollBar::handle:vertical { background: rgb(47, 48, 50); min-height: 25px; border-radius: 4px; }
QScrollBar::add-line:vertical { border: none; background: transparent; height: 10px;
  subcontrol-position: bottom; subcontrol-origin: margin; }
QScrollBar::sub-line:vertical { border: none; background: transparent; height: 10px;
  subcontrol-position: top; subcontrol-origin: margin; }
QScrollBar::up-arrow:vertical, QScrollBar::down-arrow:vertical { background: none; }
QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: none; }
)");
}

void set_ui_definitions(ChromeWindow& window) {
  init_zenvor_resources();
  window.setWindowFlags(Qt::FramelessWindowHint);
  window.setAttribute(Qt::WA_TranslucentBackground);

  window.ui.title_bar->installEventFilter(&window);
  window.ui.logo_top->installEventFilter(&window);

  QObject::connect(window.ui.minimize_app_btn, &QPushButton::clicked, &window, &QWidget::showMinimized);
  QObject::connect(window.ui.maximize_restore_app_btn, &QPushButton::clicked, &window,
                   [&window] { maximize_restore(window); });
  QObject::connect(window.ui.close_app_btn, &QPushButton::clicked, &window, &QWidget::close);
  for (QPushButton* button :
       {window.ui.minimize_app_btn, window.ui.maximize_restore_app_btn, window.ui.close_app_btn}) {
    button->setCursor(Qt::PointingHandCursor);
  }
  set_top_button_icon(window.ui.minimize_app_btn, "icon_minimize.svg");
  set_top_button_icon(window.ui.maximize_restore_app_btn, "icon_maximize.svg");
  set_top_button_icon(window.ui.close_app_btn, "icon_close.svg");
  window.ui.bg_app->setStyleSheet(kNormalFrame);
  window.ui.stylesheet->setStyleSheet(window_style());

  window.setWindowTitle("Zenvor - crypto robot DCA");
  window.resize(kNormalWidth, kNormalHeight);
  window.setMinimumSize(kMinWidth, kMinHeight);

  auto* shadow = new QGraphicsDropShadowEffect(window.ui.stylesheet);
  shadow->setBlurRadius(25);
  shadow->setXOffset(0);
  shadow->setYOffset(0);
  shadow->setColor(QColor(0, 0, 0, 80));
  window.ui.stylesheet->setGraphicsEffect(shadow);

  window.left_grip = new CustomGrip(&window, Qt::LeftEdge, true);
  window.right_grip = new CustomGrip(&window, Qt::RightEdge, true);
  window.top_grip = new CustomGrip(&window, Qt::TopEdge, true);
  window.bottom_grip = new CustomGrip(&window, Qt::BottomEdge, true);
  resize_grips(window);
}

void maximize_restore(ChromeWindow& window) {
  if (window.is_maximized) {
    window.is_maximized = false;
    window.showNormal();
    // The size before the maximise, not the screen's, and not a pixel more.
    if (window.normal_geometry.isValid()) window.setGeometry(window.normal_geometry);
    window.ui.margins_app->setContentsMargins(10, 10, 10, 10);
    window.ui.maximize_restore_app_btn->setToolTip("Maximize");
    set_top_button_icon(window.ui.maximize_restore_app_btn, "icon_maximize.svg");
    window.ui.bg_app->setStyleSheet(kNormalFrame);
    show_grips(window, true);
  } else {
    window.is_maximized = true;
    window.normal_geometry = window.geometry();
    window.showMaximized();
    window.ui.margins_app->setContentsMargins(0, 0, 0, 0);
    window.ui.maximize_restore_app_btn->setToolTip("Restore");
    set_top_button_icon(window.ui.maximize_restore_app_btn, "icon_restore.svg");
    window.ui.bg_app->setStyleSheet(kMaximizedFrame);
    show_grips(window, false);
  }
}

void resize_grips(ChromeWindow& window) {
  if (!window.left_grip) return;
  const int w = window.width();
  const int h = window.height();
  constexpr int g = CustomGrip::kThickness;
  window.left_grip->setGeometry(0, g, g, h);
  window.right_grip->setGeometry(w - g, g, g, h);
  window.top_grip->setGeometry(0, 0, w, g);
  window.bottom_grip->setGeometry(0, h - g, w, g);
  for (CustomGrip* grip : {window.left_grip, window.right_grip, window.top_grip, window.bottom_grip}) {
    grip->raise();
  }
}

void select_trade(ChromeWindow& window, const QString& name) {
  for (ListEntry* entry : window.ui.trades_frame->findChildren<ListEntry*>()) {
    if (entry->objectName() == name) entry->set_active(true);
  }
}

void deselect_trade(ChromeWindow& window, const QString& name) {
  for (ListEntry* entry : window.ui.trades_frame->findChildren<ListEntry*>()) {
    if (entry->objectName() != name) entry->set_active(false);
  }
}

void drag_window(ChromeWindow& window, QPointF global_pos, Qt::MouseButtons buttons) {
  if (window.is_maximized) {
    maximize_restore(window);
    window.move(window.pos().x(), static_cast<int>(global_pos.y()) - QCursor::pos().y());
  }
  if (buttons & Qt::LeftButton) {
    window.move(window.pos() + (global_pos - window.dragPos).toPoint());
    window.dragPos = global_pos;
  }
}

}  // namespace zenvor::app::UiFunctions
