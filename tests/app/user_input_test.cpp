// SPDX-License-Identifier: GPL-3.0-or-later
// What reaches the window from the user's hands by the routes a desktop
// really takes: Delete with its modifiers, text composed by dead keys or an
// input method, and a double click on the banner.
#include "support/window_fixture.h"

#include "support/url_catcher.h"

#include <QApplication>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>

using testing_support::WindowTest;

namespace {

// A key as the toolkit delivers it on X11 and Wayland: press and release,
// with the key's text.
void Key(QWidget* target, Qt::Key key, Qt::KeyboardModifiers modifiers, const QString& text) {
    QKeyEvent press(QEvent::KeyPress, key, modifiers, text);
    QApplication::sendEvent(target, &press);
    QKeyEvent release(QEvent::KeyRelease, key, modifiers, text);
    QApplication::sendEvent(target, &release);
}

using UserInputTest = WindowTest;

// Delete edits the box as in any text box; every modifier the box knows.
TEST_F(UserInputTest, DeleteEditsTheDurationBoxWithEveryModifier) {
    const struct {
        Qt::KeyboardModifiers modifiers;
        int cursor;
        bool selectAll;
        const char* after;
    } cases[] = {
        {Qt::NoModifier, 0, false, ""},       // deletes the character after the cursor
        {Qt::NoModifier, 1, false, "5"},      // nothing after the cursor: nothing to delete
        {Qt::ShiftModifier, 0, true, ""},     // cuts the selection
        {Qt::ControlModifier, 0, false, ""},  // deletes the word after the cursor
    };
    frmMain& w = Start();
    w.txtDur->setFocus();
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "modifiers " << c.modifiers.toInt() << " cursor " << c.cursor);
        w.txtDur->setText("5");
        w.txtDur->setCursorPosition(c.cursor);
        if (c.selectAll) w.txtDur->selectAll();
        Key(w.txtDur, Qt::Key_Delete, c.modifiers, QStringLiteral("\x7f"));
        EXPECT_EQ(w.txtDur->text().toStdString(), c.after);
    }
    // The rest of the filter holds: a control character typed is still refused.
    w.txtDur->setText("");
    Key(w.txtDur, Qt::Key_Escape, Qt::NoModifier, QStringLiteral("\x1b"));
    Key(w.txtDur, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
    Key(w.txtDur, Qt::Key_4, Qt::NoModifier, QStringLiteral("4"));
    EXPECT_EQ(w.txtDur->text(), "4");
}

// Dead keys, compose sequences and input methods commit text without a key
// press; only digits may enter the box that way too.
TEST_F(UserInputTest, ComposedTextEntersTheDurationBoxOnlyAsDigits) {
    const struct {
        const char* before;
        const char* preedit;
        const char* commit;
        const char* after;
    } cases[] = {
        {"", "", "\xC3\xA9", ""},   // dead acute + e
        {"", "", "^", ""},          // dead circumflex + space
        {"", "^", "", ""},          // still composing: nothing in the box
        {"", "", "7", "7"},         // an input method's digit goes in
        {"", "", "\xEF\xBC\x97", ""},  // a full-width seven is not a digit of the box
        {"", "", "4x", "4"},        // a mixed commit keeps its digits only
        {"", "", "\x08", ""},       // a Backspace as text is no character of the box
        {"3", "", "\xC3\xA9", "3"}, // the box keeps what it had
    };
    frmMain& w = Start();
    w.txtDur->setFocus();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.commit);
        w.txtDur->setText(QString::fromUtf8(c.before));
        w.txtDur->setCursorPosition(static_cast<int>(w.txtDur->text().size()));
        QInputMethodEvent event(QString::fromUtf8(c.preedit), {});
        event.setCommitString(QString::fromUtf8(c.commit));
        QApplication::sendEvent(w.txtDur, &event);
        EXPECT_EQ(w.txtDur->text().toStdString(), c.after);
        EXPECT_FALSE(w.txtDur->displayText().contains(QChar(u'^')));
        QInputMethodEvent done;  // ends any composition
        QApplication::sendEvent(w.txtDur, &done);
    }
}

// One double click opens one page: the toolkit raises Click for the first
// press and release only. Both orders in which a toolkit may hand over the
// second press are checked.
TEST_F(UserInputTest, ADoubleClickOnTheBannerOpensOnePage) {
    using T = QEvent::Type;
    const struct {
        const char* name;
        std::vector<T> events;
    } sequences[] = {
        {"press, release, double click, release",
         {T::MouseButtonPress, T::MouseButtonRelease, T::MouseButtonDblClick, T::MouseButtonRelease}},
        {"press, release, press, double click, release",
         {T::MouseButtonPress, T::MouseButtonRelease, T::MouseButtonPress, T::MouseButtonDblClick,
          T::MouseButtonRelease}},
    };
    frmMain& w = Start();
    for (QLabel* target : {w.Image1, w.Label2}) {
        for (const auto& sequence : sequences) {
            SCOPED_TRACE(sequence.name);
            testing_support::UrlCatcher catcher("https");
            const QPointF at(5, 5);
            for (const T type : sequence.events) {
                const Qt::MouseButtons held = type == T::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
                QMouseEvent event(type, at, target->mapToGlobal(at), Qt::LeftButton, held, Qt::NoModifier);
                QApplication::sendEvent(target, &event);
            }
            EXPECT_EQ(catcher.urls.size(), 1u);
        }
    }
    // A release without its press on the control (the press began elsewhere) opens nothing.
    testing_support::UrlCatcher catcher("https");
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(5, 5), w.Image1->mapToGlobal(QPointF(5, 5)),
                        Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(w.Image1, &release);
    EXPECT_TRUE(catcher.urls.empty());
}

}  // namespace
