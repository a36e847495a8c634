// The window under a point, as the hover checks see it: the remembered answer
// follows every change of what is where, at the same point.
#include "platform/gdi.h"

#include <QApplication>
#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>
#include <memory>

namespace {

std::unique_ptr<QWidget> ShownWindow(QRect place) {
    auto w = std::make_unique<QWidget>();
    w->setGeometry(place);
    w->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(w.get()));
    return w;
}

QWidget* At(QPoint p) { return platform::WindowFromPoint({p.x(), p.y()}); }

}  // namespace

TEST(WindowLookup, FollowsWindowsAndWidgetsChangingUnderAStillPoint) {
    platform::SetCursorPosSource({});
    platform::SetWindowAtSource({});
    const QPoint point(250, 250);
    auto window = ShownWindow(QRect(200, 200, 100, 100));
    ASSERT_EQ(At(point), window.get());
    EXPECT_EQ(At(point), window.get());  // asked again, nothing changed

    // A child shown under the point, then deleted.
    auto* child = new QWidget(window.get());
    child->setGeometry(25, 25, 50, 50);
    child->show();
    EXPECT_EQ(At(point), child);
    child->move(0, 0);
    EXPECT_EQ(At(point), window.get());
    child->move(40, 40);
    EXPECT_EQ(At(point), child);
    delete child;
    EXPECT_EQ(At(point), window.get());

    // The window moved away and back, hidden and shown again.
    window->move(500, 500);
    QTest::qWait(20);
    EXPECT_EQ(At(point), nullptr);
    window->move(200, 200);
    QTest::qWait(20);
    EXPECT_EQ(At(point), window.get());
    window->hide();
    EXPECT_EQ(At(point), nullptr);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    EXPECT_EQ(At(point), window.get());

    // Another window comes to the point, and the first one goes.
    auto other = ShownWindow(QRect(600, 600, 80, 80));
    other->move(220, 220);
    QTest::qWait(20);
    window.reset();
    EXPECT_EQ(At(point), other.get());
    other.reset();
    EXPECT_EQ(At(point), nullptr);
}
