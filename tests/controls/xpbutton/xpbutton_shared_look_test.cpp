// SPDX-License-Identifier: GPL-3.0-or-later
// The hover checks of all buttons share one look at the cursor (its position
// and the window under it) per pass of the event loop, as each look is a
// round trip to the display server. What each button decides stays as if it
// had looked itself.
#include "support/xpbutton_support.h"

#include <QElapsedTimer>
#include <QMetaObject>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

using xptest::MakeButton;

// Runs a button's hover check now, as its timer would.
void Check(XPButton& b) {
    QMetaObject::invokeMethod(const_cast<QTimer*>(&b.tmrCheck()), "timeout", Qt::DirectConnection);
}

struct Hooks {
    int looks = 0;
    QWidget* under = nullptr;
    Hooks() {
        windowing::SetCursorPosSource([this] {
            ++looks;
            return windowing::POINTAPI{20, 10};
        });
        windowing::SetWindowAtSource([this](windowing::POINTAPI) { return under; });
    }
    ~Hooks() {
        windowing::SetCursorPosSource({});
        windowing::SetWindowAtSource({});
    }
};

// The checks of one pass share a look taken within 2 ms; on a slow machine
// (under wine, say) the eight checks may take longer, and then a look for
// every 2 ms they took is allowed, never one for each check.
int LooksAllowed(const QElapsedTimer& took) { return 1 + static_cast<int>(took.nsecsElapsed() / 2000000); }

TEST(XPButtonSharedLook, OneLookServesEveryCheckOfAPass) {
    std::vector<std::unique_ptr<XPButton>> buttons;
    for (int i = 0; i < 8; ++i)
        buttons.push_back(MakeButton(100, 30));
    Hooks hooks;
    QElapsedTimer took;
    took.start();
    for (auto& b : buttons)
        Check(*b);
    const int firstPass = hooks.looks;
    EXPECT_GE(firstPass, 1);
    EXPECT_LE(firstPass, LooksAllowed(took)) << took.nsecsElapsed() << " ns for the eight checks";
    QTest::qWait(5);  // another pass
    took.start();
    for (auto& b : buttons)
        Check(*b);
    EXPECT_GE(hooks.looks - firstPass, 1) << "a new pass looks again";
    EXPECT_LE(hooks.looks - firstPass, LooksAllowed(took)) << took.nsecsElapsed() << " ns for the eight checks";
}

TEST(XPButtonSharedLook, ACheckAfterAnEnterOrLeaveHandlerLooksAgain) {
    auto a = MakeButton(100, 30);
    auto b = MakeButton(100, 30);
    Hooks hooks;
    hooks.under = a.get();
    // A container that moves things around when the cursor enters a.
    QObject::connect(a.get(), &XPButton::MouseEnters, [&] { hooks.under = b.get(); });
    QObject::connect(b.get(), &XPButton::MouseEnters, [&] { hooks.under = nullptr; });
    Check(*a);
    Check(*b);  // the same pass: b must see what a's handler left
    EXPECT_EQ(a->IsHovering(), vb::True);
    EXPECT_EQ(b->IsHovering(), vb::True);
    Check(*a);  // and a, what b's handler left
    EXPECT_EQ(a->IsHovering(), vb::False);
    EXPECT_EQ(hooks.looks, 3);
}

}  // namespace
