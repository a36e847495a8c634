// SPDX-License-Identifier: GPL-3.0-or-later
// Where a second window (the meter) opens: beside the main window, not over
// it, and on the screen. Plain rectangles in pixels (frames, title bar
// included), so the rule is checked without a window.
#pragma once

#include "app/window_place.h"

namespace app::window_place {

// A window of `preferred` size (width and height taken from it; no smaller
// than `minimum`) placed `gap` pixels from `main`: to its right, its top
// edges level; else to its left; else below it, else above it, its left
// edges level. On each side it is made narrower (or, below and above,
// lower) down to `minimum` to fit the room there, and kept inside `area`.
// The first of these places that does not overlap `main` is taken; when
// each overlaps, the one that overlaps least (the first of equals). A
// window larger than `area` is put at the area's left or top edge, so its
// title bar stays reachable.
Rect Beside(const Rect& main, const Rect& preferred, const Rect& minimum, const Rect& area, int gap = 8);

}  // namespace app::window_place
