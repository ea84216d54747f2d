// Side menu button of the main window: a 40 x 40 rounded square with a tinted icon and a floating tool
// tip that stands beside it. GUI thread only.
#pragma once

#include <QColor>
#include <QImage>
#include <QLabel>
#include <QString>
#include <QWidget>

namespace zenvor::app {

// The floating tool tip of a side menu button; a child of the main window, hidden until hovered.
class ToolTip : public QLabel {
  Q_OBJECT

 public:
  ToolTip(QWidget* window, const QString& text);
};

class LeftMenuButton : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kSize = 40;
  static constexpr int kTipGap = 12;
  inline static const QColor kHoverColor{"#437DF6"};
  inline static const QColor kPressedColor{"#8161F6"};
  inline static const QColor kIconColor{"#E6E6E6"};

  // `icon` is relative to the working directory; a missing file leaves the button blank.
  LeftMenuButton(QWidget* window, const QString& name, const QString& icon, const QString& tooltip);

  QString icon_path() const { return icon_path_; }
  QColor background() const { return background_; }
  ToolTip* tooltip() const { return tooltip_; }
  // Puts the tool tip beside the button, vertically centred on it, in the window's coordinates.
  void place_tooltip();

 signals:
  void clicked();
  void released();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  QImage tinted_icon() const;

  QWidget* window_;
  QString icon_path_;
  QImage icon_;  // loaded once; the tint is applied at paint time
  QColor background_{Qt::transparent};
  QColor icon_color_ = kIconColor;
  ToolTip* tooltip_;
};

// Loads an SVG or raster picture at its natural size; a null image when the file is missing or broken.
QImage load_picture(const QString& path, QSize size = {});

}  // namespace zenvor::app
