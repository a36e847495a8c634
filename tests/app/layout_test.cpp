// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/window_fixture.h"

#include "controls/xpbutton/XPButton.h"
#include "runtime/screen.h"

#include <QLabel>
#include <QPainter>
#include <QTest>

using testing_support::WindowTest;

namespace {

using LayoutTest = WindowTest;

// Twips as stored, pixels as shown.
int Px(int twips) { return static_cast<int>(std::lround(twips / runtime::TwipsPerPixel())); }
// Rounds each of the four numbers separately, so the right edge follows from a rounded left plus a
// rounded width. At 15 twips per pixel, PxRect(5400, 120, 1455, 375) is 360, 8, 97, 25.
QRect PxRect(int left, int top, int width, int height) { return QRect(Px(left), Px(top), Px(width), Px(height)); }

TEST_F(LayoutTest, EveryControlHasItsKindPlaceAndText) {
    frmMain& w = Start();
    // Checked first and fatally, because the window size below and the neck picture's columns are
    // given in plain pixels that hold only at this scale.
    ASSERT_EQ(runtime::TwipsPerPixel(), 15.0) << "the test screen runs at 96 dpi";
    EXPECT_EQ(w.windowTitle(), "Strumlight");
    EXPECT_EQ(w.size(), QSize(467, 450));

    // Places are in twips and go through PxRect, so they are compared as pixels relative to the
    // parent widget.
    const struct { QWidget* widget; const char* kind; QRect place; } controls[] = {
        {w.cmdDefaults, "XPButton", PxRect(5400, 120, 1455, 375)},
        {w.cmdHelp, "XPButton", PxRect(5400, 720, 1455, 375)},
        {w.txtDur, "QLineEdit", PxRect(1920, 840, 255, 285)},
        {w.cmbTune, "QComboBox", PxRect(1920, 480, 2775, 315)},
        {w.cmbInst, "QComboBox", PxRect(1920, 120, 2775, 315)},
        {w.picNeck, "QLabel", PxRect(4680, 1680, 2175, 3375)},
        {w.Image1, "QLabel", PxRect(4800, 5280, 1695, 1215)},
        {w.Label2, "QLabel", PxRect(360, 5280, 3855, 1215)},
        {w.imgDisplay[0], "QLabel", PxRect(120, 120, 240, 240)},
        {w.imgDisplay[1], "QLabel", PxRect(120, 480, 240, 240)},
        {w.imgDisplay[2], "QLabel", PxRect(120, 840, 240, 240)},
    };
    for (const auto& c : controls) {
        // A null widget ends the test here, before the next lines dereference it.
        ASSERT_NE(c.widget, nullptr);
        SCOPED_TRACE(c.widget->objectName().toStdString());
        // inherits() compares class names along the whole base chain, so a subclass of the named
        // kind passes too.
        EXPECT_TRUE(c.widget->inherits(c.kind));
        EXPECT_EQ(c.widget->geometry(), c.place);
    }
    // The bars share one left edge, so the width alone decides on which string of the neck each
    // one ends. The first ends at 3000 + 3735 = 6735 twips, the last at 3000 + 2415 = 5415.
    const int barWidths[6] = {3735, 3495, 3255, 3015, 2655, 2415};
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        // Rows are 600 twips apart, which is 40 pixels. A bar starts 240 twips (16 pixels) below
        // the top of its 33-pixel button, which puts it at the button's middle.
        EXPECT_EQ(w.cmdNote[i]->geometry(), PxRect(120, 1560 + 600 * i, 2655, 495));
        EXPECT_EQ(w.picString[i]->geometry(), PxRect(3000, 1800 + 600 * i, barWidths[i], 30));
        EXPECT_EQ(w.cmdNote[i]->CaptionAlignment(), CaptionLeft);
        EXPECT_FALSE(w.cmdNote[i]->Icon()->Image().isNull());
    }
    EXPECT_EQ(w.cmdNote[2]->Caption(), "     G-3 (Third String)");
    EXPECT_EQ(w.cmdDefaults->Caption(), "Load Defaults");
    EXPECT_EQ(w.cmdDefaults->CaptionAlignment(), CaptionCenter);
    // The top bit is set, so a signed 32-bit value would compare as negative; the cast makes both
    // sides unsigned.
    EXPECT_EQ(static_cast<std::uint32_t>(w.cmdDefaults->ForeColor()), 0x80000001u);
    EXPECT_EQ(w.cmdDefaults->FontType()->Name, "Verdana");
    EXPECT_EQ(w.cmdNote[0]->ColorStyle(), ColorStyleBlue);
    EXPECT_EQ(w.cmdNote[0]->RoundedValue(), 5);
    EXPECT_EQ(w.txtDur->maxLength(), 1);
    // The alignment is a set of flags; the mask leaves the vertical part out of the comparison.
    EXPECT_EQ(w.txtDur->alignment() & Qt::AlignHCenter, Qt::AlignHCenter);
    EXPECT_EQ(w.lblDisplay[0]->text(), "Instrument:");
    EXPECT_EQ(w.lblDisplay[1]->text(), "Desired tuning:");
    EXPECT_EQ(w.lblDisplay[2]->text(), "Note duration:          seconds.");
    // Only this passage is required, with exactly 29 spaces after "What?"; the rest of the label's
    // text is left open.
    EXPECT_TRUE(w.Label2->text().contains(
        QString("What?") + QString(29, ' ') + "No visitors to your website, blog or Facebook page?"));
    EXPECT_TRUE(w.Label2->font().bold());
}

TEST_F(LayoutTest, TheWindowIsFixedSizeMinimisableAndNotMaximisable) {
    frmMain& w = Start();
    // Equal minimum and maximum sizes are what keep the user from resizing the window.
    EXPECT_EQ(w.minimumSize(), w.maximumSize());
    EXPECT_TRUE(w.windowFlags() & Qt::WindowMinimizeButtonHint);
    EXPECT_FALSE(w.windowFlags() & Qt::WindowMaximizeButtonHint);
    EXPECT_FALSE(w.windowIcon().isNull());
}

TEST_F(LayoutTest, FocusFollowsTheTabIndicesAndSkipsTheHiddenButton) {
    frmMain& w = Start();
    // Qt reports a focus widget only while a window of the program is active, so the test must
    // wait for activation before it looks.
    w.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
    EXPECT_EQ(QApplication::focusWidget(), w.cmbInst) << "the window opens with the instrument list focused";
    // The list starts after cmbInst, which already has the focus, and ends with it. Closing the
    // circle also catches an extra stop after cmdDefaults.
    std::vector<QWidget*> expected{w.cmbTune};
    for (auto* b : w.cmdNote) expected.push_back(b);
    expected.push_back(w.txtDur);
    expected.push_back(w.cmdDefaults);
    expected.push_back(w.cmbInst);
    for (QWidget* next : expected) {
        // The key goes to whichever widget has the focus now, so after one wrong step the later
        // comparisons are likely to fail as well.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), next) << next->objectName().toStdString();
    }
    EXPECT_FALSE(w.cmdHelp->isVisible());
}

TEST_F(LayoutTest, RedBarsLieOverTheNeckAndEndOnTheirStrings) {
    frmMain& w = Start();
    const QImage neck = w.picNeck->pixmap().toImage();
    // The columns read below must exist in the picture. The label is only 145 by 225 pixels, and
    // the test takes a label column as the same picture column, without scaling.
    ASSERT_EQ(neck.size(), QSize(180, 240));
    // A string is a bright column down the dark fretboard.
    auto brightness = [&](int x) {
        // Averages the grey value over rows 20 to 199, leaving out both ends of the picture. The
        // divisor 180 is that number of rows and must change with the loop's bounds; the result
        // runs from 0 to 255.
        int sum = 0;
        for (int y = 20; y < 200; ++y) sum += qGray(neck.pixel(x, y));
        return sum / 180;
    };
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        const QRect bar = w.picString[i]->geometry();
        // QRect::right() is the last column inside the bar. For the first bar that is 200 + 249 -
        // 1 = 448, and with the neck at 312 it gives column 136; the sixth bar gives 48.
        const int endOnNeck = bar.right() - w.picNeck->x();
        // Taking the brightest of three columns lets the bar end one pixel beside the string.
        EXPECT_GT(std::max({brightness(endOnNeck - 1), brightness(endOnNeck), brightness(endOnNeck + 1)}), 150)
            << "bar ends at neck column " << endOnNeck;
        // childAt() returns the topmost child at the point, so this fails if the neck is stacked
        // above the bar.
        EXPECT_EQ(w.childAt(bar.right(), bar.center().y()), w.picString[i]) << "drawn over the neck";
        // The + 1 turns the button's last column into the first free one. The gap is 3000 - (120 +
        // 2655) = 225 twips, or 15 pixels.
        EXPECT_EQ(bar.left() - (w.cmdNote[i]->geometry().right() + 1), Px(225));
        EXPECT_NEAR(bar.center().y(), w.cmdNote[i]->geometry().center().y(), 1);
    }
}

// The banner shows its whole picture stretched smoothly over the control,
// over the window's own colour where the picture is see-through.
TEST_F(LayoutTest, TheBannerPictureIsStretchedOverItsControl) {
    frmMain& w = Start();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    const QSize size = w.Image1->size();
    QImage expected(size, QImage::Format_ARGB32_Premultiplied);
    // The background goes in first, because drawImage() blends the see-through parts of the
    // picture with what is already there.
    expected.fill(w.palette().color(QPalette::Window));
    {
        QPainter painter(&expected);
        painter.drawImage(0, 0, QImage(":/pictures/banner.png")
                                    .convertToFormat(QImage::Format_ARGB32_Premultiplied)
                                    .scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    }
    // Both images need the same pixel format and size for the exact comparison below.
    const QImage shown = w.Image1->grab().toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    ASSERT_EQ(shown.size(), size);
    EXPECT_EQ(shown, expected);
}

TEST_F(LayoutTest, TextsFitTheirBoxes) {
    frmMain& w = Start();
    for (QLabel* label : w.lblDisplay) {
        SCOPED_TRACE(label->text().toStdString());
        // The size hint is what the label needs for its current text and font, so a wider font on
        // the machine can make this fail.
        EXPECT_LE(label->sizeHint().height(), label->height());
        EXPECT_LE(label->sizeHint().width(), label->width());
    }
    EXPECT_LE(w.lblDisplay[0]->geometry().right(), w.cmbInst->x()) << "labels end before the lists";
    EXPECT_LE(w.lblDisplay[1]->geometry().right(), w.cmbTune->x());
    // The duration box covers the gap between "Note duration:" and "seconds.".
    const QFontMetrics fm(w.lblDisplay[2]->font());
    // The text is taken to start at the label's left edge; an indent or another alignment would
    // shift both limits below.
    const int textStart = w.lblDisplay[2]->x();
    EXPECT_GE(w.txtDur->x(), textStart + fm.horizontalAdvance("Note duration:"));
    EXPECT_LE(w.txtDur->geometry().right(), textStart + fm.horizontalAdvance("Note duration:          "));
    // The banner text fits its label, inside the rounded frame.
    EXPECT_LE(w.Label2->heightForWidth(w.Label2->width()), w.Label2->height());
}

}  // namespace
