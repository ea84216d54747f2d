// Invisible resize grips along the edges of the frameless main window. GUI thread only.
#pragma once

#include <QFrame>
#include <QSizeGrip>
#include <QWidget>

namespace zenvor::app {

// The parts of one edge's grip: for the top and bottom edges a 10-high container with a corner square
// (holding a size grip) at each end and the strip between them; for the sides one 10-wide strip.
struct Widgets {
  QFrame* container_top = nullptr;
  QFrame* top_left = nullptr;
  QFrame* top = nullptr;
  QFrame* top_right = nullptr;
  QFrame* container_bottom = nullptr;
  QFrame* bottom_left = nullptr;
  QFrame* bottom = nullptr;
  QFrame* bottom_right = nullptr;
  QFrame* left = nullptr;
  QFrame* right = nullptr;

  void top_widgets(QWidget* form);
  void bottom_widgets(QWidget* form);
  void left_widgets(QWidget* form);
  void right_widgets(QWidget* form);
};

class CustomGrip : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kThickness = 10;

  // `disable_color` makes every part transparent (the main window always asks for that).
  CustomGrip(QWidget* parent, Qt::Edge position, bool disable_color);

  Qt::Edge position() const { return position_; }
  // The strip that resizes along this edge (the part a test or the user drags).
  QFrame* strip() const;
  const Widgets& widgets() const { return wi_; }

 protected:
  void resizeEvent(QResizeEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void drag(QPoint d);

  QWidget* window_;
  Qt::Edge position_;
  Widgets wi_;
};

}  // namespace zenvor::app
