// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/window_fixture.h"

#include "controls/xpbutton/XPButton.h"

#include <QTest>

using testing_support::WindowTest;

namespace {

// Counts the paint events a widget receives.
class PaintCounter : public QObject {
public:
    int paints = 0;
    // Returning false passes the event on, so a watched button still paints while it is counted.
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) ++paints;
        return false;
    }
};

using ButtonIdleTest = WindowTest;

TEST_F(ButtonIdleTest, ButtonsStopRepaintingOnceDrawn) {
    frmMain& w = Start();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    // Paints from the first showing get 100 ms to pass before the filters go in, or they would
    // count against the limit.
    QTest::qWait(100);
    PaintCounter counter;
    for (auto* button : w.cmdNote) button->installEventFilter(&counter);
    w.cmdDefaults->installEventFilter(&counter);
    QTest::qWait(400);
    // The limit covers the sum over every watched button for the whole 400 ms, not one button.
    EXPECT_LE(counter.paints, 7) << "a repaint must not schedule the next one";
    // A change of look still repaints.
    const int before = counter.paints;
    w.cmdNote[0]->Caption(QStringLiteral("Changed"));
    QTest::qWait(50);
    EXPECT_GT(counter.paints, before);
}

}  // namespace
