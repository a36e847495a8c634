// SPDX-License-Identifier: GPL-3.0-or-later
// Helpers shared by the XPButton tests: building buttons from bags, reading
// pixels, putting a button into each of its looks and steering the cursor.
#pragma once

#include "controls/xpbutton/XPButton.h"
#include "windowing/gdi.h"
#include "runtime/property_bag.h"

#include <QApplication>
#include <QFocusEvent>
#include <QMouseEvent>
#include <QTest>
#include <memory>

namespace xptest {

inline runtime::FontPtr TestFont(double size = 8.25, int weight = 400) {
    return runtime::MakeFont(QStringLiteral("DejaVu Sans"), size, weight);
}

inline XPButton::Ambient TestAmbient(bool userMode = true) {
    XPButton::Ambient a;
    a.Font = TestFont();
    a.DisplayName = QStringLiteral("cmdTest");
    a.UserMode = userMode;
    return a;
}

// A button of w x h pixels restored from `bag`, as a running window builds it.
inline std::unique_ptr<XPButton> MakeButton(int w, int h, const runtime::PropertyBag& bag = {},
                                            QWidget* parent = nullptr, bool userMode = true) {
    auto b = std::make_unique<XPButton>(parent);
    b->SetAmbient(TestAmbient(userMode));
    b->resize(w, h);
    b->ReadProperties(bag);
    return b;
}

inline std::uint32_t Px(const XPButton& b, int x, int y) { return b.Surface().PixelAt(x, y); }

// The cursor and the window under it, as the hover check sees them, until
// the object goes out of scope.
class CursorOver {
public:
    CursorOver(windowing::POINTAPI point, QWidget* window) { Move(point, window); }
    ~CursorOver() {
        windowing::SetCursorPosSource({});
        windowing::SetWindowAtSource({});
    }
    void Move(windowing::POINTAPI point, QWidget* window) {
        windowing::SetCursorPosSource([point] { return point; });
        windowing::SetWindowAtSource([window](windowing::POINTAPI) { return window; });
    }
    // Only the cursor; the window under it is found by the real lookup.
    static void CursorOnly(windowing::POINTAPI point) {
        windowing::SetCursorPosSource([point] { return point; });
        windowing::SetWindowAtSource({});
    }
};

// Lets the hover timer tick until `pred` holds or `ms` pass.
template <class Pred>
bool TickUntil(Pred pred, int ms = 1000) {
    return QTest::qWaitFor(pred, ms);
}

inline void SendFocus(XPButton& b, bool in) {
    QFocusEvent e(in ? QEvent::FocusIn : QEvent::FocusOut, Qt::OtherFocusReason);
    QApplication::sendEvent(&b, &e);
}

inline void SendMouse(XPButton& b, QEvent::Type type, Qt::MouseButton button, QPoint pos,
                      Qt::KeyboardModifiers mods = Qt::NoModifier) {
    Qt::MouseButtons held = Qt::NoButton;
    if (type == QEvent::MouseButtonPress || type == QEvent::MouseButtonDblClick)
        held = button;
    QMouseEvent e(type, QPointF(pos), QPointF(b.mapToGlobal(pos)), button, held, mods);
    QApplication::sendEvent(&b, &e);
}

inline void SendKey(XPButton& b, QEvent::Type type, int key, const QString& text = {},
                    Qt::KeyboardModifiers mods = Qt::NoModifier, bool autoRepeat = false) {
    QKeyEvent e(type, key, mods, text, autoRepeat);
    QApplication::sendEvent(&b, &e);
}

enum class Look { Normal, Hover, Focus, Pressed, PressedFocus, HoverFocus };

inline const char* LookName(Look l) {
    switch (l) {
    case Look::Normal: return "normal";
    case Look::Hover: return "hover";
    case Look::Focus: return "focus";
    case Look::Pressed: return "pressed";
    case Look::PressedFocus: return "pressed+focus";
    case Look::HoverFocus: return "hover+focus";
    }
    return "?";
}

// Puts `b` into `look` through the input it would get from a user; the
// returned guard keeps a hover look alive.
inline std::unique_ptr<CursorOver> ApplyLook(XPButton& b, Look look) {
    std::unique_ptr<CursorOver> cursor;
    if (look == Look::Focus || look == Look::PressedFocus || look == Look::HoverFocus)
        SendFocus(b, true);
    if (look == Look::Pressed || look == Look::PressedFocus)
        SendMouse(b, QEvent::MouseButtonPress, Qt::LeftButton, QPoint(b.width() / 2, b.height() / 2));
    if (look == Look::Hover || look == Look::HoverFocus) {
        cursor = std::make_unique<CursorOver>(windowing::POINTAPI{500, 400}, &b);
        TickUntil([&] { return b.IsHovering() != 0; });
    }
    return cursor;
}

}  // namespace xptest
