#include "app/main_window.hpp"

namespace zenvor::app {

MainWindow::MainWindow(QWidget* parent) : QMainWindow(parent) {
  setWindowTitle("Zenvor");
  setMinimumSize(960, 540);
}

}  // namespace zenvor::app
