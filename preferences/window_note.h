// SPDX-License-Identifier: GPL-3.0-or-later
// A short note shown inside a window, along its bottom edge (a stored
// soundfont that could not be used, say). A click or half a minute hides it.
#pragma once

#include <QString>

class QWidget;
class QLabel;

namespace preferences {

QLabel* ShowWindowNote(QWidget& window, const QString& text);

}  // namespace preferences
