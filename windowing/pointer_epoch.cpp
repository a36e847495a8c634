// SPDX-License-Identifier: GPL-3.0-or-later
#include "windowing/pointer_epoch.h"

#include "windowing/gdi.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QPointer>
#include <QWidget>

namespace windowing {

namespace {

// Keeps the cursor position and the widget under it, so that repeated hover checks need not ask
// for them each time. An event filter on the application counts events that may change the answer,
// and a second counter follows the passes of the event loop. LookAtCursor compares the counter
// that suits the cursor source with the one stored at the last look, and asks again when they
// differ. ForgetCursorLook drops the stored look whatever the counters say.
class PointerEvents final : public QObject {
public:
    explicit PointerEvents(QCoreApplication* app) : QObject(app) { app->installEventFilter(this); }

    // Starts at 1, so a new filter's count differs from the 0 that PointerEpoch gives without an
    // application object.
    unsigned long long epoch = 1;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        switch (event->type()) {
        case QEvent::MouseMove:
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::Enter:
        case QEvent::Leave:
        case QEvent::DragEnter:
        case QEvent::DragLeave:
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::Show:
        case QEvent::Hide:
        case QEvent::ShowToParent:
        case QEvent::HideToParent:
        case QEvent::ZOrderChange:
        case QEvent::WindowStateChange:
        case QEvent::ParentChange:
        case QEvent::ChildRemoved:
        case QEvent::ApplicationStateChange:
        case QEvent::Expose:
        case QEvent::PlatformSurface:
            ++epoch;
            break;
        default:
            break;
        }
        // The filter only counts; returning false lets the event go on to its receiver.
        return false;
    }
};

}  // namespace

unsigned long long PointerEpoch() {
    static QPointer<PointerEvents> events;  // goes with the application object
    if (events.isNull() && qApp != nullptr)
        events = new PointerEvents(qApp);
    return events.isNull() ? 0 : events->epoch;
}

namespace {

// The passes of the thread's event loop: the count goes up whenever the
// loop is about to wait for events or has just been woken.
unsigned long long EventLoopPass() {
    static unsigned long long pass = 0;
    static QPointer<QAbstractEventDispatcher> watched;
    QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance();
    // A changed dispatcher counts as a new pass and needs its own connections.
    if (dispatcher != watched) {
        watched = dispatcher;
        ++pass;
        if (dispatcher != nullptr) {
            QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, [] { ++pass; });
            QObject::connect(dispatcher, &QAbstractEventDispatcher::awake, [] { ++pass; });
        }
    }
    return pass;
}

// The look, kept as described at LookAtCursor.
class CursorLook {
public:
    void Look(POINTAPI* position, HWND* window) {
        const unsigned source = CursorSourceGeneration();
        bool fresh = valid_ && source == source_;
        unsigned long long epoch = 0;
        unsigned long long pass = 0;
        if (CursorSourcesAreReal()) {
            epoch = PointerEpoch();
            fresh = fresh && epoch == epoch_;
        } else {
            pass = EventLoopPass();
            // The limit is in nanoseconds: within one pass a look 1.5 ms old is reused, one 3 ms
            // old is taken again.
            fresh = fresh && pass == pass_ && taken_.isValid() && taken_.nsecsElapsed() <= 2000000;
        }
        if (!fresh) {
            GetCursorPos(&position_);
            window_ = WindowFromPoint(position_);
            // These counts were read before the two calls above, so an event handled during them
            // makes the next look ask again.
            epoch_ = epoch;
            pass_ = pass;
            source_ = source;
            taken_.start();
            valid_ = true;
        }
        *position = position_;
        *window = window_;
    }
    void Forget() { valid_ = false; }

private:
    bool valid_ = false;
    unsigned long long epoch_ = 0;
    unsigned long long pass_ = 0;
    unsigned source_ = 0;  // the cursor sources it came from
    QElapsedTimer taken_;
    POINTAPI position_{};
    // Becomes null when the widget is destroyed, so a kept look never hands out a dangling
    // pointer.
    QPointer<QWidget> window_;
};

CursorLook& TheCursorLook() {
    static CursorLook look;  // the GUI thread's: buttons live there
    return look;
}

}  // namespace

void LookAtCursor(POINTAPI* position, HWND* window) { TheCursorLook().Look(position, window); }

void ForgetCursorLook() { TheCursorLook().Forget(); }

}  // namespace windowing
