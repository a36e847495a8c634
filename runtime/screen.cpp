// SPDX-License-Identifier: GPL-3.0-or-later
#include "runtime/screen.h"

#include <QGuiApplication>
#include <QScreen>

namespace runtime {

// Measures the primary screen in twips, asking Qt for it anew on each call so nothing stale is
// kept.
double TwipsPerPixel() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    const double dpi = screen ? screen->logicalDotsPerInchX() : 96.0;
    // Keeps the divisor positive; 144 dpi gives 10.
    return 1440.0 / (dpi > 0 ? dpi : 96.0);
}

double ScreenWidthTwips() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? screen->geometry().width() * TwipsPerPixel() : 0.0;
}

double ScreenHeightTwips() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    // Height uses the horizontal dpi too: 1080 pixels at 96 dpi give 16200.
    return screen ? screen->geometry().height() * TwipsPerPixel() : 0.0;
}

}  // namespace runtime
