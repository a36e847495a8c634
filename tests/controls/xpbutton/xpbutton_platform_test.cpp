// The drawing, region, colour, key and property-bag services the XPButton
// is built on.
#include "controls/xpbutton/XPButton.h"
#include "runtime/drawing_surface.h"
#include "windowing/gdi.h"
#include "runtime/property_bag.h"
#include "runtime/system_colors.h"
#include "windowing/virtual_keys.h"

#include <QPalette>
#include <gtest/gtest.h>
#include <string>
#include <vector>

using namespace platform;

namespace {

// Rows of a region as text, '#' for a covered pixel.
std::vector<std::string> Rows(const QRegion& r, int w, int h) {
    std::vector<std::string> rows;
    for (int y = 0; y < h; ++y) {
        std::string row;
        for (int x = 0; x < w; ++x)
            row += r.contains(QPoint(x, y)) ? '#' : '.';
        rows.push_back(row);
    }
    return rows;
}

std::vector<std::string> Rows(const DrawingSurface& s, std::uint32_t ink) {
    std::vector<std::string> rows;
    for (int y = 0; y < s.PixelHeight(); ++y) {
        std::string row;
        for (int x = 0; x < s.PixelWidth(); ++x)
            row += s.PixelAt(x, y) == ink ? '#' : '.';
        rows.push_back(row);
    }
    return rows;
}

}  // namespace

TEST(XPGdi, RoundRectRegionLeavesTheLastColumnAndRowOut) {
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
    EXPECT_EQ(Rows(CreateRoundRectRgn(0, 0, 6, 4, 0, 0), 6, 4),
              (std::vector<std::string>{"#####.", "#####.", "#####.", "......"}));
    // A larger ellipse rounds more rows.
    EXPECT_EQ(Rows(CreateRoundRectRgn(0, 0, 12, 9, 9, 9), 12, 9)[0], "..#######...");
    EXPECT_TRUE(CreateRoundRectRgn(0, 0, 1, 1, 5, 5).isEmpty());
}

TEST(XPGdi, RoundRectOutlinesTheRegionsBorderPixels) {
    DrawingSurface s(10, 8, 0x00FFFFFF);
    s.SetForeColor(0x00743C00);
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
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 10; ++x) {
            if (s.PixelAt(x, y) == 0x00743C00) {
                EXPECT_TRUE(region.contains(QPoint(x, y))) << x << "," << y;
            }
        }
    }

    DrawingSurface square(6, 4, 0x00FFFFFF);
    square.SetForeColor(0);
    RoundRect(&square, 0, 0, 5, 3, 0, 0);
    EXPECT_EQ(Rows(square, 0), (std::vector<std::string>{"#####.", "#...#.", "#####.", "......"}));
}

TEST(XPGdi, BitBltCombinesTheRgbBits) {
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
        EXPECT_EQ(BitBlt(&dest, 1, 1, 2, 2, &source, 0, 0, c.rop), 1);
        EXPECT_EQ(dest.PixelAt(1, 1), c.want);
        EXPECT_EQ(dest.PixelAt(2, 2), c.want);
        EXPECT_EQ(dest.PixelAt(0, 0), c.dest);
        EXPECT_EQ(dest.PixelAt(3, 3), c.dest);
    }
    // Clipped at the edges, never writing outside.
    DrawingSurface dest(4, 4, 0x00FFFFFF);
    DrawingSurface source(3, 3, 0);
    EXPECT_EQ(BitBlt(&dest, 2, -1, 3, 3, &source, 0, 0, SRCAND), 1);
    EXPECT_EQ(Rows(dest, 0), (std::vector<std::string>{"..##", "..##", "....", "...."}));
}

TEST(XPGdi, GradientFillRunsFromTheFirstToTheLastRowOrColumn) {
    const auto vertex = [](int x, int y, std::uint32_t bgr) {
        TRIVERTEX v;
        v.x = x;
        v.y = y;
        v.Red = XPButton::ToSignedWord(static_cast<vb::Long>(bgr & 0xFF) * 256);
        v.Green = XPButton::ToSignedWord(static_cast<vb::Long>((bgr >> 8) & 0xFF) * 256);
        v.Blue = XPButton::ToSignedWord(static_cast<vb::Long>((bgr >> 16) & 0xFF) * 256);
        return v;
    };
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
        const TRIVERTEX v[2] = {vertex(-2, -2, 0x00EAF4F5), vertex(10, 10, 0x00EAF4F5)};
        ASSERT_EQ(GradientFill(&s, v, 2, &mesh, 1, GRADIENT_FILL_RECT_V), 1);
        EXPECT_EQ(Rows(s, 0x00EAF4F5), (std::vector<std::string>(4, "####")));
    }
    DrawingSurface s(2, 2, 0);
    const TRIVERTEX v[2] = {};
    EXPECT_EQ(GradientFill(&s, v, 2, &mesh, 1, 2), 0);  // triangle mode is not offered
    const GRADIENT_RECT bad{0, 2};
    EXPECT_EQ(GradientFill(&s, v, 2, &bad, 1, GRADIENT_FILL_RECT_V), 0);
}

TEST(XPGdi, ToSignedWordKeepsTheBitPattern) {
    const std::pair<vb::Long, vb::Integer> cases[] = {
        {0, 0}, {0xFC * 256, -1024}, {65280, -256}, {32767, 32767}, {32768, -32768}, {65535, -1}};
    for (const auto& [in, out] : cases)
        EXPECT_EQ(XPButton::ToSignedWord(in), out) << in;
    EXPECT_EQ(XPButton::ToSignedWord(65536), 0);  // wraps into range: no error
    EXPECT_THROW(XPButton::ToSignedWord(98304), vb::OverflowError);
    EXPECT_THROW(XPButton::ToSignedWord(-32769), vb::OverflowError);
}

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

TEST(XPGdi, SetRectStoresTheFourSides) {
    RECT r;
    EXPECT_EQ(SetRect(&r, 1, 2, 3, 4), 1);
    EXPECT_EQ(r.Left, 1);
    EXPECT_EQ(r.Top, 2);
    EXPECT_EQ(r.Right, 3);
    EXPECT_EQ(r.Bottom, 4);
}

TEST(XPSurface, UnitsPixelsAndLines) {
    DrawingSurface s(10, 6, 0x00FFFFFF);
    s.SetTwipsPerPixel(15);
    s.SetScale(ScaleMode::Twips);
    EXPECT_DOUBLE_EQ(s.ScaleWidth(), 150);
    EXPECT_DOUBLE_EQ(s.ScaleHeight(), 90);
    s.PSet(44, 30, 0x00000001);  // 2.93 -> 3, 2
    EXPECT_EQ(s.PixelAt(3, 2), 0x00000001u);
    EXPECT_EQ(s.Point(44, 30), 0x00000001u);
    s.SetScale(ScaleMode::Pixels);
    EXPECT_DOUBLE_EQ(s.ScaleWidth(), 10);
    EXPECT_EQ(s.Point(10, 0), 0xFFFFFFFFu);  // outside
    // A line leaves its end point out.
    s.Cls();
    s.Line(1, 1, 5, 1, 0);
    s.Line(8, 1, 8, 4, 0);
    EXPECT_EQ(Rows(s, 0), (std::vector<std::string>{"..........", ".####...#.", "........#.", "........#.",
                                                     "..........", ".........."}));
}

TEST(XPSurface, ClsFillsWithTheBackgroundAndResetsThePosition) {
    DrawingSurface s(3, 2, 0x00123456);
    s.SetScale(ScaleMode::Pixels);
    s.PSet(1, 1, 0);
    s.CurrentX = 7;
    s.Cls();
    EXPECT_EQ(s.PixelAt(1, 1), 0x00123456u);
    EXPECT_EQ(s.CurrentX, 0);
    EXPECT_EQ(s.CurrentY, 0);
}

TEST(XPSurface, PictureHolderSizesItselfToItsPicture) {
    PictureHolder h(0x80000005u, 0x80000008u);
    EXPECT_EQ(h.PixelWidth(), 9);  // 135 twips
    EXPECT_EQ(h.PictureHandle(), 0u);
    h.SetPicture(MakePicture(QImage(16, 12, QImage::Format_RGB888)));
    EXPECT_EQ(h.PixelWidth(), 16);
    EXPECT_EQ(h.PixelHeight(), 12);
    EXPECT_NE(h.PictureHandle(), 0u);
    h.SetPicture(nullptr);
    EXPECT_EQ(h.PictureHandle(), 0u);
    h.SetPicture(MakePicture(QImage()));
    EXPECT_EQ(h.PictureHandle(), 0u);
}

TEST(XPSystemColors, OneTableForAllSystemColours) {
    QPalette p;
    p.setColor(QPalette::Base, QColor(1, 2, 3));
    p.setColor(QPalette::Text, QColor(4, 5, 6));
    p.setColor(QPalette::Button, QColor(7, 8, 9));
    p.setColor(QPalette::ButtonText, QColor(10, 11, 12));
    const std::pair<std::uint32_t, std::uint32_t> cases[] = {
        {0x80000005u, 0x00030201}, {0x80000008u, 0x00060504}, {0x8000000Fu, 0x00090807},
        {0x80000012u, 0x000C0B0A}, {0x80000001u, kDesktopColor}, {0x800000FFu, 0},
        {0x00743C00u, 0x00743C00}, {0x7F743C00u, 0x00743C00},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(ResolveColor(in, p), out) << std::hex << in;
    EXPECT_EQ(ToQColor(0x000000FF), QColor(255, 0, 0));
}

TEST(XPKeys, ClassicKeyNumbersShiftBitsAndCharacters) {
    struct Case {
        int key;
        bool keypad;
        std::int16_t vk;
    } keys[] = {
        {Qt::Key_Space, false, 32}, {Qt::Key_Return, false, 13}, {Qt::Key_Enter, true, 13}, {Qt::Key_A, false, 65},
        {Qt::Key_Z, false, 90},     {Qt::Key_0, false, 48},      {Qt::Key_7, true, 103},    {Qt::Key_F1, false, 112},
        {Qt::Key_Escape, false, 27}, {Qt::Key_Left, false, 37},  {Qt::Key_Exclam, false, 49}, {Qt::Key_Comma, false, 188},
        {Qt::Key_Shift, false, 16}, {Qt::Key_unknown, false, 0},
    };
    for (const Case& c : keys)
        EXPECT_EQ(VirtualKeyFromQt(c.key, c.keypad), c.vk) << c.key;

    EXPECT_EQ(ShiftStateFromQt(Qt::ShiftModifier | Qt::AltModifier), 5);
    EXPECT_EQ(ShiftStateFromQt(Qt::ControlModifier | Qt::KeypadModifier), 2);
    EXPECT_EQ(MouseButtonsFromQt(Qt::LeftButton | Qt::MiddleButton), 5);
    EXPECT_EQ(MouseButtonsFromQt(Qt::RightButton | Qt::BackButton), 2);

    const std::pair<QString, int> chars[] = {{"\r", 13}, {" ", 32}, {"a", 97}, {"\x01", 1}, {"\u00e9", 233},
                                             {"\u20ac", 63}, {"", -1}, {"\x7f", -1}};
    for (const auto& [text, code] : chars)
        EXPECT_EQ(CharacterCodeFromText(text), code);
}

TEST(XPPropertyBag, NamesIgnoreCaseAndDefaultsAreNotStored) {
    PropertyBag bag;
    bag.WriteProperty("Caption", QString(), QString());
    bag.WriteProperty("ColorStyle", 1, 1);
    bag.WriteProperty("Enabled", true, true);
    EXPECT_EQ(bag.Count(), 0);
    bag.WriteProperty("RoundedValue", 7, 5);
    bag.WriteProperty("FocusDottedRect", false, true);
    EXPECT_EQ(bag.Count(), 2);
    EXPECT_EQ(bag.ReadProperty("roundedvalue", 5).ToLong(), 7);
    EXPECT_EQ(bag.ReadProperty("ROUNDEDVALUE", 5).ToLong(), 7);
    EXPECT_EQ(bag.ReadProperty("focusdottedrect", true).ToBoolean(), 0);
    EXPECT_EQ(bag.ReadProperty("missing", 42).ToLong(), 42);
    // Writing the default again removes a stored value.
    bag.WriteProperty("roundedVALUE", 5, 5);
    EXPECT_FALSE(bag.Contains("RoundedValue"));
}

TEST(XPPropertyBag, Conversions) {
    EXPECT_EQ(PropertyValue("12").ToLong(), 12);
    EXPECT_EQ(PropertyValue("-2147483647").ToLong(), -2147483647);
    EXPECT_EQ(PropertyValue(0x80000001u).ToLong(), -2147483647);
    EXPECT_EQ(PropertyValue(true).ToLong(), -1);
    EXPECT_EQ(PropertyValue("True").ToBoolean(), -1);
    EXPECT_EQ(PropertyValue(5).ToBoolean(), -1);
    EXPECT_EQ(PropertyValue(0).ToBoolean(), 0);
    EXPECT_EQ(PropertyValue(25).ToText(), QStringLiteral("25"));
    EXPECT_THROW(PropertyValue("blue").ToLong("ColorStyle"), PropertyTypeError);
    EXPECT_THROW(PropertyValue("4294967296").ToLong(), PropertyTypeError);
    EXPECT_THROW(PropertyValue(3).ToFont(), PropertyTypeError);
    EXPECT_THROW(PropertyValue(*MakeFont("Verdana", 8.25)).ToLong(), PropertyTypeError);
    EXPECT_EQ(PropertyValue().ToFont(), nullptr);
    EXPECT_EQ(PropertyValue(PicturePtr()).ToPicture(), nullptr);
}

TEST(XPPropertyBag, FontsAndPicturesAreStoredByValue) {
    const FontPtr font = MakeFont("Verdana", 8.25, 700, 0);
    font->Italic = true;
    PropertyBag bag;
    bag.WriteProperty("FontType", font);
    font->Size = 20;  // later changes do not reach the stored font
    const FontPtr a = bag.ReadProperty("fonttype").ToFont();
    const FontPtr b = bag.ReadProperty("fonttype").ToFont();
    ASSERT_TRUE(a && b);
    EXPECT_NE(a, b);
    EXPECT_EQ(a->Name, QStringLiteral("Verdana"));
    EXPECT_EQ(a->Size, 8.25);
    EXPECT_EQ(a->Weight, 700);
    EXPECT_TRUE(a->Bold);
    EXPECT_TRUE(a->Italic);

    QImage image(2, 2, QImage::Format_RGB888);
    image.fill(Qt::red);
    bag.WriteProperty("Icon", MakePicture(image));
    EXPECT_EQ(bag.ReadProperty("ICON").ToPicture()->Image(), image);
    bag.WriteProperty("Icon", PicturePtr());
    EXPECT_FALSE(bag.Contains("Icon"));
}
