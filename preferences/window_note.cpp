// SPDX-License-Identifier: GPL-3.0-or-later
#include "preferences/window_note.h"

#include <QEvent>
#include <QLabel>
#include <QTimer>
#include <QWidget>

namespace preferences {

namespace {
// Shows a label laid over the bottom of a window, which a click or a timer hides without deleting
// it; the window owns it as its child.
class Note : public QLabel {
public:
    Note(const QString& text, QWidget* parent) : QLabel(text, parent) {}

protected:
    void mousePressEvent(QMouseEvent*) override { hide(); }
};
}  // namespace

QLabel* ShowWindowNote(QWidget& window, const QString& text) {
    auto* note = new Note(text, &window);
    note->setObjectName(QStringLiteral("lblNote"));
    note->setWordWrap(true);
    note->setMargin(4);
    note->setAutoFillBackground(true);
    note->setStyleSheet(QStringLiteral("background: #FFFFE1; color: black; border: 1px solid #808080;"));
    note->setToolTip(QStringLiteral("Click to hide"));
    const int width = window.width() - 16;
    // The width must be fixed before adjustSize, so that the height fits the wrapped text; move
    // then needs that height.
    note->setFixedWidth(width);
    note->adjustSize();
    note->move(8, window.height() - note->height() - 8);
    note->raise();
    note->show();
    // With the note as context, the timer's call is dropped if the window destroys the note first.
    QTimer::singleShot(30000, note, [note] { note->hide(); });
    return note;
}

}  // namespace preferences
