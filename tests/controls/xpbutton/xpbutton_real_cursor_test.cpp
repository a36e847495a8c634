// SPDX-License-Identifier: GPL-3.0-or-later
// The hover checks of a button with the display server's answers.
#include "controls/xpbutton/XPButton.h"
#include "runtime/font.h"
#include "windowing/gdi.h"
#include "runtime/property_bag.h"
#include "windowing/pointer_epoch.h"

#include <QApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>

// With the display server's answers, a resting cursor costs the hover checks
// nothing, and a cursor moved onto a button and off again is still seen.
TEST(WindowLookup, AButtonSeesTheRealCursorComeAndGo) {
#ifdef _WIN32
    if (QGuiApplication::platformName() == QLatin1String("minimal"))
        GTEST_SKIP() << "Qt's minimal platform places no windows and moves no cursor: this needs a display";
#endif
    windowing::SetCursorPosSource({});
    windowing::SetWindowAtSource({});
    QWidget window;
    window.setGeometry(300, 300, 200, 100);
    auto* button = new XPButton(&window);
    button->SetAmbient({runtime::MakeFont(QStringLiteral("DejaVu Sans"), 8.25, 400), "cmdTest", true});
    button->setGeometry(20, 20, 120, 30);
    button->ReadProperties({});
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    const QPoint far(50, 50), over = button->mapToGlobal(QPoint(60, 15));

    QCursor::setPos(far);
    QTest::qWait(120);
    ASSERT_EQ(button->IsHovering(), vb::False);
    const unsigned long long resting = windowing::PointerEpoch();
    QTest::qWait(200);  // four checks with the cursor at rest
    EXPECT_EQ(windowing::PointerEpoch(), resting);

    QCursor::setPos(over);
    EXPECT_TRUE(QTest::qWaitFor([&] { return button->IsHovering() != vb::False; }, 1000));
    QCursor::setPos(far);
    EXPECT_TRUE(QTest::qWaitFor([&] { return button->IsHovering() == vb::False; }, 1000));
}
