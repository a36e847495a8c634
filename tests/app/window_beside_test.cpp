// SPDX-License-Identifier: GPL-3.0-or-later
// The meter opens beside the main window, never over it while there is room
// on a side, and on the screen whatever the scale.
#include "app/window_beside.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using app::window_place::Beside;
using app::window_place::Rect;

long long Overlap(const Rect& a, const Rect& b) {
    const long long w = std::min(a.left + a.width, b.left + b.width) - std::max(a.left, b.left);
    const long long h = std::min(a.top + a.height, b.top + b.height) - std::max(a.top, b.top);
    return w > 0 && h > 0 ? w * h : 0;
}

bool Inside(const Rect& r, const Rect& area) {
    return r.left >= area.left && r.top >= area.top && r.left + r.width <= area.left + area.width &&
           r.top + r.height <= area.top + area.height;
}

TEST(MeterPlace, BesideTheMainWindowOnTheScreen) {
    // The main window's frame is about 560 x 420 at 100 %; the meter's 476 x 470.
    const Rect screen{0, 0, 1280, 1024};
    struct Case {
        const char* what;
        Rect main, meter, area;
        Rect expected;
    };
    const Case cases[] = {
        {"room on the right", {100, 100, 560, 420}, {0, 0, 476, 470}, screen, {668, 100, 476, 470}},
        {"no room on the right: on the left", {600, 80, 560, 420}, {0, 0, 476, 470}, screen, {116, 80, 476, 470}},
        {"at the bottom edge: lifted onto the screen", {100, 800, 560, 220}, {0, 0, 476, 470}, screen,
         {668, 554, 476, 470}},
        // 150 %: the screen is 853 x 682 in the program's pixels.
        {"150 %: no room anywhere, the least overlap", {40, 20, 560, 420}, {0, 0, 476, 470}, {0, 0, 853, 682},
         {377, 20, 476, 470}},
        {"150 %: no room on a side, room below", {40, 20, 560, 300}, {0, 0, 476, 300}, {0, 0, 853, 682},
         {40, 328, 476, 300}},
        // 200 %: 640 x 512; the least overlap, kept on the screen.
        {"200 %: no room anywhere, the least overlap", {40, 30, 560, 420}, {0, 0, 476, 470}, {0, 0, 640, 512},
         {164, 30, 476, 470}},
        {"a second screen's area to the right", {1700, 100, 560, 420}, {0, 0, 476, 470}, {1280, 0, 1920, 1080},
         {2268, 100, 476, 470}},
        {"a meter larger than the screen: at its top left", {10, 10, 300, 200}, {0, 0, 900, 700},
         {0, 0, 800, 600}, {0, 0, 900, 700}},
        {"the main window partly off the screen", {-200, 50, 560, 420}, {0, 0, 476, 470}, screen,
         {368, 50, 476, 470}},
    };
    for (const Case& c : cases) {
        const Rect placed = Beside(c.main, c.meter, c.area);
        EXPECT_EQ(placed, c.expected) << c.what << ": " << placed.left << "," << placed.top << " " << placed.width
                                      << "x" << placed.height;
        if (c.meter.width <= c.area.width && c.meter.height <= c.area.height) {
            EXPECT_TRUE(Inside(placed, c.area)) << c.what;
        }
    }
    // Wherever there is room on a side, nothing overlaps.
    for (int x = 0; x + 560 <= 1280; x += 40) {
        if (x + 560 + 8 + 476 > 1280 && x - 8 - 476 < 0)
            continue;  // no room on either side
        const Rect main{x, 200, 560, 420};
        const Rect placed = Beside(main, {0, 0, 476, 470}, screen);
        EXPECT_EQ(Overlap(placed, main), 0) << "main at " << x;
        EXPECT_TRUE(Inside(placed, screen)) << "main at " << x;
    }
}

}  // namespace
