// SPDX-License-Identifier: GPL-3.0-or-later
// The hover checks of all buttons share one look at the cursor (its position
// and the window under it) per pass of the event loop, as each look is a
// round trip to the display server. What each button decides stays as if it
// had looked itself.
#include "support/xpbutton_support.h"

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

TEST(XPButtonSharedLook, OneLookServesEveryCheckOfAPass) {
    std::vector<std::unique_ptr<XPButton>> buttons;
    for (int i = 0; i < 8; ++i)
        buttons.push_back(MakeButton(100, 30));
    Hooks hooks;
    for (auto& b : buttons)
        Check(*b);
    EXPECT_EQ(hooks.looks, 1);
    QTest::qWait(5);  // another pass
    for (auto& b : buttons)
        Check(*b);
    EXPECT_EQ(hooks.looks, 2);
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
