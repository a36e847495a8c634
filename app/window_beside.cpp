// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/window_beside.h"

#include <algorithm>
#include <cstdint>

namespace app::window_place {

namespace {

using Wide = std::int64_t;

// Shared area in square pixels, 0 when the rectangles only touch. Both extents must be positive
// before multiplying, since two negative ones would give a positive product.
Wide Overlap(const Rect& a, const Rect& b) {
    const Wide w = std::min(Wide{a.left} + a.width, Wide{b.left} + b.width) - std::max<Wide>(a.left, b.left);
    const Wide h = std::min(Wide{a.top} + a.height, Wide{b.top} + b.height) - std::max<Wide>(a.top, b.top);
    return w > 0 && h > 0 ? w * h : 0;
}

// A size larger than the span makes `highest` fall below `lo`, and the low edge wins.
int Clamp(Wide start, int size, int lo, int span) {
    const Wide highest = Wide{lo} + span - size;
    if (highest < lo || start < lo)
        return lo;
    return static_cast<int>(std::min<Wide>(start, highest));
}

// The size along one direction: the preferred one, or less, down to the
// minimum, to fit `room` (and the area's `span`).
int Fit(int preferred, int minimum, Wide room, int span) {
    // `room` can be negative when the main window reaches past the area. The minimum is then
    // returned although it does not fit, and Clamp later pushes the rectangle back towards the
    // main window.
    const Wide fits = std::min<Wide>(room, span);
    if (preferred <= fits)
        return preferred;
    return static_cast<int>(std::max<Wide>(minimum, fits));
}

}  // namespace

Rect Beside(const Rect& main, const Rect& preferred, const Rect& minimum, const Rect& area, int gap) {
    // Negative minimums count as 0, and the preferred size is raised to the minimum, so Fit never
    // gets a preferred size below its minimum.
    const int minWidth = std::max(minimum.width, 0), minHeight = std::max(minimum.height, 0);
    const int width = std::max(preferred.width, minWidth), height = std::max(preferred.height, minHeight);
    const Wide areaRight = Wide{area.left} + area.width, areaBottom = Wide{area.top} + area.height;
    const Wide mainRight = Wide{main.left} + main.width, mainBottom = Wide{main.top} + main.height;
    Rect best;
    Wide bestOverlap = -1;
    for (int side = 0; side < 4; ++side) {
        Rect r;
        Wide left = main.left, top = main.top;
        if (side < 2) {  // right, left
            // With the area ending at 1920, the main window at 1300 and a gap of 8, the room on
            // the right is 612: a preferred 700 with minimum 500 becomes 612 wide.
            const Wide room = side == 0 ? areaRight - (mainRight + gap) : Wide{main.left} - gap - area.left;
            r.width = Fit(width, minWidth, room, area.width);
            r.height = Fit(height, minHeight, area.height, area.height);
            // Needs the fitted width: on the left side it is the right edge that must stay `gap`
            // away from the main window.
            left = side == 0 ? mainRight + gap : Wide{main.left} - gap - r.width;
        } else {  // below, above
            const Wide room = side == 2 ? areaBottom - (mainBottom + gap) : Wide{main.top} - gap - area.top;
            r.width = Fit(width, minWidth, area.width, area.width);
            r.height = Fit(height, minHeight, room, area.height);
            top = side == 2 ? mainBottom + gap : Wide{main.top} - gap - r.height;
        }
        r.left = Clamp(left, r.width, area.left, area.width);
        r.top = Clamp(top, r.height, area.top, area.height);
        // Measured after clamping, because the clamp may have moved the rectangle over the main
        // window.
        const Wide overlap = Overlap(r, main);
        // The strict comparison keeps the earlier side on a tie; -1 lets the first side in
        // whatever its overlap.
        if (bestOverlap < 0 || overlap < bestOverlap) {
            best = r;
            bestOverlap = overlap;
        }
        if (overlap == 0)
            break;
    }
    return best;
}

}  // namespace app::window_place
