#include "platform/window_lookup.h"

#include <QApplication>
#include <QEvent>
#include <QPointer>
#include <QWidget>

namespace platform {

namespace {

// What is on top at a fixed point changes only when a window appears, goes,
// moves, changes size or place in the stacking order, or when the pointer
// crosses into or out of one of our windows, which the display server
// reports with enter/leave even while the pointer stands still (another
// program's window raised over ours, say). Each of those reaches some object
// of ours as one of the events below, so the answer is kept until then.
class Remembered final : public QObject {
public:
    explicit Remembered(QCoreApplication* app) : QObject(app) { app->installEventFilter(this); }

    QWidget* At(QPoint point) {
        if (!valid_ || point != point_ || (answered_ && widget_.isNull())) {
            widget_ = QApplication::widgetAt(point);
            answered_ = !widget_.isNull();
            point_ = point;
            valid_ = true;
        }
        return widget_.data();
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        switch (event->type()) {
        case QEvent::Enter:
        case QEvent::Leave:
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
        case QEvent::EnabledChange:
        case QEvent::ApplicationStateChange:
        case QEvent::Expose:
        case QEvent::PlatformSurface:
            valid_ = false;
            break;
        default:
            break;
        }
        return false;
    }

private:
    bool valid_ = false;
    bool answered_ = false;  // the answer was a widget (it may since have been deleted)
    QPoint point_;
    QPointer<QWidget> widget_;
};

}  // namespace

QWidget* WidgetOnTopAt(QPoint globalPoint) {
    if (qApp == nullptr)
        return nullptr;
    static QPointer<Remembered> remembered;  // goes with the application object
    if (remembered.isNull())
        remembered = new Remembered(qApp);
    return remembered->At(globalPoint);
}

}  // namespace platform
