// SPDX-License-Identifier: GPL-3.0-or-later
// The XP-style button on high-density screens. Qt takes its scale factor at
// start-up, so each XPButtonDensityAtScale test runs itself again in a
// process of its own per factor: this test program, with QT_SCALE_FACTOR
// set and only that test. The surface and region calls are also checked
// here directly at a few device ratios.
#include "support/xpbutton_support.h"

#include "runtime/system_colors.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QPixmap>
#include <QProcess>
#include <cmath>
#include <gtest/gtest.h>
#include <set>
#include <string>
#include <vector>

using namespace xptest;

namespace {

constexpr char kChildVariable[] = "STRUMLIGHT_DENSITY_CHILD";

// A string button of the main window: 2655 x 495 twips, caption left, icon.
constexpr int kW = 177;
constexpr int kH = 33;

runtime::PropertyBag StringButtonBag(vb::Long style = ColorStyleBlue) {
    return runtime::PropertyBag{{"Caption", QStringLiteral("     E-1 (Thinnest String)")},
                                 {"CaptionAlignment", CaptionLeft},
                                 {"ForeColor", 0},
                                 {"ColorStyle", style}};
}

bool InChild() { return !qEnvironmentVariableIsEmpty(kChildVariable); }

QImage Grab(XPButton& b) {
    return b.grab().toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

// The pixel that device pixel d shows when a 1x image is enlarged by `ratio`
// without smoothing, as Qt does: so a 1x face shows one colour throughout
// each such block.
int SourcePixel(int d, double ratio) { return static_cast<int>(std::floor((d + 0.5) / ratio)); }

// In an ordinary run, runs the current test again in one process per scale
// factor and returns false; in such a process returns true: the test then
// makes its checks at that factor.
bool AtEachScaleFactor() {
    if (InChild())
        return true;
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    const QString filter = QStringLiteral("--gtest_filter=%1.%2").arg(test->test_suite_name(), test->name());
    for (const char* factor : {"1.25", "1.5", "2"}) {
        SCOPED_TRACE(factor);
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
#ifdef _WIN32
        // Qt for Windows here carries no offscreen platform: the child draws
        // on the one this process draws on, with the options it was given.
        const QString given = qEnvironmentVariable("QT_QPA_PLATFORM");
        const QString mine = QGuiApplication::platformName();
        env.insert("QT_QPA_PLATFORM", given.section(u':', 0, 0) == mine ? given : mine);
#else
        env.insert("QT_QPA_PLATFORM", "offscreen");
#endif
        env.insert("QT_SCALE_FACTOR", factor);
        env.insert(kChildVariable, "1");
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start(QCoreApplication::applicationFilePath(), {filter});
        EXPECT_TRUE(child.waitForFinished(120000));
        const QString output = QString::fromLocal8Bit(child.readAll());
        EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
        EXPECT_TRUE(output.contains("[  PASSED  ] 1 test.")) << output.toStdString();
    }
    return false;
}

}  // namespace

// ------------------------------------------------------------ in this process

TEST(XPButtonDensity, SurfacePixelsAreBlocksOfDevicePixels) {
    for (double ratio : {1.0, 1.25, 1.5, 2.0}) {
        SCOPED_TRACE(ratio);
        runtime::DrawingSurface s;
        s.Resize(10, 7, ratio);
        EXPECT_EQ(s.PixelWidth(), 10);
        EXPECT_EQ(s.PixelHeight(), 7);
        EXPECT_EQ(s.DeviceWidth(), static_cast<int>(std::lround(10 * ratio + 0.01)));
        EXPECT_EQ(s.DeviceHeight(), static_cast<int>(std::floor(7 * ratio + 0.5)));
        // The blocks of the pixels tile the device pixels, in order.
        for (int d = 0; d < s.DeviceWidth(); ++d) {
            const int v = s.FromDevice(d);
            EXPECT_LE(s.ToDevice(v), d);
            EXPECT_LT(d, s.ToDevice(v + 1));
        }
        s.SetPixelAt(3, 2, 0x00123456);
        for (int y = 0; y < s.DeviceHeight(); ++y)
            for (int x = 0; x < s.DeviceWidth(); ++x)
                EXPECT_EQ(s.DevicePixelAt(x, y) == 0x00123456,
                          s.FromDevice(x) == 3 && s.FromDevice(y) == 2)
                    << x << "," << y;
        EXPECT_EQ(s.PixelAt(3, 2), 0x00123456u);
    }
}

TEST(XPButtonDensity, DeviceRegionEqualsThePixelRegionAtRatioOne) {
    runtime::DrawingSurface s(40, 20);
    for (int rounded : {0, 5, 9, 40})
        EXPECT_EQ(windowing::DeviceRoundRectRgn(s, 0, 0, 40, 20, rounded, rounded),
                  windowing::CreateRoundRectRgn(0, 0, 40, 20, rounded, rounded))
            << rounded;
}

TEST(XPButtonDensity, OutlineRunsAlongTheRegionsEdgeAtEveryRatio) {
    // Every device pixel of the region with a neighbour outside it carries
    // the outline, every outline pixel lies in the region, and the straight
    // edges are one pixel wide.
    for (double ratio : {1.25, 1.5, 2.0, 3.0}) {
        for (int rounded : {0, 5, 12}) {
            SCOPED_TRACE(::testing::Message() << "ratio " << ratio << " rounded " << rounded);
            runtime::DrawingSurface s;
            s.SetBackColor(0x00FFFFFF);
            s.Resize(60, 24, ratio);
            s.SetForeColor(0x00000080);
            windowing::RoundRect(&s, 0, 0, 59, 23, rounded, rounded);
            const QRegion region = windowing::DeviceRoundRectRgn(s, 0, 0, 60, 24, rounded, rounded);
            for (int y = 0; y < s.DeviceHeight(); ++y) {
                for (int x = 0; x < s.DeviceWidth(); ++x) {
                    const bool in = region.contains(QPoint(x, y));
                    const bool edge = in && (!region.contains(QPoint(x - 1, y)) || !region.contains(QPoint(x + 1, y)) ||
                                             !region.contains(QPoint(x, y - 1)) || !region.contains(QPoint(x, y + 1)));
                    const bool outline = s.DevicePixelAt(x, y) == 0x00000080;
                    if (edge) {
                        EXPECT_TRUE(outline) << x << "," << y;
                    }
                    if (outline) {
                        EXPECT_TRUE(in) << x << "," << y;
                    }
                }
            }
            const int midY = s.DeviceHeight() / 2;
            for (int x = 0; x < s.DeviceWidth(); ++x)
                EXPECT_EQ(s.DevicePixelAt(x, midY) == 0x00000080, s.FromDevice(x) == 0 || s.FromDevice(x) == 58)
                    << x;
            // The mask in whole pixels lets the whole region through.
            const QRegion mask = windowing::PixelsCovering(s, region);
            for (const QRect& r : region)
                for (int y = r.top(); y <= r.bottom(); ++y)
                    for (int x = r.left(); x <= r.right(); ++x)
                        EXPECT_TRUE(mask.contains(QPoint(s.FromDevice(x), s.FromDevice(y))));
            EXPECT_FALSE(mask.contains(QPoint(59, 0)));
            EXPECT_FALSE(mask.contains(QPoint(0, 23)));
        }
    }
}

// ------------------------------------------------- in a process at one factor

TEST(XPButtonDensityAtScale, GeometryStaysInPixels) {
    if (!AtEachScaleFactor())
        return;
    auto b = MakeButton(kW, kH, StringButtonBag());
    const double ratio = b->devicePixelRatioF();
    ASSERT_GT(ratio, 1.0) << "QT_SCALE_FACTOR is not in effect";
    EXPECT_EQ(b->size(), QSize(kW, kH));
    EXPECT_EQ(b->Surface().PixelWidth(), kW);
    EXPECT_EQ(b->Surface().PixelHeight(), kH);
    EXPECT_DOUBLE_EQ(b->Surface().DeviceRatio(), ratio);
    EXPECT_EQ(b->mask().boundingRect(), QRect(0, 0, kW - 1, kH - 1));
    const QImage shown = Grab(*b);

    EXPECT_EQ(shown.width(), static_cast<int>(std::floor(kW * ratio + 0.5)));
}

TEST(XPButtonDensityAtScale, CaptionIsDrawnAtDeviceResolution) {
    if (!AtEachScaleFactor())
        return;
    auto b = MakeButton(kW, kH, StringButtonBag());
    const double ratio = b->devicePixelRatioF();
    const QImage shown = Grab(*b);
    // The caption runs from about x 27 to 160 and y 9 to 24. Shown from a 1x
    // image, every block of device pixels that one pixel becomes is one
    // colour; drawn at the device's resolution, the glyphs' edges fall
    // inside such blocks.
    int mixed = 0;
    int dark = 0;
    for (int y = 9; y < 24; ++y) {
        for (int x = 27; x < 160; ++x) {
            std::set<QRgb> colours;
            for (int dy = 0; dy < shown.height(); ++dy) {
                if (SourcePixel(dy, ratio) != y)
                    continue;
                for (int dx = 0; dx < shown.width(); ++dx) {
                    if (SourcePixel(dx, ratio) != x)
                        continue;
                    colours.insert(shown.pixel(dx, dy));
                    dark += qGray(shown.pixel(dx, dy)) < 64;
                }
            }
            mixed += colours.size() > 1;
        }
    }
    EXPECT_GT(dark, 100) << "no caption drawn";
    EXPECT_GT(mixed, 100) << "the caption is an enlarged 1x image";
}

TEST(XPButtonDensityAtScale, GradientStepsOnDeviceRows) {
    if (!AtEachScaleFactor())
        return;
    // Silver shades from white to 0x00D7C5C6: green falls by 58 levels, more
    // than the button has rows, so a face drawn per device row shows more
    // shades down its middle than it has pixels.
    auto b = MakeButton(60, 30, runtime::PropertyBag{{"ColorStyle", ColorStyleSilver}, {"FocusDottedRect", false}});
    const QImage shown = Grab(*b);
    const int x = shown.width() / 2;
    const runtime::DrawingSurface& surface = b->Surface();
    std::set<QRgb> shades;
    int rising = 0;
    for (int y = surface.ToDevice(3); y < surface.ToDevice(30 - 4); ++y) {
        shades.insert(shown.pixel(x, y));
        rising += qGreen(shown.pixel(x, y)) > qGreen(shown.pixel(x, y - 1));
    }
    EXPECT_EQ(rising, 0);
    EXPECT_GT(static_cast<int>(shades.size()), 30 - 7);
}

TEST(XPButtonDensityAtScale, RegionHitAreaAndOutlineMatchWhatIsShown) {
    if (!AtEachScaleFactor())
        return;
    // On a window as on the main window, which shows through wherever the
    // button draws nothing.
    QWidget window;
    window.resize(kW + 20, kH + 20);
    QPalette palette = window.palette();
    palette.setColor(QPalette::Window, Qt::magenta);
    window.setPalette(palette);
    window.setAutoFillBackground(true);
    auto b = MakeButton(kW, kH, StringButtonBag(), &window);
    b->move(10, 10);
    const double ratio = b->devicePixelRatioF();
    const QImage shown = window.grab(b->geometry()).toImage().convertToFormat(QImage::Format_RGB32);
    const QRegion mask = b->mask();
    const QRgb beneath = QColor(Qt::magenta).rgb();
    const auto opaque = [&](int x, int y) {
        return x >= 0 && y >= 0 && x < shown.width() && y < shown.height() && shown.pixel(x, y) != beneath;
    };
    int clicks = 0;
    QObject::connect(b.get(), &XPButton::Click, [&] { ++clicks; });
    const auto click = [&](QPointF p) {
        const int before = clicks;
        for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
            QMouseEvent e(type, p, b->mapToGlobal(p), Qt::LeftButton,
                          type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
            QApplication::sendEvent(b.get(), &e);
        }
        return clicks > before;
    };

    int partial = 0;
    int checkedClicks = 0;
    std::vector<std::string> wrong;
    for (int y = 0; y < kH; ++y) {
        for (int x = 0; x < kW; ++x) {
            // The device pixels of pixel (x, y) as the mask clips them.
            int in = 0, out = 0;
            QPoint inside, outside;
            const runtime::DrawingSurface& s = b->Surface();
            for (int dy = s.ToDevice(y); dy < s.ToDevice(y + 1); ++dy)
                for (int dx = s.ToDevice(x); dx < s.ToDevice(x + 1); ++dx)
                    (opaque(dx, dy) ? (++in, inside) : (++out, outside)) = QPoint(dx, dy);
            if (!mask.contains(QPoint(x, y))) {
                if (in > 0)
                    wrong.push_back("shown outside the mask at " + std::to_string(x) + "," + std::to_string(y));
                continue;
            }
            if (in == 0)
                wrong.push_back("a pixel of the mask shows nothing at " + std::to_string(x) + "," + std::to_string(y));
            if (in > 0 && out > 0) {
                ++partial;
                // A click counts where the face is shown and not beside it,
                // within one pixel.
                if (checkedClicks < 8) {
                    ++checkedClicks;
                    EXPECT_TRUE(click(QPointF((inside.x() + 0.5) / ratio, (inside.y() + 0.5) / ratio)))
                        << "on the face at device " << inside.x() << "," << inside.y();
                    EXPECT_FALSE(click(QPointF((outside.x() + 0.5) / ratio, (outside.y() + 0.5) / ratio)))
                        << "beside the face at device " << outside.x() << "," << outside.y();
                }
            }
        }
    }
    // At 1.25 the corners of this button happen to fall on whole pixels.
    if (ratio >= 1.5) {
        EXPECT_GT(partial, 0) << "the corners are cut in whole pixels";
    }

    // The edge of what is shown is the outline, at the device's resolution.
    const QRgb outline = QColor::fromRgb(runtime::RgbFromBgr(0x00743C00)).rgb();
    for (int y = 0; y < shown.height(); ++y)
        for (int x = 0; x < shown.width(); ++x)
            if (opaque(x, y) && (!opaque(x - 1, y) || !opaque(x + 1, y) || !opaque(x, y - 1) || !opaque(x, y + 1)) &&
                shown.pixel(x, y) != outline)
                wrong.push_back("no outline at device " + std::to_string(x) + "," + std::to_string(y));
    EXPECT_TRUE(wrong.empty()) << wrong.size() << " faults, the first: " << wrong.front();
}
