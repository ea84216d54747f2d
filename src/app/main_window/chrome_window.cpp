#include "app/main_window/chrome_window.hpp"

#include <QMouseEvent>

#include "app/main_window/ui_functions.hpp"

namespace zenvor::app {

ChromeWindow::ChromeWindow(QWidget* parent) : QMainWindow(parent) {
  ui.setupUi(this);
}

ChromeWindow::~ChromeWindow() = default;

void ChromeWindow::resizeEvent(QResizeEvent* event) {
  QMainWindow::resizeEvent(event);
  UiFunctions::resize_grips(*this);
}

void ChromeWindow::mousePressEvent(QMouseEvent* event) {
  dragPos = event->globalPosition();
  QMainWindow::mousePressEvent(event);
}

bool ChromeWindow::eventFilter(QObject* watched, QEvent* event) {
  if (watched == ui.title_bar || watched == ui.logo_top) {
    if (event->type() == QEvent::MouseMove) {
      auto* move = static_cast<QMouseEvent*>(event);
      UiFunctions::drag_window(*this, move->globalPosition(), move->buttons());
      return true;
    }
    if (event->type() == QEvent::MouseButtonDblClick && watched == ui.title_bar) {
      UiFunctions::maximize_restore(*this);
      return true;
    }
  }
  return QMainWindow::eventFilter(watched, event);
}

}  // namespace zenvor::app
