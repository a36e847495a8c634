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
    // The main window's frame is about 560 x 420 at 100 %; the meter's 476 x
    // 470, and no smaller than 360 x 360.
    const Rect screen{0, 0, 1280, 1024};
    const Rect meter{0, 0, 476, 470}, least{0, 0, 360, 360};
    struct Case {
        const char* what;
        Rect main, meter, minimum, area;
        Rect expected;
    };
    const Case cases[] = {
        {"room on the right", {100, 100, 560, 420}, meter, least, screen, {668, 100, 476, 470}},
        {"no room on the right: on the left", {600, 80, 560, 420}, meter, least, screen, {116, 80, 476, 470}},
        {"at the bottom edge: lifted onto the screen", {100, 800, 560, 220}, meter, least, screen,
         {668, 554, 476, 470}},
        {"centred on the screen: narrower, to fit on the right", {407, 296, 467, 470}, {0, 0, 462, 462},
         {0, 0, 362, 360}, screen, {882, 296, 398, 462}},
        // 150 %: the screen is 853 x 682 in the program's pixels.
        {"150 %: no room anywhere, the least overlap, at the smallest", {40, 20, 560, 420}, meter, least,
         {0, 0, 853, 682}, {493, 20, 360, 470}},
        {"150 %: no room on a side, room below", {40, 20, 560, 300}, {0, 0, 476, 300}, {0, 0, 360, 250},
         {0, 0, 853, 682}, {40, 328, 476, 300}},
        // 200 %: 640 x 512; the least overlap, kept on the screen.
        {"200 %: no room anywhere, the least overlap", {40, 30, 560, 420}, meter, least, {0, 0, 640, 512},
         {280, 30, 360, 470}},
        {"a second screen's area to the right", {1700, 100, 560, 420}, meter, least, {1280, 0, 1920, 1080},
         {2268, 100, 476, 470}},
        {"larger than the screen: made to fit beside", {10, 10, 300, 200}, {0, 0, 900, 700}, least,
         {0, 0, 800, 600}, {318, 0, 482, 600}},
        {"cannot fit at all: at the area's top left", {10, 10, 300, 200}, {0, 0, 900, 700}, {0, 0, 900, 700},
         {0, 0, 800, 600}, {0, 0, 900, 700}},
        {"the main window partly off the screen", {-200, 50, 560, 420}, meter, least, screen,
         {368, 50, 476, 470}},
    };
    for (const Case& c : cases) {
        const Rect placed = Beside(c.main, c.meter, c.minimum, c.area);
        EXPECT_EQ(placed, c.expected) << c.what << ": " << placed.left << "," << placed.top << " " << placed.width
                                      << "x" << placed.height;
        if (c.minimum.width <= c.area.width && c.minimum.height <= c.area.height) {
            EXPECT_TRUE(Inside(placed, c.area)) << c.what;
        }
        EXPECT_GE(placed.width, c.minimum.width) << c.what;
        EXPECT_GE(placed.height, c.minimum.height) << c.what;
    }
    // Wherever there is room on a side, nothing overlaps.
    for (int x = 0; x + 560 <= 1280; x += 40) {
        if (x + 560 + 8 + 360 > 1280 && x - 8 - 360 < 0)
            continue;  // no room on either side
        const Rect main{x, 200, 560, 420};
        const Rect placed = Beside(main, meter, least, screen);
        EXPECT_EQ(Overlap(placed, main), 0) << "main at " << x;
        EXPECT_TRUE(Inside(placed, screen)) << "main at " << x;
    }
}

}  // namespace
