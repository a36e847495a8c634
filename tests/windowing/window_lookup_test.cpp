// SPDX-License-Identifier: GPL-3.0-or-later
// The window under a point, as the hover checks see it, and the events after
// which they look again: every change of what is where at a still point
// moves the pointer epoch.
#include "windowing/gdi.h"
#include "windowing/pointer_epoch.h"

#include <QApplication>
#include <QGuiApplication>
#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>
#include <functional>
#include <memory>

namespace {

std::unique_ptr<QWidget> ShownWindow(QRect place) {
    auto w = std::make_unique<QWidget>();
    w->setGeometry(place);
    w->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(w.get()));
    return w;
}

QWidget* At(QPoint p) { return windowing::WindowFromPoint({p.x(), p.y()}); }

// Runs `change`, letting its events arrive, and tells whether the epoch moved.
bool MovesTheEpoch(const std::function<void()>& change) {
    const unsigned long long before = windowing::PointerEpoch();
    change();
    QTest::qWait(20);
    return windowing::PointerEpoch() != before;
}

}  // namespace

TEST(WindowLookup, FollowsWindowsAndWidgetsChangingUnderAStillPoint) {
#ifdef _WIN32
    if (QGuiApplication::platformName() == QLatin1String("minimal"))
        GTEST_SKIP() << "Qt's minimal platform places no windows and moves no cursor: this needs a display";
#endif
    windowing::SetCursorPosSource({});
    windowing::SetWindowAtSource({});
    const QPoint point(250, 250);
    auto window = ShownWindow(QRect(200, 200, 100, 100));
    ASSERT_EQ(At(point), window.get());
    EXPECT_EQ(At(point), window.get());  // asked again, nothing changed

    // A child shown under the point, then deleted.
    auto* child = new QWidget(window.get());
    child->setGeometry(25, 25, 50, 50);
    EXPECT_TRUE(MovesTheEpoch([&] { child->show(); }));
    EXPECT_EQ(At(point), child);
    EXPECT_TRUE(MovesTheEpoch([&] { child->move(0, 0); }));
    EXPECT_EQ(At(point), window.get());
    EXPECT_TRUE(MovesTheEpoch([&] { child->move(40, 40); }));
    EXPECT_EQ(At(point), child);
    EXPECT_TRUE(MovesTheEpoch([&] { delete child; }));
    EXPECT_EQ(At(point), window.get());

    // The window moved away and back, hidden and shown again (a window
    // manager may take a moment to carry out a move).
    const auto becomes = [&](QWidget* expected) { return QTest::qWaitFor([&] { return At(point) == expected; }, 2000); };
    EXPECT_TRUE(MovesTheEpoch([&] { window->move(500, 500); }));
    EXPECT_TRUE(becomes(nullptr));
    EXPECT_TRUE(MovesTheEpoch([&] { window->move(200, 200); }));
    EXPECT_TRUE(becomes(window.get()));
    EXPECT_TRUE(MovesTheEpoch([&] { window->hide(); }));
    EXPECT_TRUE(becomes(nullptr));
    EXPECT_TRUE(MovesTheEpoch([&] { window->show(); }));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    EXPECT_TRUE(becomes(window.get()));

    // Another window comes to the point, and the first one goes.
    auto other = ShownWindow(QRect(600, 600, 80, 80));
    EXPECT_TRUE(MovesTheEpoch([&] { other->move(220, 220); }));
    QTest::qWait(50);
    EXPECT_TRUE(MovesTheEpoch([&] { window.reset(); }));
    EXPECT_TRUE(becomes(other.get()));
    EXPECT_TRUE(MovesTheEpoch([&] { other.reset(); }));
    EXPECT_TRUE(becomes(nullptr));
}
