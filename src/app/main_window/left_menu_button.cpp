#include "app/main_window/left_menu_button.hpp"

#include <QDir>
#include <QFileInfo>
#include <QGraphicsOpacityEffect>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QSvgRenderer>

namespace zenvor::app {

QImage load_picture(const QString& path, QSize size) {
  if (!QFileInfo::exists(path)) return {};
  if (path.endsWith(".svg", Qt::CaseInsensitive)) {
    QSvgRenderer renderer(path);
    if (!renderer.isValid()) return {};
    if (size.isEmpty()) size = renderer.defaultSize();
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    renderer.render(&painter);
    return image;
  }
  QImage image(path);
  if (!image.isNull() && !size.isEmpty()) {
    image = image.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  }
  return image;
}

ToolTip::ToolTip(QWidget* window, const QString& text) : QLabel(text, window) {
  setObjectName("label_tooltip");
  setStyleSheet(
      "QLabel { background-color: #437DF6; color: rgb(230, 230, 230); padding-left: 10px; "
      "padding-right: 10px; border-radius: 5px; border: 1px solid #2f3032; "
      "font: 800 9pt \"Segoe UI\"; }");
  setMinimumHeight(36);
  auto* opacity = new QGraphicsOpacityEffect(this);
  opacity->setOpacity(0.85);
  setGraphicsEffect(opacity);
  adjustSize();
  hide();
}

LeftMenuButton::LeftMenuButton(QWidget* window, const QString& name, const QString& icon,
                               const QString& tooltip)
    : QWidget(window),
      window_(window),
      icon_path_(QDir::current().absoluteFilePath(icon)),
      icon_(load_picture(icon_path_)),
      tooltip_(new ToolTip(window, tooltip)) {
  setObjectName(name);
  setFixedSize(kSize, kSize);
  setMinimumSize(kSize, kSize);
  setCursor(Qt::PointingHandCursor);
}

void LeftMenuButton::place_tooltip() {
  const QPoint corner = mapTo(window_, QPoint(0, 0));
  // Rounds down for an odd or negative difference, as integer division would not for negatives.
  const int diff = kSize - tooltip_->height();
  const int half = diff >= 0 ? diff / 2 : -((-diff + 1) / 2);
  tooltip_->move(corner.x() + kSize + kTipGap, corner.y() + half);
}

QImage LeftMenuButton::tinted_icon() const {
  if (icon_.isNull()) return {};
  QImage tinted = icon_.convertToFormat(QImage::Format_ARGB32_Premultiplied);
  QPainter painter(&tinted);
  painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
  painter.fillRect(tinted.rect(), icon_color_);
  return tinted;
}

void LeftMenuButton::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(background_);
  painter.drawRoundedRect(QRectF(0, 0, kSize, kSize), 10, 10);
  const QImage icon = tinted_icon();
  if (!icon.isNull()) {
    painter.drawImage((kSize - icon.width()) / 2, (kSize - icon.height()) / 2, icon);
  }
}

void LeftMenuButton::enterEvent(QEnterEvent*) {
  background_ = kHoverColor;
  update();
  place_tooltip();
  tooltip_->show();
  tooltip_->raise();
}

void LeftMenuButton::leaveEvent(QEvent*) {
  background_ = Qt::transparent;
  update();
  tooltip_->hide();
}

void LeftMenuButton::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  background_ = kPressedColor;
  icon_color_ = kIconColor;
  update();
  // The page that opens may take the mouse away without a leave event: the tip must not stay.
  tooltip_->hide();
  emit clicked();
  setFocus();
}

void LeftMenuButton::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  background_ = kHoverColor;
  icon_color_ = kIconColor;
  update();
  emit released();
}

}  // namespace zenvor::app
