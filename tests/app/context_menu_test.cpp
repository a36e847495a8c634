// SPDX-License-Identifier: GPL-3.0-or-later
// The window's menu (Listen..., Preferences...) where people look for it: a
// right click on any control without a menu of its own, Shift+F10 and the
// Menu key; the text box's own menu carries the same entries; the neck
// picture's tooltip says so.
#include "app/context_menu.h"
#include "support/window_fixture.h"

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QLabel>
#include <QMenu>
#include <QTest>
#include <QTimer>

#include "controls/xpbutton/XPButton.h"

namespace {

using testing_support::WindowTest;

class ContextMenuTest : public WindowTest {
protected:
    void TearDown() override {
        CloseMenu();
        WindowTest::TearDown();
    }
    static QMenu* OpenMenu() { return qobject_cast<QMenu*>(QApplication::activePopupWidget()); }
    static void CloseMenu() {
        while (QMenu* menu = OpenMenu()) {
            menu->close();
            QApplication::processEvents();
        }
    }
    static QStringList Entries(const QMenu& menu) {
        QStringList texts;
        for (const QAction* a : menu.actions())
            if (!a->isSeparator())
                texts << a->text();
        return texts;
    }
    // What the window system sends on a right click or the Menu key.
    static void RequestMenu(QWidget& widget, QContextMenuEvent::Reason reason) {
        const QPoint at(widget.width() / 2, widget.height() / 2);
        QContextMenuEvent event(reason, at, widget.mapToGlobal(at));
        QApplication::sendEvent(&widget, &event);
    }
};

TEST_F(ContextMenuTest, ARightClickOnAnyControlShowsTheWindowsMenu) {
    frmMain& w = Start();
    QWidget* const controls[] = {&w,          w.cmbInst,    w.cmbTune,      w.cmdNote[0],   w.cmdNote[5],
                                 w.picNeck,   w.picString[0], w.lblDisplay[0], w.imgDisplay[2], w.Image1,
                                 w.Label2};
    for (QWidget* control : controls) {
        ASSERT_NE(control, nullptr);
        const std::string name = control->objectName().toStdString();
        RequestMenu(*control, QContextMenuEvent::Mouse);
        QMenu* menu = OpenMenu();
        ASSERT_NE(menu, nullptr) << "no menu on " << name;
        EXPECT_EQ(Entries(*menu), (QStringList{"Preferences...", "Listen..."})) << name;
        // Where the pointer is.
        EXPECT_LE((menu->pos() - control->mapToGlobal(QPoint(control->width() / 2, control->height() / 2)))
                      .manhattanLength(),
                  2)
            << name;
        // A second request while it is open opens no second menu.
        RequestMenu(*control, QContextMenuEvent::Mouse);
        EXPECT_EQ(OpenMenu(), menu);
        EXPECT_EQ(w.findChildren<QMenu*>().size(), 1) << name;
        CloseMenu();
    }
    // A right press on a list shows the menu, and does not drop the list down.
    QTest::mousePress(w.cmbInst, Qt::RightButton);
    QTest::mouseRelease(w.cmbInst, Qt::RightButton);
    QApplication::processEvents();
    EXPECT_FALSE(w.cmbInst->view()->isVisible());
}

TEST_F(ContextMenuTest, ShiftF10AndTheMenuKeyOpenItAtTheFocus) {
    frmMain& w = Start();
    w.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
    for (const QKeyCombination key : {QKeyCombination(Qt::SHIFT, Qt::Key_F10), QKeyCombination(Qt::Key_Menu)}) {
        w.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
        w.cmbTune->setFocus();
        QTest::keyClick(&w, key.key(), key.keyboardModifiers());
        QMenu* menu = OpenMenu();
        ASSERT_NE(menu, nullptr) << QKeySequence(key).toString().toStdString();
        EXPECT_EQ(Entries(*menu), (QStringList{"Preferences...", "Listen..."}));
        // Below the control with the focus, not where the pointer happens to be.
        EXPECT_EQ(menu->pos(), w.cmbTune->mapToGlobal(QPoint(0, w.cmbTune->height())));
        CloseMenu();
    }
    // The Menu key's own request (as X11 sends it) opens the same menu.
    w.cmdNote[2]->setFocus();
    RequestMenu(*w.cmdNote[2], QContextMenuEvent::Keyboard);
    ASSERT_NE(OpenMenu(), nullptr);
    EXPECT_EQ(OpenMenu()->pos(), w.cmdNote[2]->mapToGlobal(QPoint(0, w.cmdNote[2]->height())));
    CloseMenu();

    // An entry chosen from the keyboard runs: Preferences... opens the dialog.
    w.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
    w.cmbInst->setFocus();
    QTest::keyClick(&w, Qt::Key_F10, Qt::ShiftModifier);
    QMenu* menu = OpenMenu();
    ASSERT_NE(menu, nullptr);
    bool dialogShown = false;
    QTimer::singleShot(0, [&] {
        if (QWidget* dialog = QApplication::activeModalWidget()) {
            dialogShown = true;
            dialog->close();
        }
    });
    QTest::keyClick(menu, Qt::Key_Down);
    QTest::keyClick(menu, Qt::Key_Return);
    QTRY_VERIFY(dialogShown);
}

TEST_F(ContextMenuTest, TheTextBoxKeepsItsOwnMenuWithTheWindowsEntries) {
    frmMain& w = Start();
    w.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
    w.txtDur->setFocus();
    QTest::keyClick(&w, Qt::Key_F10, Qt::ShiftModifier);
    QMenu* menu = OpenMenu();
    ASSERT_NE(menu, nullptr);
    const QStringList entries = Entries(*menu);
    EXPECT_TRUE(entries.filter("Paste").size() == 1) << entries.join('|').toStdString();
    EXPECT_EQ(entries.mid(entries.size() - 2), (QStringList{"Preferences...", "Listen..."}));
    CloseMenu();
    RequestMenu(*w.txtDur, QContextMenuEvent::Mouse);
    ASSERT_NE(OpenMenu(), nullptr);
    EXPECT_TRUE(Entries(*OpenMenu()).filter("Paste").size() == 1);
}

TEST_F(ContextMenuTest, TheNeckPictureNamesTheMenuAndItsKeys) {
    frmMain& w = Start();
    const QString tip = w.picNeck->toolTip();
    for (const char* part : {"Right-click", "Shift+F10", "Menu key", "Listen", "Ctrl+L", "Preferences", "Ctrl+,"})
        EXPECT_TRUE(tip.contains(part)) << part << ": " << tip.toStdString();
}

}  // namespace
