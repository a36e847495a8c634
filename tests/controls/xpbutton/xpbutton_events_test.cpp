// SPDX-License-Identifier: GPL-3.0-or-later
// XPButton input: what mouse, keyboard, focus, paint and the hover check
// raise in the container and how they change the state flags.
#include "support/xpbutton_support.h"

#include <QWidget>
#include <functional>
#include <gtest/gtest.h>

using namespace xptest;

namespace {

// Records every event the button raises, in order; optional handlers may
// change the by-reference arguments, as a container's handlers can.
struct Recorder {
    // One entry per event, its name followed by its arguments, so a whole run compares against a
    // plain list. Each entry is written before the matching handler below runs, so it shows the
    // arguments as the button passed them and not as a handler changed them.
    QStringList log;
    // Empty unless a test sets them, hence the check before each call. They are looked up when the
    // event arrives, so a test may set them after construction but must do so before it sends
    // input.
    std::function<void(vb::Integer& keyCode)> onKeyDown, onKeyUp;
    std::function<void(vb::Integer& keyAscii)> onKeyPress;
    std::function<void(vb::Integer& button)> onMouseDown, onMouseUp;

    // The slots capture this recorder by pointer and are connected without a context object, so
    // the connections last as long as the button does. A recorder must stay where it was built and
    // be alive whenever the button raises something.
    explicit Recorder(XPButton& b) {
        // A local of the constructor, so the slots below capture it by value; a reference would
        // dangle once the constructor returns. The float positions are formatted in their shortest
        // form, so 5.0 is logged as "5" and the expected strings need no decimals.
        auto mouse = [this](const char* name, vb::Integer button, vb::Integer shift, float x, float y) {
            log << QStringLiteral("%1 %2 %3 %4 %5").arg(name).arg(button).arg(shift).arg(x).arg(y);
        };
        QObject::connect(&b, &XPButton::Click, [this] { log << "Click"; });
        QObject::connect(&b, &XPButton::DoubleClick, [this] { log << "DoubleClick"; });
        // The slot takes references because the handler has to write into the button's own
        // arguments. The KeyPress, KeyUp, MouseDown and MouseUp slots pass their first argument on
        // in the same way.
        QObject::connect(&b, &XPButton::KeyDown, [this](vb::Integer& k, vb::Integer& s) {
            log << QStringLiteral("KeyDown %1 %2").arg(k).arg(s);
            if (onKeyDown)
                onKeyDown(k);
        });
        QObject::connect(&b, &XPButton::KeyPress, [this](vb::Integer& a) {
            log << QStringLiteral("KeyPress %1").arg(a);
            if (onKeyPress)
                onKeyPress(a);
        });
        QObject::connect(&b, &XPButton::KeyUp, [this](vb::Integer& k, vb::Integer& s) {
            log << QStringLiteral("KeyUp %1 %2").arg(k).arg(s);
            if (onKeyUp)
                onKeyUp(k);
        });
        QObject::connect(&b, &XPButton::MouseDown, [this, mouse](vb::Integer& bt, vb::Integer& s, float& x, float& y) {
            mouse("MouseDown", bt, s, x, y);
            if (onMouseDown)
                onMouseDown(bt);
        });
        QObject::connect(&b, &XPButton::MouseMove, [mouse](vb::Integer& bt, vb::Integer& s, float& x, float& y) {
            mouse("MouseMove", bt, s, x, y);
        });
        QObject::connect(&b, &XPButton::MouseUp, [this, mouse](vb::Integer& bt, vb::Integer& s, float& x, float& y) {
            mouse("MouseUp", bt, s, x, y);
            if (onMouseUp)
                onMouseUp(bt);
        });
        QObject::connect(&b, &XPButton::MouseEnters,
                         [this](vb::Long x, vb::Long y) { log << QStringLiteral("MouseEnters %1 %2").arg(x).arg(y); });
        QObject::connect(&b, &XPButton::MouseLeaves,
                         [this](vb::Long x, vb::Long y) { log << QStringLiteral("MouseLeaves %1 %2").arg(x).arg(y); });
    }
};

using Input = std::function<void(XPButton&)>;

// Inside the 100 x 30 button that the tests build, and the source of the "5 5" in the expected
// mouse entries.
const QPoint kAt(5, 5);
// Sends the press alone, so the button stays held until a test calls Release.
void Press(XPButton& b, Qt::MouseButton bt = Qt::LeftButton, Qt::KeyboardModifiers m = {}) {
    SendMouse(b, QEvent::MouseButtonPress, bt, kAt, m);
}
void Release(XPButton& b, Qt::MouseButton bt = Qt::LeftButton, Qt::KeyboardModifiers m = {}) {
    SendMouse(b, QEvent::MouseButtonRelease, bt, kAt, m);
}
void KeyDownUp(XPButton& b, int key, const QString& text, Qt::KeyboardModifiers m = {}) {
    SendKey(b, QEvent::KeyPress, key, text, m);
    SendKey(b, QEvent::KeyRelease, key, text, m);
}

// One row of input with its expected outcome. The test for enabled buttons checks all the fields;
// the one for disabled buttons reuses only the name and the input, and expects silence.
struct Scenario {
    const char* name;
    Input input;
    QStringList events;
    vb::Boolean pressed;  // IsPressed afterwards
    vb::Boolean focus;    // HasFocus afterwards
};

// In the entries the left button is 1, the right 2 and the middle 4. Only the left one sets the
// pressed flag or clicks. Enter clicks as part of its KeyPress, before KeyUp, and is not left
// pressed; Space sets the pressed flag while it is down and raises no Click at all.
const Scenario kScenarios[] = {
    {"left click", [](XPButton& b) { Press(b); Release(b); },
     {"MouseDown 1 0 5 5", "MouseUp 1 0 5 5", "Click"}, vb::False, vb::False},
    {"left button held", [](XPButton& b) { Press(b); }, {"MouseDown 1 0 5 5"}, vb::True, vb::False},
    {"right button held", [](XPButton& b) { Press(b, Qt::RightButton); }, {"MouseDown 2 0 5 5"}, vb::False, vb::False},
    {"right click", [](XPButton& b) { Press(b, Qt::RightButton); Release(b, Qt::RightButton); },
     {"MouseDown 2 0 5 5", "MouseUp 2 0 5 5"}, vb::False, vb::False},
    {"middle click", [](XPButton& b) { Press(b, Qt::MiddleButton); Release(b, Qt::MiddleButton); },
     {"MouseDown 4 0 5 5", "MouseUp 4 0 5 5"}, vb::False, vb::False},
    {"shift+ctrl click",
     [](XPButton& b) {
         // Shift counts 1 and Control 2 in the shift argument, so both together are logged as 3.
         // The modifiers do not stop the click.
         Press(b, Qt::LeftButton, Qt::ShiftModifier | Qt::ControlModifier);
         Release(b, Qt::LeftButton, Qt::ShiftModifier | Qt::ControlModifier);
     },
     {"MouseDown 1 3 5 5", "MouseUp 1 3 5 5", "Click"}, vb::False, vb::False},
    {"release outside",
     [](XPButton& b) {
         Press(b);
         // x 150 lies beyond the button's width of 100. The release still raises MouseUp with that
         // position and clears the pressed flag, but no Click follows.
         SendMouse(b, QEvent::MouseButtonRelease, Qt::LeftButton, QPoint(150, 5));
     },
     {"MouseDown 1 0 5 5", "MouseUp 1 0 150 5"}, vb::False, vb::False},
    {"double click",
     [](XPButton& b) {
         Press(b);
         Release(b);
         // Qt delivers the second press of a double click as this event type in place of a press.
         // It therefore raises DoubleClick and no second MouseDown, and the release after it
         // raises MouseUp without another Click.
         SendMouse(b, QEvent::MouseButtonDblClick, Qt::LeftButton, kAt);
         Release(b);
     },
     {"MouseDown 1 0 5 5", "MouseUp 1 0 5 5", "Click", "DoubleClick", "MouseUp 1 0 5 5"}, vb::False, vb::False},
    {"move with the left button held",
     [](XPButton& b) {
         Press(b);
         // A move is caused by no button, so button() is NoButton and the held left button is
         // given in buttons(). The 1 in "MouseMove 1 0 7 8" can thus come only from the held
         // buttons.
         QMouseEvent e(QEvent::MouseMove, QPointF(7, 8), QPointF(7, 8), Qt::NoButton, Qt::LeftButton, {});
         QApplication::sendEvent(&b, &e);
     },
     {"MouseDown 1 0 5 5", "MouseMove 1 0 7 8"}, vb::True, vb::False},
    {"Enter", [](XPButton& b) { KeyDownUp(b, Qt::Key_Return, "\r"); },
     {"KeyDown 13 0", "KeyPress 13", "Click", "KeyUp 13 0"}, vb::False, vb::False},
    {"Space", [](XPButton& b) { KeyDownUp(b, Qt::Key_Space, " "); },
     {"KeyDown 32 0", "KeyPress 32", "KeyUp 32 0"}, vb::False, vb::False},
    {"Space held", [](XPButton& b) { SendKey(b, QEvent::KeyPress, Qt::Key_Space, " "); },
     {"KeyDown 32 0", "KeyPress 32"}, vb::True, vb::False},
    {"Space repeating",
     [](XPButton& b) {
         SendKey(b, QEvent::KeyPress, Qt::Key_Space, " ");
         // A held key can arrive from Qt as pairs of release and press. The repeated release must
         // raise nothing, while the repeated press raises KeyDown and KeyPress again, so just one
         // KeyUp ends the sequence.
         SendKey(b, QEvent::KeyRelease, Qt::Key_Space, " ", {}, true);
         SendKey(b, QEvent::KeyPress, Qt::Key_Space, " ", {}, true);
         SendKey(b, QEvent::KeyRelease, Qt::Key_Space, " ");
     },
     {"KeyDown 32 0", "KeyPress 32", "KeyDown 32 0", "KeyPress 32", "KeyUp 32 0"}, vb::False, vb::False},
    {"shifted letter", [](XPButton& b) { KeyDownUp(b, Qt::Key_A, "A", Qt::ShiftModifier); },
     {"KeyDown 65 1", "KeyPress 65", "KeyUp 65 1"}, vb::False, vb::False},
    {"left button, then Space down and up",
     [](XPButton& b) {
         Press(b);
         // The mouse button is never released here, yet the flag ends up false: letting go of
         // Space clears the pressed look whichever input set it.
         KeyDownUp(b, Qt::Key_Space, " ");
     },
     {"MouseDown 1 0 5 5", "KeyDown 32 0", "KeyPress 32", "KeyUp 32 0"}, vb::False, vb::False},
    {"focus in", [](XPButton& b) { SendFocus(b, true); }, {}, vb::False, vb::True},
    {"focus in and out", [](XPButton& b) { SendFocus(b, true); SendFocus(b, false); }, {}, vb::False, vb::False},
};

}  // namespace

// Each row gets a new button, so no flag carries over from the row before. The recorder is
// attached once the button is built, so the log holds only what the row's input raised.
TEST(XPButtonEvents, EveryInputRaisesItsEventsAndSetsItsFlags) {
    for (const Scenario& s : kScenarios) {
        SCOPED_TRACE(s.name);
        auto b = MakeButton(100, 30);
        Recorder r(*b);
        s.input(*b);
        EXPECT_EQ(r.log, s.events);
        EXPECT_EQ(b->IsPressed(), s.pressed);
        EXPECT_EQ(b->HasFocus(), s.focus);
    }
}

// The button is disabled from the start through its properties. Rows such as "left button held"
// and "focus in", which leave a flag set on an enabled button, must leave both flags false here.
TEST(XPButtonEvents, ADisabledButtonRaisesNothingAndKeepsItsFlags) {
    for (const Scenario& s : kScenarios) {
        SCOPED_TRACE(s.name);
        auto b = MakeButton(100, 30, runtime::PropertyBag{{"Enabled", false}});
        Recorder r(*b);
        s.input(*b);
        EXPECT_TRUE(r.log.isEmpty()) << r.log.join(", ").toStdString();
        EXPECT_EQ(b->IsPressed(), vb::False);
        EXPECT_EQ(b->HasFocus(), vb::False);
    }
}

TEST(XPButtonEvents, FlagsSetBeforeDisablingStay) {
    // Focus and the pressed look survive input ignored while disabled.
    auto b = MakeButton(100, 30);
    SendFocus(*b, true);
    Press(*b);
    // The order matters: focus and press arrive while the button is enabled and set both flags,
    // then the focus loss and the release, which would clear them, arrive while it is disabled.
    b->Enabled(vb::False);
    SendFocus(*b, false);
    Release(*b);
    EXPECT_EQ(b->HasFocus(), vb::True);
    EXPECT_EQ(b->IsPressed(), vb::True);
}

TEST(XPButtonEvents, ClickRunsWithTheButtonReleased) {
    auto b = MakeButton(100, 30);
    // Starts as something other than vb::False, so the check at the end also fails if Click never
    // runs.
    vb::Boolean pressedInClick = 1;
    QObject::connect(b.get(), &XPButton::Click, [&] { pressedInClick = b->IsPressed(); });
    Press(*b);
    Release(*b);
    EXPECT_EQ(pressedInClick, vb::False);
}

// Each case installs one handler that rewrites an argument, then sends input. With "KeyAscii 13",
// the x key's KeyPress leaves the handler as 13 and the button clicks as it would for Enter. Since
// the log keeps the values from before the change, only the presence of Click and the pressed flag
// are compared.
TEST(XPButtonEvents, TheButtonActsOnArgumentsAsTheContainerLeftThem) {
    struct Case {
        const char* name;
        std::function<void(Recorder&)> handler;
        Input input;
        bool click;
        vb::Boolean pressed;
    } cases[] = {
        {"KeyCode 0 keeps Space from pressing", [](Recorder& r) { r.onKeyDown = [](vb::Integer& k) { k = 0; }; },
         [](XPButton& b) { SendKey(b, QEvent::KeyPress, Qt::Key_Space, " "); }, false, vb::False},
        {"KeyCode 32 from another key presses", [](Recorder& r) { r.onKeyDown = [](vb::Integer& k) { k = 32; }; },
         [](XPButton& b) { SendKey(b, QEvent::KeyPress, Qt::Key_B, "b"); }, false, vb::True},
        {"KeyUp with KeyCode 0 keeps Space pressed", [](Recorder& r) { r.onKeyUp = [](vb::Integer& k) { k = 0; }; },
         [](XPButton& b) { KeyDownUp(b, Qt::Key_Space, " "); }, false, vb::True},
        {"KeyAscii 0 keeps Enter from clicking", [](Recorder& r) { r.onKeyPress = [](vb::Integer& a) { a = 0; }; },
         [](XPButton& b) { KeyDownUp(b, Qt::Key_Return, "\r"); }, false, vb::False},
        {"KeyAscii 13 makes any character click", [](Recorder& r) { r.onKeyPress = [](vb::Integer& a) { a = 13; }; },
         [](XPButton& b) { KeyDownUp(b, Qt::Key_X, "x"); }, true, vb::False},
        {"Button 2 keeps the left button from pressing",
         [](Recorder& r) { r.onMouseDown = [](vb::Integer& bt) { bt = 2; }; }, [](XPButton& b) { Press(b); }, false,
         vb::False},
        {"Button 1 makes the right button press", [](Recorder& r) { r.onMouseDown = [](vb::Integer& bt) { bt = 1; }; },
         [](XPButton& b) { Press(b, Qt::RightButton); }, false, vb::True},
        {"MouseUp with Button 0 keeps the look pressed; the click still comes",
         [](Recorder& r) { r.onMouseUp = [](vb::Integer& bt) { bt = 0; }; },
         [](XPButton& b) { Press(b); Release(b); }, true, vb::True},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto b = MakeButton(100, 30);
        Recorder r(*b);
        c.handler(r);
        c.input(*b);
        EXPECT_EQ(r.log.contains("Click"), c.click);
        EXPECT_EQ(b->IsPressed(), c.pressed);
    }
}

TEST(XPButtonEvents, MousePositionInTheSurfaceUnit) {
    // Pixels once a caption has been drawn; twips for a button that never drew one.
    struct Case {
        // At 15 twips to the pixel, position 5 becomes 75. Style 4 is the case in which no caption
        // has been drawn, so the surface is still measured in twips.
        vb::Long style;
        const char* want;
    } cases[] = {{ColorStyleBlue, "MouseDown 1 0 5 5"}, {4, "MouseDown 1 0 75 75"}};
    for (const Case& c : cases) {
        auto b = MakeButton(100, 30, runtime::PropertyBag{{"ColorStyle", c.style}});
        Recorder r(*b);
        Press(*b);
        EXPECT_EQ(r.log, QStringList{c.want});
    }
}

TEST(XPButtonEvents, PaintClearsAndRepaintsEvenWhenDisabled) {
    QWidget top;
    top.resize(200, 100);
    auto b = MakeButton(100, 30, runtime::PropertyBag{{"Enabled", false}, {"Caption", "Off"}}, &top);
    // Qt skips repaint() for a widget that is not visible, so the window has to be on screen
    // before the painting is tested.
    top.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&top));
    QApplication::processEvents();
    // A deep copy taken once the pending paint events are done, so the fill below cannot reach it.
    const QImage painted = b->Surface().Image().copy();
    // Overwrites the surface itself. A paint that merely showed the existing surface would leave
    // it green, so only a full redraw restores the picture. repaint() draws before it returns,
    // which is why the comparison can follow at once.
    b->Surface().Image().fill(Qt::green);
    b->repaint();
    EXPECT_EQ(b->Surface().Image(), painted);
}

TEST(XPButtonEvents, DestroyingRaisesNothing) {
    auto b = MakeButton(100, 30);
    Recorder r(*b);
    Press(*b);
    SendFocus(*b, true);
    // Drops the entries of the set-up, leaving only what destruction raises. The button goes while
    // pressed and focused, and before the recorder, which can still log anything it raises.
    r.log.clear();
    b.reset();
    EXPECT_TRUE(r.log.isEmpty());
}

TEST(XPButtonEvents, HoverEntersAndLeavesWithTheCursorInScreenPixels) {
    auto b = MakeButton(100, 30);
    Recorder r(*b);
    bool timerOffInHandler = false;
    // Reads the timer's state while the event is being raised: the hover check must be stopped
    // during the handler and, as checked further down, running again afterwards.
    QObject::connect(b.get(), &XPButton::MouseEnters, [&] { timerOffInHandler = !b->tmrCheck().isActive(); });
    ASSERT_TRUE(b->tmrCheck().isActive());
    EXPECT_EQ(b->tmrCheck().interval(), 50);
    {
        CursorOver cursor({640, 480}, b.get());
        // No mouse event is sent to the button. It notices the cursor only through its timer, so
        // the test has to wait for a tick.
        ASSERT_TRUE(TickUntil([&] { return b->IsHovering() != 0; }));
        // 640, 480 lies far outside a 100 x 30 button, which shows that the position is passed on
        // in screen coordinates and not converted to the button's own.
        EXPECT_EQ(r.log, QStringList{"MouseEnters 640 480"});
        EXPECT_TRUE(timerOffInHandler);
        EXPECT_EQ(Px(*b, 50, 1), 0x00CFF0FFu);  // hover L1
        EXPECT_TRUE(b->tmrCheck().isActive());

        // Another window under the cursor.
        cursor.Move({700, 10}, nullptr);
        ASSERT_TRUE(TickUntil([&] { return b->IsHovering() == 0; }));
        EXPECT_EQ(r.log, (QStringList{"MouseEnters 640 480", "MouseLeaves 700 10"}));
        EXPECT_EQ(Px(*b, 50, 1), Px(*b, 99, 1));  // no frame line
    }
}

TEST(XPButtonEvents, ADisabledButtonKeepsHoveringUntilEnabledAgain) {
    auto b = MakeButton(100, 30);
    Recorder r(*b);
    CursorOver cursor({10, 10}, b.get());
    ASSERT_TRUE(TickUntil([&] { return b->IsHovering() != 0; }));
    b->Enabled(vb::False);
    cursor.Move({300, 300}, nullptr);
    // Four of the timer's 50 ms intervals, long enough for the hover check to have noticed the
    // move if it acted on a disabled button.
    QTest::qWait(200);
    EXPECT_EQ(b->IsHovering(), vb::True);
    EXPECT_TRUE(b->tmrCheck().isActive());
    EXPECT_EQ(r.log, QStringList{"MouseEnters 10 10"});
    // The timer has kept running, so enabling is enough: a later tick finds the cursor gone and
    // raises the delayed MouseLeaves with the cursor's present position.
    b->Enabled(vb::True);
    ASSERT_TRUE(TickUntil([&] { return b->IsHovering() == 0; }));
    EXPECT_EQ(r.log.last(), "MouseLeaves 300 300");
}

TEST(XPButtonEvents, OnlyAVisibleButtonUnderTheCursorHovers) {
    // The real window lookup: a hidden button is never found.
    QWidget top;
    top.setGeometry(100, 100, 300, 200);
    auto shown = MakeButton(100, 30, {}, &top);
    auto hidden = MakeButton(100, 30, {}, &top);
    shown->move(10, 10);
    hidden->move(10, 100);
    hidden->hide();
    top.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&top));

    const QPoint overHidden = hidden->mapToGlobal(QPoint(50, 15));
    // Sets only the cursor position and leaves finding the window beneath it to the real lookup,
    // unlike the CursorOver objects above, which also name the window.
    CursorOver::CursorOnly({overHidden.x(), overHidden.y()});
    QTest::qWait(200);
    EXPECT_EQ(hidden->IsHovering(), vb::False);
    EXPECT_EQ(shown->IsHovering(), vb::False);

    const QPoint overShown = shown->mapToGlobal(QPoint(50, 15));
    CursorOver::CursorOnly({overShown.x(), overShown.y()});
    EXPECT_TRUE(TickUntil([&] { return shown->IsHovering() != 0; }));
    // The clipped-off corner belongs to the window beneath.
    const QPoint corner = shown->mapToGlobal(QPoint(0, 0));
    // The cursor is still within the button's rectangle, but its mask leaves out this pixel, so
    // the lookup finds the parent window and hovering ends.
    CursorOver::CursorOnly({corner.x(), corner.y()});
    EXPECT_TRUE(TickUntil([&] { return shown->IsHovering() == 0; }));
    EXPECT_EQ(hidden->IsHovering(), vb::False);
    // The static CursorOnly calls leave no object behind to undo them, so the position source is
    // reset here for the tests that follow.
    windowing::SetCursorPosSource({});
}
