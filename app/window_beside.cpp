// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/window_beside.h"

#include <algorithm>
#include <cstdint>

namespace app::window_place {

namespace {

using Wide = std::int64_t;

Wide Overlap(const Rect& a, const Rect& b) {
    const Wide w = std::min(Wide{a.left} + a.width, Wide{b.left} + b.width) - std::max<Wide>(a.left, b.left);
    const Wide h = std::min(Wide{a.top} + a.height, Wide{b.top} + b.height) - std::max<Wide>(a.top, b.top);
    return w > 0 && h > 0 ? w * h : 0;
}

int Clamp(Wide start, int size, int lo, int span) {
    const Wide highest = Wide{lo} + span - size;
    if (highest < lo || start < lo)
        return lo;
    return static_cast<int>(std::min<Wide>(start, highest));
}

}  // namespace

Rect Beside(const Rect& main, const Rect& size, const Rect& area, int gap) {
    const int w = std::max(size.width, 0), h = std::max(size.height, 0);
    const Wide right = Wide{main.left} + main.width + gap;
    const Wide left = Wide{main.left} - gap - w;
    const Wide below = Wide{main.top} + main.height + gap;
    const Wide above = Wide{main.top} - gap - h;
    const Wide at[4][2] = {{right, main.top}, {left, main.top}, {main.left, below}, {main.left, above}};
    Rect best;
    Wide bestOverlap = -1;
    for (const auto& place : at) {
        Rect r;
        r.width = w;
        r.height = h;
        r.left = Clamp(place[0], w, area.left, area.width);
        r.top = Clamp(place[1], h, area.top, area.height);
        const Wide overlap = Overlap(r, main);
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
