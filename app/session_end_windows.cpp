// SPDX-License-Identifier: GPL-3.0-or-later
// Windows: a console's control events (Ctrl+C, Ctrl+Break, the console
// closing, log-off, shut-down) end the session the way the signals do on
// Linux: the handler, on a thread the system starts, only queues `end` to the
// window thread and waits a little for it to run. The window itself ending
// with the session goes through Qt's own close and quit.
#include "app/session_end.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <stdexcept>
#include <thread>

#define WIN32_LEAN_AND_MEAN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

namespace app::session_end {

namespace {

void (*g_end)() = nullptr;
void (*g_last)() = nullptr;
std::atomic<bool> g_ended{false};

BOOL WINAPI OnControl(DWORD /*event*/) {
    QCoreApplication* application = QCoreApplication::instance();
    if (!application || !g_end)
        return FALSE;
    QMetaObject::invokeMethod(
        application,
        [] {
            try {
                g_end();
            } catch (...) {
            }
            g_ended = true;
        },
        Qt::QueuedConnection);
    // The system ends the process when the handler returns from a close,
    // log-off or shut-down event: give the window thread a few seconds.
    for (int i = 0; i < 250 && !g_ended; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return TRUE;
}

void RunLast() {
    if (g_last)
        g_last();
}

}  // namespace

void CatchEndSignals(void (*end)()) {
    if (g_end)
        return;
    g_end = end;
    if (!SetConsoleCtrlHandler(OnControl, TRUE))
        throw std::runtime_error("cannot catch the session's end");
}

void AtExit(void (*last)()) {
    if (g_last)
        return;
    g_last = last;
    std::atexit(RunLast);
}

}  // namespace app::session_end
