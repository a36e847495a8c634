// SPDX-License-Identifier: GPL-3.0-or-later
// The drawing surface, picture holder and system colours the XP-style button
// paints with.
#include "support/pixel_rows.h"
#include "runtime/drawing_surface.h"
#include "runtime/system_colors.h"

#include <QPalette>
#include <gtest/gtest.h>
#include <string>
#include <vector>

using namespace runtime;
using pixel_rows::Rows;

TEST(Surface, UnitsPixelsAndLines) {
    DrawingSurface s(10, 6, 0x00FFFFFF);
    // At 15 twips a pixel, the 10 by 6 surface measures 150 by 90 in twips.
    s.SetTwipsPerPixel(15);
    s.SetScale(ScaleMode::Twips);
    EXPECT_DOUBLE_EQ(s.ScaleWidth(), 150);
    EXPECT_DOUBLE_EQ(s.ScaleHeight(), 90);
    s.PSet(44, 30, 0x00000001);  // 2.93 -> 3, 2
    EXPECT_EQ(s.PixelAt(3, 2), 0x00000001u);
    // Point takes units of the current scale, PixelAt takes pixels, so (44, 30) and (3, 2) name
    // the same spot.
    EXPECT_EQ(s.Point(44, 30), 0x00000001u);
    s.SetScale(ScaleMode::Pixels);
    EXPECT_DOUBLE_EQ(s.ScaleWidth(), 10);
    // Columns run from 0 to 9. The answer for a point outside has its top byte set, so it cannot
    // be mistaken for one of the colours drawn here.
    EXPECT_EQ(s.Point(10, 0), 0xFFFFFFFFu);  // outside
    // A line leaves its end point out.
    s.Cls();
    // From 1 to 5 paints columns 1 to 4, and the vertical line from 1 to 4 paints rows 1 to 3.
    s.Line(1, 1, 5, 1, 0);
    s.Line(8, 1, 8, 4, 0);
    EXPECT_EQ(Rows(s, 0), (std::vector<std::string>{"..........", ".####...#.", "........#.", "........#.",
                                                     "..........", ".........."}));
}

TEST(Surface, ClsFillsWithTheBackgroundAndResetsThePosition) {
    DrawingSurface s(3, 2, 0x00123456);
    s.SetScale(ScaleMode::Pixels);
    s.PSet(1, 1, 0);
    s.CurrentX = 7;
    s.Cls();
    EXPECT_EQ(s.PixelAt(1, 1), 0x00123456u);
    EXPECT_EQ(s.CurrentX, 0);
    EXPECT_EQ(s.CurrentY, 0);
}

TEST(Surface, PictureHolderSizesItselfToItsPicture) {
    PictureHolder h(0x80000005u, 0x80000008u);
    EXPECT_EQ(h.PixelWidth(), 9);  // 135 twips
    EXPECT_EQ(h.PictureHandle(), 0u);
    // The pixels are never filled in; only the size of the image and its not being empty matter
    // here.
    h.SetPicture(MakePicture(QImage(16, 12, QImage::Format_RGB888)));
    EXPECT_EQ(h.PixelWidth(), 16);
    EXPECT_EQ(h.PixelHeight(), 12);
    EXPECT_NE(h.PictureHandle(), 0u);
    h.SetPicture(nullptr);
    EXPECT_EQ(h.PictureHandle(), 0u);
    // A picture made from an empty image counts as no picture, just like a null pointer.
    h.SetPicture(MakePicture(QImage()));
    EXPECT_EQ(h.PictureHandle(), 0u);
}

TEST(SystemColors, OneTableForAllSystemColours) {
    QPalette p;
    p.setColor(QPalette::Base, QColor(1, 2, 3));
    p.setColor(QPalette::Text, QColor(4, 5, 6));
    p.setColor(QPalette::Button, QColor(7, 8, 9));
    p.setColor(QPalette::ButtonText, QColor(10, 11, 12));
    // Each component differs, so a swapped byte or a wrong palette role shows. Red sits in the
    // lowest byte: QColor(1, 2, 3) becomes 0x00030201. An unknown system index gives 0, and a top
    // byte other than 0x80 is dropped.
    const std::pair<std::uint32_t, std::uint32_t> cases[] = {
        {0x80000005u, 0x00030201}, {0x80000008u, 0x00060504}, {0x8000000Fu, 0x00090807},
        {0x80000012u, 0x000C0B0A}, {0x80000001u, kDesktopColor}, {0x800000FFu, 0},
        {0x00743C00u, 0x00743C00}, {0x7F743C00u, 0x00743C00},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(ResolveColor(in, p), out) << std::hex << in;
    EXPECT_EQ(ToQColor(0x000000FF), QColor(255, 0, 0));
}
