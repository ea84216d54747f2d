// Main window of the desktop program. Lives on the GUI thread only.
#pragma once

#include <QMainWindow>

namespace zenvor::app {

class MainWindow : public QMainWindow {
  Q_OBJECT

 public:
  explicit MainWindow(QWidget* parent = nullptr);
};

}  // namespace zenvor::app
