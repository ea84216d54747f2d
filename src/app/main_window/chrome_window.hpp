// The frameless main window's chrome: its form, the four resize grips, dragging and maximise/restore.
// The main window builds on it; GUI thread only.
#pragma once

#include <memory>

#include <QMainWindow>
#include <QPointF>
#include <QRect>

#include "ui_main_window.h"

namespace zenvor::app {

class CustomGrip;

class ChromeWindow : public QMainWindow {
  Q_OBJECT

 public:
  explicit ChromeWindow(QWidget* parent = nullptr);
  ~ChromeWindow() override;

  Ui_MainWindow ui;
  CustomGrip* left_grip = nullptr;
  CustomGrip* right_grip = nullptr;
  CustomGrip* top_grip = nullptr;
  CustomGrip* bottom_grip = nullptr;
  QPointF dragPos;  // global position of the last mouse press, for dragging the window
  // Whether the last maximise or restore left the window maximised.
  bool is_maximized = false;
  // Where the window stood before it was maximised; a restore puts it back there.
  QRect normal_geometry;

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
};

}  // namespace zenvor::app
