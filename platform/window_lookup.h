// Which of the program's widgets is on top at a point of the screen, as the
// hover checks ask twenty times a second.
#pragma once

#include <QPoint>

class QWidget;

namespace platform {

// Counts the events after which the cursor may be over something else than
// before: it moved over one of our windows, crossed into or out of one, or a
// window appeared, went, moved, changed size or place in the stacking order.
// While the cursor is elsewhere and nothing of ours changes, the count stands
// still: the display server reports a crossing into our windows even when
// the cursor stands still and another window moves away. GUI thread only.
unsigned long long PointerEpoch();

// QApplication::widgetAt, remembered for a point until PointerEpoch moves:
// the lookup costs several round trips to the display server.
QWidget* WidgetOnTopAt(QPoint globalPoint);

}  // namespace platform
