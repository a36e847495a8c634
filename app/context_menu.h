// SPDX-License-Identifier: GPL-3.0-or-later
// The window's menu ("Preferences...", "Listen...": the window's actions)
// where people look for it: a right click on the window or on any control
// that has no menu of its own (the lists, the buttons, the pictures and
// labels), Shift+F10 and the Menu key. The text box keeps its own menu, with
// the window's entries added below it. The neck picture's tooltip names the
// menu and its keys.
#pragma once

#include <QPoint>

class QLineEdit;
class QMenu;
class QWidget;

namespace app::window_menu {

// Sets it all up once the window's controls and actions are made.
void AddWindowMenu(QWidget& window, QWidget* neckPicture, QLineEdit* textBox);

// Shows the window's menu at `globalPos` (closing itself when done), or
// returns the one already open.
QMenu* ShowWindowMenu(QWidget& window, const QPoint& globalPos);

}  // namespace app::window_menu
