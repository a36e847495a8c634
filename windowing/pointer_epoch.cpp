#include "windowing/pointer_epoch.h"

#include <QCoreApplication>
#include <QEvent>
#include <QPointer>

namespace platform {

namespace {

class PointerEvents final : public QObject {
public:
    explicit PointerEvents(QCoreApplication* app) : QObject(app) { app->installEventFilter(this); }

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

}  // namespace platform
