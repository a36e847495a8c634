// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/window_place.h"

#include <algorithm>
#include <cstdint>
#include <limits>

namespace app::window_place {

namespace {

using Wide = std::int64_t;

// Edges are summed in 64 bits, as left plus width may exceed an int. The edge is exclusive: the
// first pixel column past the rectangle.
Wide Right(const Rect& r) { return Wide{r.left} + r.width; }
Wide Bottom(const Rect& r) { return Wide{r.top} + r.height; }

// Shared edges count as inside, so a window exactly filling an area is left alone.
bool Inside(const Rect& inner, const Rect& outer) {
    return inner.left >= outer.left && inner.top >= outer.top && Right(inner) <= Right(outer) &&
           Bottom(inner) <= Bottom(outer);
}

Wide Overlap(const Rect& a, const Rect& b) {
    const Wide w = std::min(Right(a), Right(b)) - std::max<Wide>(a.left, b.left);
    const Wide h = std::min(Bottom(a), Bottom(b)) - std::max<Wide>(a.top, b.top);
    return w > 0 && h > 0 ? w * h : 0;
}

// Squared gap between two rectangles that do not overlap (0 when they touch).
Wide GapSquared(const Rect& a, const Rect& b) {
    // On each axis at most one difference is positive for rectangles of non-negative size, and
    // neither is when their ranges overlap. Gaps of 30 and 40 give 2500; comparing squares needs
    // no root.
    const Wide dx = std::max<Wide>({Wide{0}, Wide{b.left} - Right(a), Wide{a.left} - Right(b)});
    const Wide dy = std::max<Wide>({Wide{0}, Wide{b.top} - Bottom(a), Wide{a.top} - Bottom(b)});
    return dx * dx + dy * dy;
}

// The start that keeps [start, start + size) inside [lo, lo + span), moving
// as little as possible; the low edge when it cannot fit.
int Clamp(int start, int size, int lo, int span) {
    // For a 400 wide window at 1800 in an area from 0 to 1920, `highest` is 1520, which becomes
    // the new start.
    const Wide highest = Wide{lo} + span - size;
    if (highest < lo || start < lo)
        return lo;
    return static_cast<int>(std::min<Wide>(start, highest));
}

}  // namespace

Rect KeepOnScreen(const Rect& window, const std::vector<Rect>& areas) {
    if (areas.empty())
        return window;
    for (const Rect& area : areas)
        if (Inside(window, area))
            return window;
    const Rect* nearest = &areas.front();
    // Below any real overlap, so the first area is always taken and `bestGap` gets a real value
    // before it is compared.
    Wide bestOverlap = -1;
    Wide bestGap = std::numeric_limits<Wide>::max();
    for (const Rect& area : areas) {
        const Wide overlap = Overlap(window, area);
        const Wide gap = overlap > 0 ? 0 : GapSquared(window, area);
        // More overlap wins outright. The gap decides only between areas that the window does not
        // overlap at all, and equal candidates leave the earlier area in place.
        if (overlap > bestOverlap || (overlap == 0 && bestOverlap == 0 && gap < bestGap)) {
            nearest = &area;
            bestOverlap = overlap;
            bestGap = gap;
        }
    }
    // The size is carried over unchanged; only the position is adjusted, each axis on its own.
    Rect placed = window;
    placed.left = Clamp(window.left, window.width, nearest->left, nearest->width);
    placed.top = Clamp(window.top, window.height, nearest->top, nearest->height);
    return placed;
}

}  // namespace app::window_place
