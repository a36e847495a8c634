// Which of the program's widgets is on top at a point of the screen, as the
// hover checks ask twenty times a second.
#pragma once

#include <QPoint>

class QWidget;

namespace platform {

// QApplication::widgetAt, remembered: the lookup costs several round trips
// to the display server, and its answer for a point changes only when the
// point moves or an event reports a change of what is where (see the .cpp).
// GUI thread only.
QWidget* WidgetOnTopAt(QPoint globalPoint);

}  // namespace platform
