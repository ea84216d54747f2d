// An entry of the main window's bot list that can be marked as the selected one. GUI thread only.
#pragma once

#include <QWidget>

namespace zenvor::app {

class ListEntry : public QWidget {
  Q_OBJECT

 public:
  using QWidget::QWidget;

  virtual void set_active(bool active) = 0;
};

}  // namespace zenvor::app
