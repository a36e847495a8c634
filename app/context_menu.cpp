// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/context_menu.h"

#include "app/Dispatch.h"

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QShortcut>

namespace app::window_menu {

namespace {

constexpr const char* kOpenMenuProperty = "strumlightWindowMenu";

// The window's menu while it is shown.
QMenu* OpenMenu(const QWidget& window) {
    QMenu* menu = window.property(kOpenMenuProperty).value<QPointer<QMenu>>();
    return menu && menu->isVisible() ? menu : nullptr;
}

// Where a menu opened from the keyboard appears: below the left of the
// control with the focus, or at the window's top left.
QPoint KeyboardPlace(const QWidget& window) {
    const QWidget* focus = window.focusWidget();
    if (focus && focus != &window && window.isAncestorOf(focus))
        return focus->mapToGlobal(QPoint(0, focus->height()));
    return window.mapToGlobal(QPoint(0, 0));
}

// The text box's own menu (undo, cut, copy, paste...) with the window's
// entries below it.
void ShowTextBoxMenu(QWidget& window, QLineEdit& box, const QPoint& globalPos) {
    QMenu* menu = box.createStandardContextMenu();
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->addSeparator();
    menu->addActions(window.actions());
    menu->popup(globalPos);
}

class MenuOpener : public QObject {
public:
    MenuOpener(QWidget& window, QLineEdit* textBox) : QObject(&window), window_(window), textBox_(textBox) {}

    // From the keyboard: the text box's menu when it has the focus, else
    // the window's.
    void OpenFromKeyboard() {
        if (OpenMenu(window_))
            return;
        const QPoint at = KeyboardPlace(window_);
        if (textBox_ && window_.focusWidget() == textBox_)
            ShowTextBoxMenu(window_, *textBox_, at);
        else
            ShowWindowMenu(window_, at);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // The Menu key reaches the control with the focus as a key (the
        // lists take it for themselves otherwise); X11 sends a menu request
        // for it as well, which finds the menu open.
        if (event->type() == QEvent::KeyPress && watched->isWidgetType()) {
            const auto* key = static_cast<QKeyEvent*>(event);
            if (key->key() != Qt::Key_Menu || key->modifiers() != Qt::NoModifier)
                return false;
            dispatch::RunOrReport([&] { OpenFromKeyboard(); });
            return true;
        }
        if (event->type() != QEvent::ContextMenu || !watched->isWidgetType())
            return false;
        bool handled = false;
        dispatch::RunOrReport([&] {
            const auto* request = static_cast<QContextMenuEvent*>(event);
            const QPoint at = request->reason() == QContextMenuEvent::Mouse ? request->globalPos()
                                                                             : KeyboardPlace(window_);
            if (textBox_ && watched == textBox_)
                ShowTextBoxMenu(window_, *textBox_, at);
            else
                ShowWindowMenu(window_, at);
            handled = true;
        });
        return handled;
    }

private:
    QWidget& window_;
    QLineEdit* textBox_;  // has a menu of its own
};

}  // namespace

QMenu* ShowWindowMenu(QWidget& window, const QPoint& globalPos) {
    if (QMenu* open = OpenMenu(window))
        return open;
    auto* menu = new QMenu(&window);
    menu->setObjectName(QStringLiteral("mnuWindow"));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->addActions(window.actions());
    window.setProperty(kOpenMenuProperty, QVariant::fromValue(QPointer<QMenu>(menu)));
    menu->popup(globalPos);
    return menu;
}

void AddWindowMenu(QWidget& window, QWidget* neckPicture, QLineEdit* textBox) {
    auto* opener = new MenuOpener(window, textBox);
    // The window itself (a right click between the controls) and every
    // control: the lists and the buttons take a right click for themselves
    // otherwise, and show nothing.
    window.installEventFilter(opener);
    for (QWidget* child : window.findChildren<QWidget*>())
        if (!child->isWindow())
            child->installEventFilter(opener);
    auto* shiftF10 = new QShortcut(QKeySequence(Qt::SHIFT | Qt::Key_F10), &window);
    shiftF10->setContext(Qt::WindowShortcut);
    QObject::connect(shiftF10, &QShortcut::activated, opener,
                     [opener] { dispatch::RunOrReport([opener] { opener->OpenFromKeyboard(); }); });
    if (neckPicture)
        neckPicture->setToolTip(QObject::tr(
            "Right-click anywhere in the window (or press Shift+F10 or the Menu key) for Listen... (Ctrl+L) "
            "and Preferences... (Ctrl+,)"));
}

}  // namespace app::window_menu
