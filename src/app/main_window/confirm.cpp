#include "app/main_window/confirm.hpp"

#include <QMessageBox>
#include <QPushButton>

namespace zenvor::app {

bool ask_user(QWidget* parent, const QString& title, const QString& text) {
  QMessageBox box(parent);
  box.setWindowTitle(title);
  box.setIcon(QMessageBox::Warning);
  box.setText(text);
  box.setStyleSheet(
      "QMessageBox { background-color: #1F2835; }"
      "QLabel { color: rgb(230, 230, 230); font: 9pt \"Segoe UI\"; }"
      "QPushButton { color: white; background-color: #2c3644; border-radius: 5px; padding: 6px 14px; }"
      "QPushButton:default { background-color: rgb(68,126,246); }"
      "QPushButton:hover { background-color: #437DF6; }");
  QPushButton* yes = box.addButton(title, QMessageBox::AcceptRole);
  QPushButton* cancel = box.addButton(QMessageBox::Cancel);
  box.setDefaultButton(cancel);
  box.exec();
  return box.clickedButton() == yes;
}

}  // namespace zenvor::app
