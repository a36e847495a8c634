// SPDX-License-Identifier: GPL-3.0-or-later
// What the window system the program runs on tells it and lets it do.
#pragma once

class QWidget;

namespace windowing {

// Whether the window system reports where the pointer is anywhere on the
// screen and where the program's windows stand, and places them where the
// program asks (X11, Windows, the offscreen platform). A Wayland compositor
// does neither: the pointer is known only over the program's own surfaces,
// as they report its entering and leaving, and the windows' places are the
// compositor's own business.
bool GlobalPositionsKnown();

// The deepest visible widget that the pointer is in, as the window system's
// enter and leave events say, or nullptr when it is in none of ours.
QWidget* WidgetUnderPointer();

}  // namespace windowing
