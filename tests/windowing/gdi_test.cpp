// SPDX-License-Identifier: GPL-3.0-or-later
// The region and drawing calls the XP-style button is built on.
#include "support/pixel_rows.h"
#include "runtime/drawing_surface.h"
#include "windowing/gdi.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

using namespace runtime;
using namespace windowing;
using pixel_rows::Rows;

TEST(Gdi, RoundRectRegionLeavesTheLastColumnAndRowOut) {
    // A box of 10 by 8 covers only 9 by 7 pixels, columns 0 to 8 and rows 0 to 6. The ellipse of 5
    // takes one pixel off each corner.
    EXPECT_EQ(Rows(CreateRoundRectRgn(0, 0, 10, 8, 5, 5), 10, 8), (std::vector<std::string>{
                                                                     ".#######..",
                                                                     "#########.",
                                                                     "#########.",
                                                                     "#########.",
                                                                     "#########.",
                                                                     "#########.",
                                                                     ".#######..",
                                                                     "..........",
                                                                 }));
    // With an ellipse of 0 the corners stay square, and the box of 6 by 4 still shrinks to 5 by 3.
    EXPECT_EQ(Rows(CreateRoundRectRgn(0, 0, 6, 4, 0, 0), 6, 4),
              (std::vector<std::string>{"#####.", "#####.", "#####.", "......"}));
    // A larger ellipse rounds more rows.
    EXPECT_EQ(Rows(CreateRoundRectRgn(0, 0, 12, 9, 9, 9), 12, 9)[0], "..#######...");
    // Losing the last column and row leaves a 1 by 1 box with no pixels, so the region is empty
    // whatever the ellipse.
    EXPECT_TRUE(CreateRoundRectRgn(0, 0, 1, 1, 5, 5).isEmpty());
}

TEST(Gdi, RoundRectOutlinesTheRegionsBorderPixels) {
    DrawingSurface s(10, 8, 0x00FFFFFF);
    s.SetForeColor(0x00743C00);
    // The outline is given 9 by 7, one less each way than the region's 10 by 8, because it draws
    // right up to column 8 and row 6. Passing the same size to both would put the outline's right
    // and bottom edges outside the region.
    RoundRect(&s, 0, 0, 9, 7, 5, 5);
    EXPECT_EQ(Rows(s, 0x00743C00), (std::vector<std::string>{
                                       ".#######..",
                                       "#.......#.",
                                       "#.......#.",
                                       "#.......#.",
                                       "#.......#.",
                                       "#.......#.",
                                       ".#######..",
                                       "..........",
                                   }));
    // Every outline pixel lies inside the region of the same button.
    const QRegion region = CreateRoundRectRgn(0, 0, 10, 8, 5, 5);
    // Only one direction is checked: an outline pixel must be in the region, while the region also
    // holds the inside, which the outline call leaves unpainted.
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 10; ++x) {
            if (s.PixelAt(x, y) == 0x00743C00) {
                EXPECT_TRUE(region.contains(QPoint(x, y))) << x << "," << y;
            }
        }
    }

    DrawingSurface square(6, 4, 0x00FFFFFF);
    square.SetForeColor(0);
    // The square outline follows the same rule: 5 by 3 fills columns 0 to 4 and rows 0 to 2,
    // leaving one row of three background pixels inside.
    RoundRect(&square, 0, 0, 5, 3, 0, 0);
    EXPECT_EQ(Rows(square, 0), (std::vector<std::string>{"#####.", "#...#.", "#####.", "......"}));
}

// SRCAND keeps the destination where the source is white and clears it where the source is black;
// SRCPAINT then adds colour to cleared pixels. The mixed values show the work is bitwise per
// channel: F0 and 12 give 10 with AND, F2 with OR.
TEST(Gdi, BitBltCombinesTheRgbBits) {
    struct Case {
        std::uint32_t rop, dest, source, want;
    } cases[] = {
        {SRCAND, 0x00FBFCFC, 0x00000000, 0x00000000}, {SRCAND, 0x00FBFCFC, 0x00FFFFFF, 0x00FBFCFC},
        {SRCAND, 0x00F0F0F0, 0x00123456, 0x00103050}, {SRCPAINT, 0x00000000, 0x000000FF, 0x000000FF},
        {SRCPAINT, 0x00F0F0F0, 0x00123456, 0x00F2F4F6}, {SRCCOPY, 0x00F0F0F0, 0x00123456, 0x00123456},
    };
    for (const Case& c : cases) {
        DrawingSurface dest(4, 4, c.dest);
        DrawingSurface source(2, 2, c.source);
        // The 2 by 2 copy at (1, 1) reaches (2, 2), so those two corners must change, while (0, 0)
        // and (3, 3) just outside must keep the old colour.
        EXPECT_EQ(BitBlt(&dest, 1, 1, 2, 2, &source, 0, 0, c.rop), 1);
        EXPECT_EQ(dest.PixelAt(1, 1), c.want);
        EXPECT_EQ(dest.PixelAt(2, 2), c.want);
        EXPECT_EQ(dest.PixelAt(0, 0), c.dest);
        EXPECT_EQ(dest.PixelAt(3, 3), c.dest);
    }
    // Clipped at the edges, never writing outside.
    DrawingSurface dest(4, 4, 0x00FFFFFF);
    DrawingSurface source(3, 3, 0);
    // The target spans columns 2 to 4 and rows -1 to 1. Column 4 and row -1 fall off the surface,
    // leaving columns 2 and 3 of rows 0 and 1, and the call still returns 1.
    EXPECT_EQ(BitBlt(&dest, 2, -1, 3, 3, &source, 0, 0, SRCAND), 1);
    EXPECT_EQ(Rows(dest, 0), (std::vector<std::string>{"..##", "..##", "....", "...."}));
}

TEST(Gdi, SetRectStoresTheFourSides) {
    RECT r;
    // Four different values make a swapped pair of sides show up.
    EXPECT_EQ(SetRect(&r, 1, 2, 3, 4), 1);
    EXPECT_EQ(r.Left, 1);
    EXPECT_EQ(r.Top, 2);
    EXPECT_EQ(r.Right, 3);
    EXPECT_EQ(r.Bottom, 4);
}
