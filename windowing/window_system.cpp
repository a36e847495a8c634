// SPDX-License-Identifier: GPL-3.0-or-later
#include "windowing/window_system.h"

#include <QApplication>
#include <QGuiApplication>
#include <QWidget>

namespace windowing {

bool GlobalPositionsKnown() {
    static const bool known = !QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
    return known;
}

QWidget* WidgetUnderPointer() {
    // Qt marks every widget on the way from a window down to the one under
    // the pointer as it sends them their Enter events, and unmarks them with
    // their Leave events, the last ones when the pointer leaves the window.
    QWidget* found = nullptr;
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (top->isVisible() && top->testAttribute(Qt::WA_UnderMouse)) {
            found = top;
            break;
        }
    }
    while (found) {
        QWidget* deeper = nullptr;
        const QObjectList& children = found->children();
        // Later children lie on top.
        for (auto it = children.rbegin(); it != children.rend() && !deeper; ++it) {
            if (!(*it)->isWidgetType())
                continue;
            auto* child = static_cast<QWidget*>(*it);
            if (child->isVisible() && !child->isWindow() && child->testAttribute(Qt::WA_UnderMouse))
                deeper = child;
        }
        if (!deeper)
            break;
        found = deeper;
    }
    return found;
}

}  // namespace windowing
