// Window functions of the frameless main window: applying the chrome, maximise/restore, placing the
// grips and marking the selected entry of the bot list. GUI thread only.
#pragma once

#include <QPointF>
#include <QString>

namespace zenvor::app {

class ChromeWindow;

namespace UiFunctions {

inline constexpr int kNormalWidth = 1020;
inline constexpr int kNormalHeight = 800;
inline constexpr int kMinWidth = 960;
inline constexpr int kMinHeight = 540;

// Applies the chrome once, while the main window is built.
void set_ui_definitions(ChromeWindow& window);
void maximize_restore(ChromeWindow& window);
void resize_grips(ChromeWindow& window);
// Activates the bot list entries named `name`; `deselect_trade` deactivates all the others.
void select_trade(ChromeWindow& window, const QString& name);
void deselect_trade(ChromeWindow& window, const QString& name);
// Moves the window for a mouse move over its top bar or logo.
void drag_window(ChromeWindow& window, QPointF global_pos, Qt::MouseButtons buttons);

// The window's style sheet, set on the central widget.
QString window_style();

}  // namespace UiFunctions
}  // namespace zenvor::app
