// SPDX-License-Identifier: GPL-3.0-or-later
// Pixels of the XPButton's own image in each look of each colour style.
#include "support/xpbutton_support.h"

#include "runtime/system_colors.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QWidget>
#include <cmath>
#include <gtest/gtest.h>
#include <set>
#include <utility>

using namespace xptest;

namespace {

// Marks a frame line that a look leaves out. The colours in the table below have a zero top byte,
// so this value cannot be mistaken for one of them; plain white, 0x00FFFFFF, is a real line
// colour.
constexpr std::uint32_t kNotDrawn = 0xFFFFFFFFu;

// The pixels expected from one colour style. The three arrays run in the order of kLineProbe, so
// entry i is the colour of the line that the tests report as L followed by i + 1.
struct StyleColours {
    const char* name;
    // Goes into the bag as ColorStyle, so it has to be the number the button itself uses for the
    // style.
    vb::Long style;
    // Colours are 0x00BBGGRR with red in the low byte: 0x00743C00 is red 0x00, green 0x3C, blue
    // 0x74. Top and bottom are the first and last rows of the vertical face gradient.
    std::uint32_t faceTop, faceBottom, outline, pressedTop, pressedBottom;
    // These apply with the focus dots switched off. The normal look has no array because it draws
    // none of the eight lines.
    std::uint32_t hover[8], focus[8], pressed[8];
};

// The silver style draws just four lines when pressed, so its last four entries are kNotDrawn and
// the face is expected there. The white entries in its focus row are lines that really are
// painted.
const StyleColours kStyles[] = {
    {"blue", 1, 0x00FBFCFC, 0x00EAF0F0, 0x00743C00, 0x00DDE4E5, 0x00DAE2E2,
     {0x00CFF0FF, 0x0058C3FA, 0x000097E5, 0x0069CAFC, 0x0089D8FD, 0x0060C8FB, 0x0030B3F8, 0x0061C7FA},
     {0x00FFE7CE, 0x00EABB9C, 0x00EE8269, 0x00EBBB9C, 0x00F6D4BC, 0x00EBBC9D, 0x00E4AD89, 0x00EBBB9D},
     {0x00C1CCD1, 0x00CBD4D7, 0x00EEF1F2, 0x00DBE3E4, 0x00CFD8DC, 0x00D3DBDD, 0x00E3E9EA, 0x00DBE2E3}},
    {"silver", 2, 0x00FFFFFF, 0x00D7C5C6, 0x00743C00, 0x00BDABAC, 0x00FFFFFF,
     {0x00CFF0FF, 0x0058C3FA, 0x000097E5, 0x0069CAFC, 0x0089D8FD, 0x0060C8FB, 0x0030B3F8, 0x0061C7FA},
     {0x00FFE7CE, 0x00ECBEA0, 0x00EE8269, 0x00EBBB9C, 0x00F6D4BC, 0x00FFFFFF, 0x00E4AD89, 0x00FFFFFF},
     {0x00FFFFFF, 0x00FFFFFF, 0x00FFFFFF, 0x00FFFFFF, kNotDrawn, kNotDrawn, kNotDrawn, kNotDrawn}},
    {"olive", 3, 0x00F2FFFE, 0x00DBEEF3, 0x00066237, 0x00D2E6EE, 0x00CEE4EC,
     {0x0095C5FC, 0x0076AAE8, 0x002572CF, 0x006FA6E7, 0x0096BEED, 0x006FA6E7, 0x004F91E3, 0x0077ABE7},
     {0x008FD1C2, 0x0067C7A0, 0x0066A7A8, 0x0068C6A1, 0x0080CBB1, 0x005FC49B, 0x0054C190, 0x005DC398},
     {0x00B4CDDF, 0x00BFD4E3, 0x00E4F4F8, 0x00CFE5EE, 0x00C3D9E7, 0x00C6DCE8, 0x00D8ECF2, 0x00CFE4ED}},
};

// The outline runs from 0 to W - 2 and from 0 to H - 2, that is to column 98 and row 28, while the
// face fills the full size. Column 99 and row 29 therefore show the bare face.
constexpr int W = 100;
constexpr int H = 30;

// One pixel of each frame line of a 100 x 30 button, clear of the other lines
// and of the focus dots.
const QPoint kLineProbe[8] = {{50, 1}, {1, 15}, {50, 27}, {97, 15}, {50, 2}, {2, 15}, {50, 26}, {96, 15}};

// The face colour of row y: column W-1 lies outside the outline and is only
// ever painted by the face fill.
std::uint32_t FaceAt(const XPButton& b, int y) { return Px(b, b.width() - 1, y); }

// Counts exact matches, so a pixel blended by text smoothing does not count. The size comes from
// the surface and not from the widget, and a true comparison adds one.
int CountPixels(const XPButton& b, std::uint32_t colour) {
    int n = 0;
    for (int y = 0; y < b.Surface().PixelHeight(); ++y)
        for (int x = 0; x < b.Surface().PixelWidth(); ++x)
            n += Px(b, x, y) == colour;
    return n;
}

// Builds a bag with the style and whatever else a test needs. Properties left out take their
// defaults on restore, among them Enabled true, RoundedValue 5 and an empty caption, and the pixel
// counts below depend on that.
runtime::PropertyBag StyleBag(vb::Long style, std::initializer_list<std::pair<QString, runtime::PropertyValue>> more = {}) {
    runtime::PropertyBag bag{{"ColorStyle", style}};
    for (const auto& [name, value] : more)
        bag.WriteProperty(name, value);
    return bag;
}

}  // namespace

// 1440 twips to the inch at 96 dots per inch give 15. The caption test below converts with a
// literal 15, so on a screen of another density its expected positions would not apply.
TEST(XPButtonPaint, ScreenIsFifteenTwipsPerPixel) {
    XPButton b;
    ASSERT_DOUBLE_EQ(b.Surface().TwipsPerPixel(), 15.0);
}

// Checks the layers from the outside in: the face in column 99, the outline in the middle of each
// side, then one pixel of each frame line. The dots are off so that a black dot cannot cover a
// line.
TEST(XPButtonPaint, FaceOutlineAndFrameLinesOfEveryStyleAndLook) {
    const Look looks[] = {Look::Normal, Look::Hover, Look::Focus, Look::Pressed};
    for (const StyleColours& s : kStyles) {
        for (Look look : looks) {
            SCOPED_TRACE(std::string(s.name) + " " + LookName(look));
            auto b = MakeButton(W, H, StyleBag(s.style, {{"FocusDottedRect", false}}));
            // The result is held in a named variable so that it lives until the end of the loop
            // body, past all the pixel checks. As a temporary it would be destroyed before the
            // first of them.
            auto cursor = ApplyLook(*b, look);
            const bool pressed = look == Look::Pressed;

            EXPECT_EQ(FaceAt(*b, 0), pressed ? s.pressedTop : s.faceTop);
            EXPECT_EQ(FaceAt(*b, H - 1), pressed ? s.pressedBottom : s.faceBottom);
            for (QPoint p : {QPoint(50, 0), QPoint(0, 15), QPoint(W - 2, 15), QPoint(50, H - 2)})
                EXPECT_EQ(Px(*b, p.x(), p.y()), s.outline) << "outline at " << p.x() << "," << p.y();

            // The normal look ends in a null pointer, which makes all eight probes expect the
            // face.
            const std::uint32_t* lines = look == Look::Hover   ? s.hover
                                         : look == Look::Focus ? s.focus
                                         : pressed             ? s.pressed
                                                               : nullptr;
            for (int i = 0; i < 8; ++i) {
                const QPoint p = kLineProbe[i];
                // The gradient changes from row to row and not along a row, so a line that is not
                // drawn must show the colour of column 99 in the same row. For silver pressed, L5
                // at (50,2) is compared with (99,2).
                const std::uint32_t want = lines && lines[i] != kNotDrawn ? lines[i] : FaceAt(*b, p.y());
                EXPECT_EQ(Px(*b, p.x(), p.y()), want) << "L" << i + 1;
            }
        }
    }
}

TEST(XPButtonPaint, FrameLineEndsOfA100By30Button) {
    // Blue focus look, dots off: L1 (2,1)-(97,1), L4 (97,2)-(97,27),
    // L7 (2,26)-(97,26), L8 (96,2)-(96,27); end points are not painted.
    auto b = MakeButton(W, H, StyleBag(1, {{"FocusDottedRect", false}}));
    // Focus is sent without placing the cursor, because the hover look would replace the focus
    // lines with its own set.
    SendFocus(*b, true);
    // These repeat entries 1, 3, 4, 7 and 8 of the blue focus row in kStyles. L4 and L8 lie side
    // by side and differ by one step of red, 0x9C against 0x9D, so the comparison has to be exact.
    const std::uint32_t L1 = 0x00FFE7CE, L3 = 0x00EE8269, L4 = 0x00EBBB9C, L7 = 0x00E4AD89, L8 = 0x00EBBB9D;
    struct {
        // The cases sit on both sides of a line's end: L1 still covers x = 96 but not x = 97. L7
        // also reaches (96,26), yet L8 is expected there, so L8 has to be painted after L7.
        // (96,27) lies past the end of L8 and keeps L3.
        QPoint p;
        std::uint32_t want;  // kNotDrawn: the face
    } cases[] = {
        {{2, 1}, L1},  {{96, 1}, L1},  {{97, 1}, kNotDrawn},  {{1, 1}, kNotDrawn},
        {{97, 2}, L4}, {{97, 26}, L4}, {{97, 27}, kNotDrawn}, {{2, 27}, L3},
        {{96, 27}, L3}, {{2, 26}, L7}, {{95, 26}, L7},        {{96, 26}, L8},
        {{96, 2}, L8},  {{1, 27}, kNotDrawn},
    };
    for (const auto& c : cases) {
        const std::uint32_t want = c.want == kNotDrawn ? FaceAt(*b, c.p.y()) : c.want;
        EXPECT_EQ(Px(*b, c.p.x(), c.p.y()), want) << c.p.x() << "," << c.p.y();
    }
}

// The widget mask and the painted outline must agree at the corners. A corner pixel is inside the
// mask exactly when it carries the outline colour; otherwise the outline would be clipped or a
// corner would stay bare.
TEST(XPButtonPaint, RoundedRegionAndOutlineCorners) {
    struct Case {
        vb::Long rounded;
        bool cornerCut;
    } cases[] = {{5, true}, {0, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rounded);
        auto b = MakeButton(W, H, StyleBag(1, {{"RoundedValue", c.rounded}}));
        const QRegion mask = b->mask();
        EXPECT_EQ(mask.boundingRect(), QRect(0, 0, W - 1, H - 1));  // the last column and row lie outside
        // The corners belong to the 99 x 29 region, so the far ones are at W - 2 and H - 2.
        for (QPoint corner : {QPoint(0, 0), QPoint(W - 2, 0), QPoint(0, H - 2), QPoint(W - 2, H - 2)}) {
            EXPECT_EQ(mask.contains(corner), !c.cornerCut);
            EXPECT_EQ(Px(*b, corner.x(), corner.y()) == 0x00743C00, !c.cornerCut);
        }
        // With a rounding of 5 the cut takes the single pixel (0,0). Its neighbours (1,0) and
        // (0,1) stay inside the region and carry the outline, and (1,1) shows that the outline
        // does not thicken inwards.
        if (c.cornerCut) {
            EXPECT_TRUE(mask.contains(QPoint(1, 0)));
            EXPECT_TRUE(mask.contains(QPoint(0, 1)));
            EXPECT_EQ(Px(*b, 1, 0), 0x00743C00u);
            EXPECT_EQ(Px(*b, 0, 1), 0x00743C00u);
            EXPECT_NE(Px(*b, 1, 1), 0x00743C00u);
        } else {
            // The exclusive-or keeps the pixels found in just one of the two regions, so an empty
            // result means that they are equal. Matching bounding rectangles alone would not show
            // that.
            EXPECT_TRUE((mask ^ QRegion(0, 0, W - 1, H - 1)).isEmpty());
        }
    }
}

// All styles share one disabled look, so the expected greys are literals and not taken from
// kStyles. The red ForeColor is there to be noticed if the caption were still printed in it.
TEST(XPButtonPaint, DisabledLookIsFlatGreyWithoutLinesOrDotsAndGreyCaption) {
    for (const StyleColours& s : kStyles) {
        SCOPED_TRACE(s.name);
        // The large bold font gives strokes thick enough to hold pixels of the full caption
        // colour, which the exact count below needs.
        runtime::PropertyBag bag = StyleBag(s.style, {{"Enabled", false},
                                                       {"ForeColor", 0x000000FF},
                                                       {"Caption", "HH"},
                                                       {"FontType", *TestFont(20, 700)}});
        auto b = MakeButton(W, H, bag);
        SendFocus(*b, true);  // ignored while disabled
        EXPECT_EQ(b->HasFocus(), vb::False);
        EXPECT_EQ(FaceAt(*b, 0), 0x00EAF4F5u);
        EXPECT_EQ(FaceAt(*b, H - 1), 0x00EAF4F5u);
        EXPECT_EQ(Px(*b, 50, 0), 0x00BAC7C9u);
        EXPECT_EQ(Px(*b, 0, 15), 0x00BAC7C9u);
        // Points on L1 to L4, taken at x = 5 for the top and bottom lines to stay clear of the
        // centred caption.
        for (QPoint p : {QPoint(5, 1), QPoint(1, 15), QPoint(5, 27), QPoint(97, 15)})
            EXPECT_EQ(Px(*b, p.x(), p.y()), 0x00EAF4F5u);
        EXPECT_EQ(CountPixels(*b, 0x00000000), 0);  // no dots
        // The border of a 99 x 29 rectangle has 2 * 99 + 2 * 29 - 4 = 252 pixels at most, fewer
        // with cut corners. A count above 260 therefore needs caption pixels in the same grey.
        EXPECT_GT(CountPixels(*b, 0x00BAC7C9), 2 * W + 2 * H);  // outline and caption
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                // The low byte is red and the next one green. The face gives 0xF5 - 0xF4 = 1 and
                // the outline 0xC9 - 0xC7 = 2, while pure red text would give 255.
                const std::uint32_t c = Px(*b, x, y);
                // The bytes are made signed first, since an unsigned difference would wrap to a
                // huge number wherever green exceeds red. An assertion stops at the first bad
                // pixel instead of reporting thousands.
                ASSERT_LT(static_cast<int>(c & 0xFF) - static_cast<int>((c >> 8) & 0xFF), 0x20)
                    << "reddish pixel at " << x << "," << y;
            }
    }
}

// Dots are counted as pure black pixels. That works because the caption is empty, as the default
// ForeColor is black too, and because the blue style has no black of its own.
TEST(XPButtonPaint, FocusDots) {
    struct Case {
        const char* name;
        int w, h;
        Look look;
        bool dotted;
        // At 100 x 30 the rows hold x = 3, 5 .. 95, which is 47 dots twice, and the columns y = 4,
        // 6 .. 26, which is 12 dots twice: 94 + 24 = 118. At width 7 the rows would end at x = 2,
        // before their start, so the 24 dots of the columns remain.
        int dots;
    } cases[] = {
        {"focus 100x30", 100, 30, Look::Focus, true, 118},
        {"focus, dots off", 100, 30, Look::Focus, false, 0},
        {"pressed with focus", 100, 30, Look::PressedFocus, true, 118},
        {"pressed without focus", 100, 30, Look::Pressed, true, 0},
        {"hover with focus", 100, 30, Look::HoverFocus, true, 0},
        {"normal", 100, 30, Look::Normal, true, 0},
        {"narrower than 8", 7, 30, Look::Focus, true, 24},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto b = MakeButton(c.w, c.h, StyleBag(1, {{"FocusDottedRect", c.dotted}}));
        auto cursor = ApplyLook(*b, c.look);
        EXPECT_EQ(CountPixels(*b, 0x00000000), c.dots);
        // The total is already known to be 118, and these are 118 different places. If each of
        // them is black, no dot can lie anywhere else.
        if (c.dots == 118) {
            std::set<std::pair<int, int>> want;
            for (int x = 3; x <= c.w - 5; x += 2) {
                want.insert({x, 2});
                want.insert({x, c.h - 4});
            }
            // The columns lie at even x, 2 and 96, and the rows use odd x, so no dot is counted
            // twice.
            for (int y = 4; y <= c.h - 4; y += 2) {
                want.insert({2, y});
                want.insert({c.w - 4, y});
            }
            for (const auto& [x, y] : want)
                EXPECT_EQ(Px(*b, x, y), 0x00000000u) << x << "," << y;
        }
    }
}

TEST(XPButtonPaint, StylesOutsideTheTablePaintNothing) {
    // The cursor is elsewhere: on a slow run a hover check would otherwise
    // find it over the button and repaint it between the steps.
    const CursorOver away({-1000, -1000}, nullptr);
    // The table runs from 1 to 3, so these are the nearest values on either side of it.
    for (vb::Long style : {0, 4}) {
        SCOPED_TRACE(style);
        // Since creation: nothing painted, no caption, so the unit stays twips
        // and the region is computed from the size in twips.
        auto fresh = MakeButton(W, H, StyleBag(style, {{"Caption", "Text"}}));
        const std::uint32_t face = runtime::SystemColor(runtime::COLOR_BTNFACE);
        // The surface still has its background in all 3000 pixels, so the face, the outline and
        // the caption were all left out.
        EXPECT_EQ(CountPixels(*fresh, face), W * H);
        EXPECT_EQ(fresh->Surface().Scale(), runtime::ScaleMode::Twips);
        // A region in pixels would end at (98,28). In twips the size is 1500 x 450, and those
        // numbers used as a region easily cover the whole widget.
        EXPECT_TRUE(fresh->mask().contains(QPoint(W - 1, H - 1)));

        // On a painted button: the last look stays until the next Paint.
        QWidget top;
        top.resize(200, 100);
        auto b = MakeButton(W, H, StyleBag(1, {{"Caption", "Text"}}), &top);
        top.show();
        // The window has to be on screen before the picture is taken, or its first paint could
        // arrive later and look like an effect of the style change.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&top));
        const QImage before = b->Surface().Image().copy();
        b->ColorStyle(style);
        // Delivers waiting events, so a repaint queued by the style change would show up in the
        // comparison below.
        QApplication::processEvents();
        EXPECT_EQ(b->Surface().Image(), before);
        EXPECT_EQ(b->Surface().Scale(), runtime::ScaleMode::Pixels);
        EXPECT_FALSE(b->mask().contains(QPoint(0, 0)));  // still rounded, in pixels
        // repaint() paints before it returns, so the cleared surface can be checked at once.
        b->repaint();
        EXPECT_EQ(CountPixels(*b, face), W * H);

        // A hovered button of such a style shows only its focus dots.
        auto cursor = ApplyLook(*b, Look::Hover);
        // This is the full set counted in FocusDots for 100 x 30. The caption is black by default,
        // so an exact 118 also shows that no text was printed.
        EXPECT_EQ(CountPixels(*b, 0x00000000), 118);
    }
}

// A null font must neither fail nor fall back to another one: the picture stays the same and the
// surface keeps the family set by the restore.
TEST(XPButtonPaint, EmptyFontKeepsThePreviousFont) {
    auto b = MakeButton(W, H, runtime::PropertyBag{{"Caption", "Text"}});
    const QImage before = b->Surface().Image().copy();
    b->FontType(nullptr);
    EXPECT_EQ(b->Surface().Image(), before);
    EXPECT_EQ(b->Surface().Font().family(), QStringLiteral("DejaVu Sans"));
}

// No ambient is set and no properties are read, so the setters run on a button that skipped the
// usual preparation. The first write must already be able to paint.
TEST(XPButtonPaint, RedrawSurvivesTheZeroStateOfANewButton) {
    // A button that has seen no settings: style and state fields at zero.
    XPButton b;
    b.resize(W, H);
    b.ColorStyle(ColorStyleBlue);  // Enabled is still 0: the disabled look
    EXPECT_EQ(FaceAt(b, 15), 0x00EAF4F5u);
    EXPECT_EQ(b.Surface().Scale(), runtime::ScaleMode::Pixels);
    b.Enabled(vb::True);
    EXPECT_EQ(FaceAt(b, 0), 0x00FBFCFCu);
}

namespace {

// A 16 x 16 icon whose glyph is every pixel but the top-left one, in `glyph`
// on black, and its mask (black glyph on white), both 24 bits per pixel.
std::pair<runtime::PicturePtr, runtime::PicturePtr> IconPair(QRgb glyph) {
    QImage icon(16, 16, QImage::Format_RGB888);
    QImage mask(16, 16, QImage::Format_RGB888);
    icon.fill(glyph);
    mask.fill(Qt::black);
    icon.setPixel(0, 0, qRgb(0, 0, 0));
    mask.setPixel(0, 0, qRgb(255, 255, 255));
    return {runtime::MakePicture(icon), runtime::MakePicture(mask)};
}

}  // namespace

// On a 177 x 33 button the icon keeps 5 pixels from its side: the right one starts at 177 - 16 - 5
// = 156. Vertically (33 - 16) / 2 is 8.5 and the icon starts at row 8.
TEST(XPButtonPaint, IconPlaceAndGreyedIcon) {
    const auto [icon, mask] = IconPair(qRgb(0xFF, 0, 0));  // 0x000000FF as 0x00BBGGRR
    struct Case {
        const char* name;
        vb::Long alignment;
        bool enabled;
        int left;  // -1: no icon
    } cases[] = {
        {"left", IconLeft, true, 5},           {"right", IconRight, true, 156},
        {"left, disabled", IconLeft, false, 5}, {"right, disabled", IconRight, false, 156},
        {"alignment 0", 0, true, -1},           {"alignment 3", 3, false, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        runtime::PropertyBag bag{{"Icon", icon}, {"IconMask", mask}, {"IconAlignment", c.alignment},
                                  {"Enabled", c.enabled}};
        auto b = MakeButton(177, 33, bag);
        // An enabled button shows the icon's own red; a disabled one shows the glyph in the single
        // grey DisabledIconColor.
        const std::uint32_t glyph = c.enabled ? 0x000000FFu : static_cast<std::uint32_t>(XPButton::DisabledIconColor);
        if (c.left < 0) {
            EXPECT_EQ(CountPixels(*b, glyph), 0);
            continue;
        }
        // The icon covers x left..left+15, y 8..23.
        EXPECT_EQ(CountPixels(*b, glyph), 255);
        // Together with the count, these pixels along the edges fix the place of the icon: moved
        // by one pixel in either direction, one of them would miss the glyph.
        EXPECT_EQ(Px(*b, c.left + 1, 8), glyph);
        EXPECT_EQ(Px(*b, c.left + 15, 23), glyph);
        EXPECT_EQ(Px(*b, c.left, 9), glyph);
        // Transparent corner: the face when enabled, white (the mask) when greyed.
        EXPECT_EQ(Px(*b, c.left, 8), c.enabled ? FaceAt(*b, 8) : 0x00FFFFFFu);
        // The pixels just left of, right of and below the icon must still be the face of their
        // row.
        EXPECT_EQ(Px(*b, c.left - 1, 9), FaceAt(*b, 9));
        EXPECT_EQ(Px(*b, c.left + 16, 23), FaceAt(*b, 23));
        EXPECT_EQ(Px(*b, c.left + 15, 24), FaceAt(*b, 24));
    }
}

// One picture without the other must draw nothing, in colour or in grey. The second picture is
// written as an explicit null, so the restore meets an entry for both names.
TEST(XPButtonPaint, IconNeedsBothPictures) {
    const auto [icon, mask] = IconPair(qRgb(0xFF, 0, 0));
    for (bool withIcon : {true, false}) {
        runtime::PropertyBag bag;
        bag.WriteProperty("Icon", withIcon ? icon : nullptr);
        bag.WriteProperty("IconMask", withIcon ? nullptr : mask);
        for (bool enabled : {true, false}) {
            bag.WriteProperty("Enabled", enabled, true);
            auto b = MakeButton(177, 33, bag);
            EXPECT_EQ(CountPixels(*b, 0x000000FF), 0);
            EXPECT_EQ(CountPixels(*b, static_cast<std::uint32_t>(XPButton::DisabledIconColor)), 0);
        }
    }
}

TEST(XPButtonPaint, EmptyingTheIconRemovesIt) {
    const auto [icon, mask] = IconPair(qRgb(0xFF, 0, 0));
    auto b = MakeButton(177, 33, runtime::PropertyBag{{"Icon", icon}, {"IconMask", mask}});
    // Proves that the icon was there first; without it the zero count at the end would also hold
    // for an icon that was never drawn.
    ASSERT_EQ(CountPixels(*b, 0x000000FF), 255);
    b->Icon(nullptr);
    EXPECT_EQ(b->imgIcon().PictureHandle(), 0u);
    EXPECT_EQ(CountPixels(*b, 0x000000FF), 0);
}

TEST(XPButtonPaint, CaptionPositions) {
    // The caption's box: x 100 twips from the left edge, or its end 100
    // twips from the right edge, or centred; centred vertically and raised by
    // 20 twips; printed transparently in ForeColor.
    const QString text = QStringLiteral("     E-1 (Thinnest)");
    const auto font = TestFont();
    // 3 lies outside the alignments, and the expected picture then has no caption at all.
    for (vb::Long alignment : {vb::Long{CaptionLeft}, vb::Long{CaptionRight}, vb::Long{CaptionCenter}, vb::Long{3}}) {
        SCOPED_TRACE(alignment);
        runtime::PropertyBag bag{{"CaptionAlignment", alignment}, {"ForeColor", 0x00000080}};
        // The same button without text supplies the background, so the caption is the one thing
        // the test has to draw itself.
        auto plain = MakeButton(177, 33, bag);
        bag.WriteProperty("Caption", text);
        auto b = MakeButton(177, 33, bag);

        QImage want = plain->Surface().Image().copy();
        if (alignment != 3) {
            const QFont qf = runtime::ToQFont(*font);
            // The metrics are taken for the image, so they use its resolution and agree with the
            // painter below.
            const QFontMetricsF fm(qf, &want);
            const double tw = fm.horizontalAdvance(text) * 15, th = fm.height() * 15;
            const double wt = 177 * 15, ht = 33 * 15;
            // The button is 2655 twips wide. A left caption starts at 100 twips, which is 6.67
            // pixels and becomes 7 below. nearbyint rounds halves to the even number in the
            // default rounding mode, so std::round could differ here.
            const double xt = alignment == CaptionLeft    ? 100
                              : alignment == CaptionRight ? std::nearbyint(wt - tw - 100)
                                                          : std::nearbyint(wt / 2 - tw / 2);
            // For a text 14 pixels high, 210 twips, this is 247.5 - (105 + 20) = 122.5, which
            // rounds to 122 and lands on pixel row 8.
            const double yt = std::nearbyint(ht / 2 - (th / 2 + 20));
            QPainter p(&want);
            p.setFont(qf);
            p.setPen(QColor(0x80, 0, 0));
            // drawText takes the baseline, so the ascent is added to the top of the box. Twips
            // become pixels by adding a half and taking the floor.
            p.drawText(QPointF(std::floor(xt / 15 + 0.5), std::floor(yt / 15 + 0.5) + fm.ascent()), text);
        }
        EXPECT_EQ(b->Surface().Image(), want);
        EXPECT_EQ(b->Surface().Scale(), runtime::ScaleMode::Pixels);
    }
}

// The top bit of the colour marks a system colour and the low bits hold its index. The caption
// must use the colour looked up for index 1, not the raw number.
TEST(XPButtonPaint, SystemColourCaptionReadsDark) {
    runtime::PropertyBag bag{{"Caption", "HH"}, {"ForeColor", 0x80000001u}, {"FontType", *TestFont(20, 700)}};
    auto b = MakeButton(W, H, bag);
    EXPECT_GT(CountPixels(*b, runtime::kDesktopColor), 0);
}
