// SPDX-License-Identifier: GPL-3.0-or-later
// What assistive tools are shown of the main window, in process: the tree a
// screen reader reads through AT-SPI (tests/accessibility/ reads it there).
#include "support/url_catcher.h"
#include "support/window_fixture.h"

#include "app/form_accessible.h"
#include "controls/xpbutton/XPButton.h"

#include <QAccessible>
#include <QLabel>
#include <QTest>

#include <functional>
#include <stdexcept>
#include <vector>

using testing_support::WindowTest;

namespace {

using AccessibleFormTest = WindowTest;

// Checks the accessibility tree of the main window and what its labels tell an assistive tool:
// which controls are listed, which label names which control, and how the banner text acts as a
// link. Interfaces are fetched from Qt by widget and compared with the widgets of the window that
// Start() returns. Children() walks the tree for the listing test and checks the ties between
// parent and child on the way. The last test needs no main window: it turns a bare QLabel into a
// link through PresentAsLink.
QStringList Children(QAccessibleInterface* form) {
    QStringList list;
    for (int i = 0; i < form->childCount(); ++i) {
        QAccessibleInterface* child = form->child(i);
        list << child->object()->objectName();
        // The index must lead back to the same child, and the child to the form, or a tool moving
        // through the tree would lose its place. EXPECT is used because ASSERT only compiles in a
        // function that returns void.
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
    // Both lists are sorted, so the names and how often each occurs must match while the order of
    // the children stays open.
    children.sort();
    expected.sort();
    EXPECT_EQ(children, expected);
    // An index of -1 means the form does not list the widget; one string picture and one display
    // picture stand for their arrays.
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
    // The tie is checked from both ends: the label's buddy and the control's own name. Of the
    // three, the duration box alone has a description, its unit "seconds.".
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(qobject_cast<QLabel*>(c.label)->buddy(), c.control);
        EXPECT_EQ(c.control->accessibleName(), c.name);
        EXPECT_EQ(c.control->accessibleDescription(), c.description);
    }
    // Read through the interface as well, the way a screen reader gets it, and not just from the
    // widget's property.
    EXPECT_EQ(QAccessible::queryAccessibleInterface(w.txtDur)->text(QAccessible::Name), "Note duration:");
    EXPECT_EQ(qobject_cast<QLabel*>(w.Label2)->buddy(), nullptr);  // last in tab order: names nothing
}

TEST_F(AccessibleFormTest, TheBannerTextIsALinkNamedByItsWordsAndDescribedByItsPage) {
    frmMain& w = Start();
    QAccessibleInterface* form = QAccessible::queryAccessibleInterface(&w);
    QAccessibleInterface* link = QAccessible::queryAccessibleInterface(w.Label2);
    ASSERT_NE(link, nullptr);
    EXPECT_GE(form->indexOfChild(link), 0) << "listed among the window's controls";
    EXPECT_EQ(link->role(), QAccessible::Link);
    EXPECT_EQ(link->text(QAccessible::Name), "What? No visitors to your website, blog or Facebook page?");
    EXPECT_EQ(link->text(QAccessible::Description), "https://strumlight.example/more_info3.htm");
    EXPECT_TRUE(link->state().linked);
    EXPECT_FALSE(link->state().focusable) << "the banner is no tab stop: Tab still goes from Load Defaults to the list";
    QAccessibleActionInterface* actions = link->actionInterface();
    ASSERT_NE(actions, nullptr);
    EXPECT_EQ(actions->actionNames(), QStringList{QAccessibleActionInterface::pressAction()});
    // The picture beside it stays a picture, left out.
    EXPECT_EQ(form->indexOfChild(QAccessible::queryAccessibleInterface(w.Image1)), -1);
}

TEST_F(AccessibleFormTest, PressingTheBannerLinkOpensTheSamePageAsAClickOnce) {
    frmMain& w = Start();
    const struct {
        const char* how;
        std::function<void()> act;
        std::vector<QString> opened;
    } cases[] = {
        {"a click on the text",
         [&] { QTest::mouseClick(w.Label2, Qt::LeftButton); },
         {"https://strumlight.example/more_info3.htm"}},
        {"the link's Press",
         [&] {
             QAccessible::queryAccessibleInterface(w.Label2)->actionInterface()->doAction(
                 QAccessibleActionInterface::pressAction());
         },
         {"https://strumlight.example/more_info3.htm"}},
        {"an action the link does not have",
         [&] {
             QAccessible::queryAccessibleInterface(w.Label2)->actionInterface()->doAction(
                 QAccessibleActionInterface::setFocusAction());
         },
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        // A new catcher for each case holds just what that act opened, and comparing whole lists
        // catches a page opened twice as well as one not opened.
        testing_support::UrlCatcher catcher("https");
        c.act();
        std::vector<QString> opened;
        for (const QUrl& url : catcher.urls)
            opened.push_back(url.toString());
        EXPECT_EQ(opened, c.opened);
    }
    EXPECT_TRUE(boxes.seen.empty()) << "following a link never shows a message";
}

TEST_F(AccessibleFormTest, ALabelAskedAboutBeforeItBecameALinkIsReadAsOneAfterwards) {
    QWidget window;
    auto* label = new QLabel(QStringLiteral("Read   all\nabout it"), &window);
    // Asking first matters: Qt keeps an interface once it has been made for an object, so
    // PresentAsLink has to get past one that does not say link.
    ASSERT_NE(QAccessible::queryAccessibleInterface(label)->role(), QAccessible::Link);
    int followed = 0;
    app::forms::PresentAsLink(*label, QStringLiteral("https://strumlight.example/page.htm"), [&] { ++followed; });
    QAccessibleInterface* link = QAccessible::queryAccessibleInterface(label);
    EXPECT_EQ(link->role(), QAccessible::Link);
    // The run of three spaces and the line break each become one space in the name.
    EXPECT_EQ(link->text(QAccessible::Name), "Read all about it");
    link->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(followed, 1);
    // An error in what it does is reported in a box; it never reaches the event loop.
    app::forms::PresentAsLink(*label, QStringLiteral("https://strumlight.example/page.htm"),
                              [] { throw std::runtime_error("the page could not be opened"); });
    // Fetched again, since presenting the label anew may have replaced the interface held in link.
    link = QAccessible::queryAccessibleInterface(label);
    EXPECT_NO_THROW(link->actionInterface()->doAction(QAccessibleActionInterface::pressAction()));
    // One box in all: the first press, which did not throw, added none.
    ASSERT_EQ(boxes.seen.size(), 1u);
    EXPECT_NE(boxes.seen[0].text.find("the page could not be opened"), std::string::npos) << boxes.seen[0].text;
}

}  // namespace
