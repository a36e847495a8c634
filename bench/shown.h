// SPDX-License-Identifier: GPL-3.0-or-later
// Tells when a window is first on screen: exposed by the window system and
// painted (Qt paints a widget window while handling its first expose).
#pragma once

#include <QEvent>
#include <QObject>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <functional>

namespace bench {

class ShownWatcher : public QObject {
public:
    ShownWatcher(QWidget* widget, std::function<void()> done) : done_(std::move(done)) {
        QWindow* window = widget->windowHandle();
        if (window != nullptr && window->isExposed())
            Fire();
        else if (window != nullptr)
            window->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Expose && static_cast<QWindow*>(watched)->isExposed()) {
            watched->removeEventFilter(this);
            Fire();
        }
        return false;
    }

private:
    // After the expose has been handled, that is, after the first paint.
    void Fire() {
        QTimer::singleShot(0, this, [this] {
            if (done_)
                done_();
            done_ = nullptr;
        });
    }
    std::function<void()> done_;
};

}  // namespace bench
