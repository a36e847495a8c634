// SPDX-License-Identifier: GPL-3.0-or-later
#include "runtime/event_pump.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

namespace runtime {

namespace {

class QtPump final : public EventPump {
public:
    void DoEvents() override { QCoreApplication::processEvents(QEventLoop::AllEvents); }

    void WaitForEvents(int timeoutMs) override {
        // A precise single-shot timer bounds the wait: its own event wakes the
        // blocking processEvents call if nothing else does first.
        QTimer wake;
        wake.setSingleShot(true);
        wake.setTimerType(Qt::PreciseTimer);
        wake.start(timeoutMs > 0 ? timeoutMs : 0);
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
};

}  // namespace

EventPump& QtEventPump() {
    static QtPump pump;
    return pump;
}

}  // namespace runtime
