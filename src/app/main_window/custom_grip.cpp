#include "app/main_window/custom_grip.hpp"

#include <algorithm>

#include <QHBoxLayout>
#include <QMouseEvent>

namespace zenvor::app {
namespace {

constexpr int kGrip = CustomGrip::kThickness;

QFrame* part(QWidget* parent, const char* name, Qt::CursorShape cursor) {
  auto* frame = new QFrame(parent);
  frame->setObjectName(name);
  frame->setCursor(cursor);
  frame->setStyleSheet("background-color: transparent;");
  return frame;
}

// A corner square that resizes diagonally through a Qt size grip filling it.
QFrame* corner(QWidget* parent, const char* name, Qt::CursorShape cursor) {
  QFrame* frame = part(parent, name, cursor);
  frame->setFixedSize(kGrip, kGrip);
  auto* grip = new QSizeGrip(frame);
  grip->setFixedSize(kGrip, kGrip);
  grip->setStyleSheet("background: transparent;");
  grip->setCursor(cursor);
  return frame;
}

QFrame* container(QWidget* form, const char* name, QFrame* first, QFrame* strip, QFrame* last) {
  auto* box = new QFrame(form);
  box->setObjectName(name);
  box->setGeometry(0, 0, 500, kGrip);
  box->setMinimumHeight(kGrip);
  box->setMaximumHeight(kGrip);
  auto* layout = new QHBoxLayout(box);
  layout->setSpacing(0);
  layout->setContentsMargins(0, 0, 0, 0);
  for (QFrame* f : {first, strip, last}) {
    f->setParent(box);
    layout->addWidget(f);
  }
  return box;
}

}  // namespace

void Widgets::top_widgets(QWidget* form) {
  top_left = corner(form, "top_left", Qt::SizeFDiagCursor);
  top = part(form, "top", Qt::SizeVerCursor);
  top_right = corner(form, "top_right", Qt::SizeBDiagCursor);
  container_top = container(form, "container_top", top_left, top, top_right);
}

void Widgets::bottom_widgets(QWidget* form) {
  bottom_left = corner(form, "bottom_left", Qt::SizeBDiagCursor);
  bottom = part(form, "bottom", Qt::SizeVerCursor);
  bottom_right = corner(form, "bottom_right", Qt::SizeFDiagCursor);
  container_bottom = container(form, "container_bottom", bottom_left, bottom, bottom_right);
}

void Widgets::left_widgets(QWidget* form) {
  left = part(form, "left", Qt::SizeHorCursor);
  left->setGeometry(0, kGrip, kGrip, 480);
  left->setMinimumWidth(kGrip);
  left->setMaximumWidth(kGrip);
}

void Widgets::right_widgets(QWidget* form) {
  right = part(form, "right", Qt::SizeHorCursor);
  right->setGeometry(0, 0, kGrip, 500);
  right->setMinimumWidth(kGrip);
  right->setMaximumWidth(kGrip);
}

CustomGrip::CustomGrip(QWidget* parent, Qt::Edge position, bool disable_color)
    : QWidget(parent), window_(parent), position_(position) {
  switch (position) {
    case Qt::TopEdge:
      wi_.top_widgets(this);
      setGeometry(0, 0, window_->width(), kGrip);
      setMaximumHeight(kGrip);
      break;
    case Qt::BottomEdge:
      wi_.bottom_widgets(this);
      setGeometry(0, window_->height() - kGrip, window_->width(), kGrip);
      setMaximumHeight(kGrip);
      break;
    case Qt::LeftEdge:
      wi_.left_widgets(this);
      setGeometry(0, kGrip, kGrip, window_->height());
      setMaximumWidth(kGrip);
      break;
    case Qt::RightEdge:
      wi_.right_widgets(this);
      setGeometry(window_->width() - kGrip, kGrip, kGrip, window_->height());
      setMaximumWidth(kGrip);
      break;
  }
  strip()->installEventFilter(this);
  // The parts are always transparent; the flag only exists for callers that might want a visible
  // grip while laying out a form.
  if (!disable_color) {
    strip()->setStyleSheet("background-color: rgba(67, 125, 246, 60);");
  }
}

QFrame* CustomGrip::strip() const {
  switch (position_) {
    case Qt::TopEdge:
      return wi_.top;
    case Qt::BottomEdge:
      return wi_.bottom;
    case Qt::LeftEdge:
      return wi_.left;
    case Qt::RightEdge:
      break;
  }
  return wi_.right;
}

bool CustomGrip::eventFilter(QObject* watched, QEvent* event) {
  if (watched == strip() && event->type() == QEvent::MouseMove) {
    drag(static_cast<QMouseEvent*>(event)->position().toPoint());
    return true;
  }
  return QWidget::eventFilter(watched, event);
}

void CustomGrip::drag(QPoint d) {
  QRect geo = window_->geometry();
  switch (position_) {
    case Qt::TopEdge: {
      const int height = std::max(window_->minimumHeight(), window_->height() - d.y());
      geo.setTop(geo.bottom() - height + 1);
      window_->setGeometry(geo);
      break;
    }
    case Qt::BottomEdge:
      window_->resize(window_->width(), std::max(window_->minimumHeight(), window_->height() + d.y()));
      break;
    case Qt::LeftEdge: {
      const int width = std::max(window_->minimumWidth(), window_->width() - d.x());
      geo.setLeft(geo.right() - width + 1);
      window_->setGeometry(geo);
      break;
    }
    case Qt::RightEdge:
      window_->resize(std::max(window_->minimumWidth(), window_->width() + d.x()), window_->height());
      break;
  }
}

void CustomGrip::resizeEvent(QResizeEvent*) {
  if (wi_.container_top) wi_.container_top->setGeometry(0, 0, width(), kGrip);
  if (wi_.container_bottom) wi_.container_bottom->setGeometry(0, 0, width(), kGrip);
  if (wi_.left) wi_.left->setGeometry(0, 0, kGrip, height() - 2 * kGrip);
  if (wi_.right) wi_.right->setGeometry(0, 0, kGrip, height() - 2 * kGrip);
}

}  // namespace zenvor::app
