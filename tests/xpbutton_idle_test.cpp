/*
 * Shows a button in a window, lets it settle, then counts its paint events through an event
 * filter, first while nothing changes and then after a new caption.
 */
#include "controls/xpbutton/XPButton.h"
#include "platform/property_bag.h"

#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>

namespace {

// Counts the paint events a widget receives.
class PaintCounter : public QObject {
public:
    int paints = 0;
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) ++paints;
        // Returning false lets the event through, so the button still paints itself while being
        // counted.
        return false;
    }
};

TEST(XPButtonIdle, AShownButtonStopsRepaintingOnceDrawn) {
    QWidget window;
    window.resize(200, 80);
    auto* button = new XPButton(&window);
    button->setGeometry(10, 10, 177, 33);
    button->ReadProperties(platform::PropertyBag{{"caption", "Idle"}});
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // Paints caused by showing the window get this time to finish before counting starts.
    QTest::qWait(100);
    PaintCounter counter;
    button->installEventFilter(&counter);
    QTest::qWait(400);
    EXPECT_LE(counter.paints, 1) << "a repaint must not schedule the next one";
    // A change of look still repaints.
    button->Caption(QStringLiteral("Changed"));
    QTest::qWait(50);
    EXPECT_GE(counter.paints, 1);
}

}  // namespace
