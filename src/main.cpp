// Entry point of the desktop program.
#include <QApplication>

#include "app/main_window.hpp"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  zenvor::app::MainWindow window;
  window.show();
  return QApplication::exec();
}
