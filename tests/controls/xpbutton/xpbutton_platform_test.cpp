// SPDX-License-Identifier: GPL-3.0-or-later
// The drawing calls as the XPButton uses them, with its own word and colour
// helpers.
#include "controls/xpbutton/XPButton.h"
#include "support/pixel_rows.h"
#include "runtime/drawing_surface.h"
#include "windowing/gdi.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

using namespace runtime;
using namespace windowing;

using pixel_rows::Rows;

// Both directions are checked for their end colours: the far vertex lies one past the last row or
// column, yet that last row or column must reach the full end colour.
TEST(XPGdi, GradientFillRunsFromTheFirstToTheLastRowOrColumn) {
    const auto vertex = [](int x, int y, std::uint32_t bgr) {
        TRIVERTEX v;
        v.x = x;
        v.y = y;
        // A channel is 16 bits wide with the 8-bit value in its high byte. 0xFF * 256 = 65280 does
        // not fit a signed word, so it is passed as -256, which has the same bits, 0xFF00.
        v.Red = XPButton::ToSignedWord(static_cast<vb::Long>(bgr & 0xFF) * 256);
        v.Green = XPButton::ToSignedWord(static_cast<vb::Long>((bgr >> 8) & 0xFF) * 256);
        v.Blue = XPButton::ToSignedWord(static_cast<vb::Long>((bgr >> 16) & 0xFF) * 256);
        return v;
    };
    // The two numbers are indices into the vertex array, naming opposite corners of the rectangle.
    const GRADIENT_RECT mesh{0, 1};
    {
        DrawingSurface s(3, 5, 0);
        const TRIVERTEX v[2] = {vertex(0, 0, 0x00000000), vertex(3, 5, 0x00FF8040)};
        ASSERT_EQ(GradientFill(&s, v, 2, &mesh, 1, GRADIENT_FILL_RECT_V), 1);
        // Channels 0x0000 -> 0xFF00, 0x8000, 0x4000 over rows 0..4 (quarter steps).
        const std::uint32_t want[5] = {0x00000000, 0x003F2010, 0x007F4020, 0x00BF6030, 0x00FF8040};
        for (int y = 0; y < 5; ++y)
            for (int x = 0; x < 3; ++x)
                EXPECT_EQ(s.PixelAt(x, y), want[y]) << x << "," << y;
    }
    {
        DrawingSurface s(5, 2, 0);
        const TRIVERTEX v[2] = {vertex(0, 0, 0x00FFFFFF), vertex(5, 2, 0x00000000)};
        ASSERT_EQ(GradientFill(&s, v, 2, &mesh, 1, GRADIENT_FILL_RECT_H), 1);
        EXPECT_EQ(s.PixelAt(0, 1), 0x00FFFFFFu);
        EXPECT_EQ(s.PixelAt(2, 1), 0x007F7F7Fu);
        EXPECT_EQ(s.PixelAt(4, 0), 0x00000000u);
    }
    {
        // Equal colours: a flat fill; the part outside the surface is skipped.
        DrawingSurface s(4, 4, 0);
        // The rectangle starts at negative coordinates and ends past the 4 x 4 surface, so the
        // fill has to be clipped on all four sides.
        const TRIVERTEX v[2] = {vertex(-2, -2, 0x00EAF4F5), vertex(10, 10, 0x00EAF4F5)};
        ASSERT_EQ(GradientFill(&s, v, 2, &mesh, 1, GRADIENT_FILL_RECT_V), 1);
        EXPECT_EQ(Rows(s, 0x00EAF4F5), (std::vector<std::string>(4, "####")));
    }
    DrawingSurface s(2, 2, 0);
    const TRIVERTEX v[2] = {};
    EXPECT_EQ(GradientFill(&s, v, 2, &mesh, 1, 2), 0);  // triangle mode is not offered
    // Index 2 lies past the two vertices, so the call must report failure.
    const GRADIENT_RECT bad{0, 2};
    EXPECT_EQ(GradientFill(&s, v, 2, &bad, 1, GRADIENT_FILL_RECT_V), 0);
}

// The results match taking 65536 once from values above 32767: 0xFC * 256 = 64512 becomes -1024.
TEST(XPGdi, ToSignedWordKeepsTheBitPattern) {
    const std::pair<vb::Long, vb::Integer> cases[] = {
        {0, 0}, {0xFC * 256, -1024}, {65280, -256}, {32767, 32767}, {32768, -32768}, {65535, -1}};
    for (const auto& [in, out] : cases)
        EXPECT_EQ(XPButton::ToSignedWord(in), out) << in;
    EXPECT_EQ(XPButton::ToSignedWord(65536), 0);  // wraps into range: no error
    // 98304 - 65536 is 32768, still one too large for a signed word. At the other end -32769 is
    // one below the smallest word.
    EXPECT_THROW(XPButton::ToSignedWord(98304), vb::OverflowError);
    EXPECT_THROW(XPButton::ToSignedWord(-32769), vb::OverflowError);
}

// The black diagonal from (4,4) to (11,11) has 8 pixels, and the other 248 are white. The two
// counts add up to 256, so no third colour may appear. A greyed icon relies on this, as it shows
// the mask's white unchanged.
TEST(XPGdi, ReplaceColorTurnsOneColourIntoAnother) {
    PictureHolder holder(0x00000000, 0);
    QImage mask(16, 16, QImage::Format_RGB888);
    mask.fill(Qt::white);
    for (int i = 4; i < 12; ++i)
        mask.setPixel(i, i, qRgb(0, 0, 0));
    holder.SetPicture(MakePicture(mask));
    XPButton::ReplaceColor(holder, 0x00000000, 0x0099A8AC);
    int grey = 0, white = 0;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            grey += holder.PixelAt(x, y) == 0x0099A8AC;
            white += holder.PixelAt(x, y) == 0x00FFFFFF;
        }
    EXPECT_EQ(grey, 8);
    EXPECT_EQ(white, 248);
    EXPECT_EQ(holder.PixelAt(5, 5), 0x0099A8ACu);
    // The picture itself is untouched: the next copy starts afresh.
    EXPECT_EQ(holder.GetPicture()->Image().pixel(5, 5), qRgb(0, 0, 0));
}
