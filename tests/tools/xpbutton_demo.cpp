// SPDX-License-Identifier: GPL-3.0-or-later
// Shows XPButtons of the three colour styles in their normal, hover, focus,
// pressed and disabled looks, and buttons laid out like the main window's
// (icon and left-aligned caption, system-colour caption), for looking at.
//
//   xpbutton_demo            every look held on screen
//   xpbutton_demo --live     no looks forced: hover and press with the pointer
#include "controls/xpbutton/XPButton.h"
#include "windowing/gdi.h"
#include "runtime/property_bag.h"

#include <QApplication>
#include <QFocusEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>
#include <QWidget>
#include <vector>

namespace {

std::pair<runtime::PicturePtr, runtime::PicturePtr> NoteIcon() {
    // A white page with a violet note on black, and its mask.
    QImage icon(16, 16, QImage::Format_RGB888);
    QImage mask(16, 16, QImage::Format_RGB888);
    icon.fill(Qt::black);
    mask.fill(Qt::white);
    for (int y = 1; y < 15; ++y)
        for (int x = 2; x < 13; ++x) {
            icon.setPixel(x, y, qRgb(255, 255, 255));
            mask.setPixel(x, y, qRgb(0, 0, 0));
        }
    for (int y = 4; y < 11; ++y)
        icon.setPixel(8, y, qRgb(120, 40, 170));
    for (int y = 10; y < 13; ++y)
        for (int x = 5; x < 9; ++x)
            icon.setPixel(x, y, qRgb(120, 40, 170));
    return {runtime::MakePicture(icon), runtime::MakePicture(mask)};
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const bool live = app.arguments().contains(QStringLiteral("--live"));

    QWidget window;
    window.setWindowTitle(QStringLiteral("XPButton looks"));
    window.resize(780, 380);
    window.setFont(QFont(QStringLiteral("Verdana"), 8));

    const char* looks[] = {"normal", "hover", "focus", "pressed", "disabled"};
    const char* styles[] = {"Blue", "Silver", "Olive"};
    std::vector<XPButton*> hoverButtons;
    const auto make = [&](int x, int y, int w, int h, const runtime::PropertyBag& bag, const QString& name) {
        auto* b = new XPButton(&window);
        b->setObjectName(name);
        b->setGeometry(x, y, w, h);
        b->ReadProperties(bag);
        return b;
    };

    for (int c = 0; c < 5; ++c) {
        auto* l = new QLabel(QString::fromLatin1(looks[c]), &window);
        l->move(110 + c * 135, 12);
    }
    for (int r = 0; r < 3; ++r) {
        auto* l = new QLabel(QString::fromLatin1(styles[r]), &window);
        l->move(20, 45 + r * 50);
        for (int c = 0; c < 5; ++c) {
            runtime::PropertyBag bag{{"caption", "Button"}, {"colorstyle", r + 1}, {"forecolor", 0x80000001u}};
            if (c == 4)
                bag.WriteProperty("enabled", false, true);
            XPButton* b = make(100 + c * 135, 35 + r * 50, 120, 34, bag, QStringLiteral("cmd%1%2").arg(r).arg(c));
            if (live)
                continue;
            if (c == 1)
                hoverButtons.push_back(b);
            if (c == 2) {
                QFocusEvent focus(QEvent::FocusIn, Qt::OtherFocusReason);
                QApplication::sendEvent(b, &focus);
            }
            if (c == 3) {
                QMouseEvent press(QEvent::MouseButtonPress, QPointF(10, 10), QPointF(10, 10), Qt::LeftButton,
                                  Qt::LeftButton, {});
                QApplication::sendEvent(b, &press);
            }
        }
    }

    // Buttons as the main window lays them out.
    auto* l = new QLabel(QStringLiteral("window"), &window);
    l->move(20, 215);
    const auto [icon, mask] = NoteIcon();
    const runtime::Font verdana = *runtime::MakeFont(QStringLiteral("Verdana"), 8.25);
    runtime::PropertyBag note{{"caption", "     E-1 (Thinnest String)"}, {"forecolor", 0x80000001u},
                               {"fonttype", verdana}, {"icon", icon}, {"iconmask", mask}, {"captionalignment", 0}};
    make(100, 205, 177, 33, note, QStringLiteral("cmdNote0"));
    note.WriteProperty("enabled", false, true);
    make(100, 250, 177, 33, note, QStringLiteral("cmdNote1"));
    note.WriteProperty("enabled", true, true);
    note.WriteProperty("iconalignment", 2, 1);
    note.WriteProperty("captionalignment", 1, 2);
    make(100, 295, 177, 33, note, QStringLiteral("cmdNote2"));
    make(300, 205, 97, 25,
         runtime::PropertyBag{{"caption", "Load Defaults"}, {"forecolor", 0x80000001u}, {"fonttype", verdana}},
         QStringLiteral("cmdDefaults"));
    XPButton* focused = make(300, 250, 97, 25,
                             runtime::PropertyBag{{"caption", "Help"}, {"forecolor", 0x80000001u}, {"fonttype", verdana}},
                             QStringLiteral("cmdHelp"));
    focused->setFocus();

    window.show();

    // Hold the hover look on one button after another: point the hover check
    // at a button, and once it hovers stop its timer so that it stays so.
    if (!hoverButtons.empty()) {
        auto* step = new QTimer(&window);
        auto index = std::make_shared<std::size_t>(0);
        QObject::connect(step, &QTimer::timeout, [=] {
            if (*index >= hoverButtons.size()) {
                windowing::SetCursorPosSource({});
                windowing::SetWindowAtSource({});
                step->stop();
                return;
            }
            XPButton* b = hoverButtons[*index];
            if (b->IsHovering()) {
                const_cast<QTimer&>(b->tmrCheck()).stop();
                ++*index;
                return;
            }
            windowing::SetCursorPosSource([] { return windowing::POINTAPI{1, 1}; });
            windowing::SetWindowAtSource([b](windowing::POINTAPI) { return b; });
        });
        step->start(20);
    }
    return app.exec();
}
