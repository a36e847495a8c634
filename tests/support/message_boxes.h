// SPDX-License-Identifier: GPL-3.0-or-later
// Answers the real modal message boxes the program shows, as a user would,
// and remembers what each one said.
#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTimer>

#include <string>
#include <vector>

namespace testing_support {

// Polls on a 5 ms timer, which still fires while the opening code is blocked because a modal box
// runs an event loop of its own, and records the message box it finds in `seen` before clicking
// the chosen button.
class MessageBoxAnswerer {
public:
    struct Seen {
        std::string text, title;
        QMessageBox::Icon icon;
        QMessageBox::StandardButtons buttons;
    };

    explicit MessageBoxAnswerer(QMessageBox::StandardButton answer = QMessageBox::Ok) : answer_(answer) {
        timer_.setInterval(5);
        QObject::connect(&timer_, &QTimer::timeout, [this] { Poll(); });
        timer_.start();
    }

    void Answer(QMessageBox::StandardButton answer) { answer_ = answer; }

    std::vector<Seen> seen;

private:
    void Poll() {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || !box->isVisible())
            return;
        // Copied before the click, which may close the box.
        seen.push_back({box->text().toStdString(), box->windowTitle().toStdString(), box->icon(),
                        box->standardButtons()});
        QAbstractButton* button = box->button(answer_);
        // A Yes/No box met while the answer is Ok gets its first button instead, so it does not
        // stay open.
        if (!button) button = box->buttons().value(0);
        button->click();
    }

    QMessageBox::StandardButton answer_;
    QTimer timer_;
};

}  // namespace testing_support
