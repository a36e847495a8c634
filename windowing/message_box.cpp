// SPDX-License-Identifier: GPL-3.0-or-later
#include "windowing/message_box.h"

#include <QApplication>
#include <QMessageBox>

namespace windowing {

// Builds a modal Qt message box from the style bits, runs it and turns the button back into the
// classic answer number. Style 36 (4 + 32) shows Yes and No with the question icon.
int MsgBox(const std::string& text, int style, const std::string& title) {
    QMessageBox box(QApplication::activeWindow());
    box.setWindowTitle(QString::fromStdString(title));
    box.setText(QString::fromStdString(text));
    if (style & vbCritical)
        box.setIcon(QMessageBox::Critical);
    else if (style & vbQuestion)
        box.setIcon(QMessageBox::Question);
    if ((style & 0xF) == vbYesNo) {
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        box.setDefaultButton(QMessageBox::Yes);
        // Escape or closing the window then counts as No.
        box.setEscapeButton(QMessageBox::No);
    } else {
        box.setStandardButtons(QMessageBox::Ok);
    }
    const int answer = box.exec();
    switch (answer) {
    case QMessageBox::Yes: return vbYes;
    case QMessageBox::No: return vbNo;
    // An OK box ends here with 1.
    default: return (style & 0xF) == vbYesNo ? vbNo : vbOK;
    }
}

}  // namespace windowing
