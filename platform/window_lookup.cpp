/*
 * Answers which widget lies under a screen point and repeats its last answer for as long as
 * nothing relevant has happened. An application-wide event filter raises a counter on pointer,
 * geometry, visibility and stacking events. WidgetOnTopAt keeps its answer together with the point
 * and the counter's value, and asks Qt again only when one of these differs or the kept widget has
 * been deleted. The filter is made on the first call, so it needs a live application object.
 */
#include "platform/window_lookup.h"

#include <QApplication>
#include <QEvent>
#include <QPointer>
#include <QWidget>

namespace platform {

namespace {

class PointerEvents final : public QObject {
public:
    explicit PointerEvents(QCoreApplication* app) : QObject(app) { app->installEventFilter(this); }

    // Starts one above answerEpoch, so the first lookup cannot match the empty cache, not even for
    // the point (0, 0).
    unsigned long long epoch = 1;

    // The last answer of WidgetOnTopAt.
    unsigned long long answerEpoch = 0;
    QPoint answerPoint;
    bool answered = false;  // the answer was a widget (it may since have been deleted)
    QPointer<QWidget> answer;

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
        // The filter only counts: false lets the event go on to its receiver.
        return false;
    }
};

PointerEvents* Events() {
    static QPointer<PointerEvents> events;  // goes with the application object
    if (events.isNull() && qApp != nullptr)
        events = new PointerEvents(qApp);
    return events.data();
}

}  // namespace

unsigned long long PointerEpoch() {
    PointerEvents* events = Events();
    return events != nullptr ? events->epoch : 0;
}

QWidget* WidgetOnTopAt(QPoint globalPoint) {
    PointerEvents* e = Events();
    if (e == nullptr)
        return nullptr;
    // Finding no widget is an answer worth keeping too. `answered` tells it apart from a widget
    // deleted since, whose QPointer has turned null.
    if (e->answerEpoch != e->epoch || e->answerPoint != globalPoint || (e->answered && e->answer.isNull())) {
        e->answer = QApplication::widgetAt(globalPoint);
        e->answered = !e->answer.isNull();
        e->answerPoint = globalPoint;
        e->answerEpoch = e->epoch;
    }
    return e->answer.data();
}

}  // namespace platform
