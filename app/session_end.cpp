// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/session_end.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <stdexcept>
#include <unistd.h>

namespace app::session_end {

namespace {

// Carries a signal out of its handler and into the Qt event loop through a pipe, where end can run
// as ordinary code; a separate path runs last through std::atexit. The application object must
// exist before CatchEndSignals, as it becomes the notifier's parent.
int g_pipe[2] = {-1, -1};
void (*g_end)() = nullptr;
void (*g_last)() = nullptr;

// Async-signal-safe: one write to a non-blocking pipe, errno kept.
void OnSignal(int) {
    const int saved = errno;
    const char byte = 1;
    // A full pipe makes this write fail harmlessly: the bytes still unread already wake the
    // notifier.
    [[maybe_unused]] const ssize_t written = write(g_pipe[1], &byte, 1);
    errno = saved;
}

void RunLast() {
    if (g_last)
        g_last();
}

}  // namespace

void CatchEndSignals(void (*end)()) {
    if (g_end)
        return;
    if (pipe2(g_pipe, O_NONBLOCK | O_CLOEXEC) != 0)
        throw std::runtime_error("no pipe for the session's end");
    // Set before the handlers are installed, so a signal arriving at once finds its callback.
    g_end = end;
    // The notifier lives as long as the application and reads on its thread.
    auto* notifier = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [] {
        char bytes[64];
        // Empties the pipe, so several signals that arrived together lead to one call of end; the
        // non-blocking read returns -1 once nothing is left.
        while (read(g_pipe[0], bytes, sizeof bytes) > 0) {
        }
        try {
            g_end();
        } catch (...) {
        }
    });
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signal : {SIGTERM, SIGHUP, SIGINT})
        if (sigaction(signal, &action, nullptr) != 0)
            throw std::runtime_error("cannot catch the session's end");
}

void AtExit(void (*last)()) {
    if (g_last)
        return;
    g_last = last;
    std::atexit(RunLast);
}

}  // namespace app::session_end
