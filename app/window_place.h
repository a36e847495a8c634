// SPDX-License-Identifier: GPL-3.0-or-later
// Where the main window may stand: a place restored from the settings is
// kept only when the whole window lies on one screen. Plain rectangles in
// pixels, so the rule is checked without a window.
#pragma once

#include <vector>

namespace app::window_place {

struct Rect {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
    bool operator==(const Rect& other) const {
        return left == other.left && top == other.top && width == other.width && height == other.height;
    }
};

// `window` unchanged when it lies wholly inside one of `areas` (the screens'
// available areas); otherwise moved, by the least distance, wholly inside the
// area nearest to it: the one it overlaps most, or, overlapping none, the one
// closest to it. A window wider or taller than that area is placed at the
// area's left or top edge, so its title bar stays reachable. With no areas
// the window stays where it is.
Rect KeepOnScreen(const Rect& window, const std::vector<Rect>& areas);

}  // namespace app::window_place
