// SPDX-License-Identifier: GPL-3.0-or-later
// What assistive tools are shown of the main window, in process: the tree a
// screen reader reads through AT-SPI (tests/accessibility/ reads it there).
#include "support/window_fixture.h"

#include "controls/xpbutton/XPButton.h"

#include <QAccessible>
#include <QLabel>

using testing_support::WindowTest;

namespace {

using AccessibleFormTest = WindowTest;

QStringList Children(QAccessibleInterface* form) {
    QStringList list;
    for (int i = 0; i < form->childCount(); ++i) {
        QAccessibleInterface* child = form->child(i);
        list << child->object()->objectName();
        EXPECT_EQ(form->indexOfChild(child), i);
        EXPECT_EQ(child->parent(), form);
    }
    return list;
}

TEST_F(AccessibleFormTest, AWindowOfTheShownControlsWithoutPictures) {
    frmMain& w = Start();
    QAccessibleInterface* form = QAccessible::queryAccessibleInterface(&w);
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(form->role(), QAccessible::Window);
    EXPECT_EQ(form->text(QAccessible::Name), "Strumlight");
    QStringList expected = {"cmdDefaults", "txtDur", "cmdNote(0)", "cmbTune", "cmbInst", "cmdNote(1)",
                            "cmdNote(2)", "cmdNote(3)", "cmdNote(4)", "cmdNote(5)",
                            "Label2", "lblDisplay(2)", "lblDisplay(1)", "lblDisplay(0)"};
    QStringList children = Children(form);
    children.sort();
    expected.sort();
    EXPECT_EQ(children, expected);
    for (QWidget* picture : {static_cast<QWidget*>(w.picNeck), static_cast<QWidget*>(w.Image1),
                             static_cast<QWidget*>(w.picString[0]), static_cast<QWidget*>(w.imgDisplay[1])})
        EXPECT_EQ(form->indexOfChild(QAccessible::queryAccessibleInterface(picture)), -1)
            << picture->objectName().toStdString();

    // The Help button is listed while it is shown, and only then.
    EXPECT_EQ(form->indexOfChild(QAccessible::queryAccessibleInterface(w.cmdHelp)), -1);
    w.cmdHelp->show();
    EXPECT_GE(form->indexOfChild(QAccessible::queryAccessibleInterface(w.cmdHelp)), 0);
    w.cmdHelp->hide();
    EXPECT_EQ(form->indexOfChild(QAccessible::queryAccessibleInterface(w.cmdHelp)), -1);
}

TEST_F(AccessibleFormTest, EachLabelNamesTheControlAfterItInTabOrder) {
    frmMain& w = Start();
    const struct {
        QWidget* label;
        QWidget* control;
        const char* name;
        const char* description;
    } cases[] = {
        {w.lblDisplay[0], w.cmbInst, "Instrument:", ""},
        {w.lblDisplay[1], w.cmbTune, "Desired tuning:", ""},
        {w.lblDisplay[2], w.txtDur, "Note duration:", "seconds."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(qobject_cast<QLabel*>(c.label)->buddy(), c.control);
        EXPECT_EQ(c.control->accessibleName(), c.name);
        EXPECT_EQ(c.control->accessibleDescription(), c.description);
    }
    EXPECT_EQ(QAccessible::queryAccessibleInterface(w.txtDur)->text(QAccessible::Name), "Note duration:");
    EXPECT_EQ(qobject_cast<QLabel*>(w.Label2)->buddy(), nullptr);  // last in tab order: names nothing
}

}  // namespace
