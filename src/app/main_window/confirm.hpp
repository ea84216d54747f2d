// Asking the user before an action that cannot be undone. Widgets hold a Confirm and call it; tests
// hand them one that answers at once. GUI thread only.
#pragma once

#include <functional>

#include <QString>

class QWidget;

namespace zenvor::app {

// (parent, title, what will happen) -> the user agreed.
using Confirm = std::function<bool(QWidget* parent, const QString& title, const QString& text)>;

// A modal question in the window's dark look, with the action named on the "yes" button and
// "Cancel" as the default.
bool ask_user(QWidget* parent, const QString& title, const QString& text);

}  // namespace zenvor::app
