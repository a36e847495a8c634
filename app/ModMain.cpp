// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/ModMain.h"

#include "app/Dispatch.h"
#include "app/frmMain.h"
#include "app/session_end.h"
#include "windowing/common_controls.h"
#include "runtime/screen.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <cstdio>
#include <exception>
#include <memory>

namespace ModMain {

namespace {
std::unique_ptr<frmMain>& TheWindow() {
    static std::unique_ptr<frmMain> window;
    return window;
}

// The process is ending through exit() with the window still open: the
// toolkit does so when the display connection is lost. Nothing may be shown
// or asked of the window system any more, so the close's work runs by itself.
void SaveAtExit() {
    frmMain* window = TheWindow().get();
    if (!window)
        return;  // main returned after the window was released
    if (!window->Unloaded()) {
        try {
            window->QueryUnload();
        } catch (const std::exception& error) {
            std::fprintf(stderr, "strumlight: %s\n", error.what());
        } catch (...) {
            std::fprintf(stderr, "strumlight: the settings could not be saved\n");
        }
    }
    // The window is never destroyed now: its destructor would ask the
    // toolkit, itself being torn down, to close it, and crash the exit.
    static_cast<void>(TheWindow().release());
}
}  // namespace

double Screen::Width() const { return runtime::ScreenWidthTwips(); }
double Screen::Height() const { return runtime::ScreenHeightTwips(); }

void Main() {
    // From here on a failing step is passed over.
    windowing::INITCOMMONCONTROLSEX request{sizeof(windowing::INITCOMMONCONTROLSEX), windowing::ICC_USEREX_CLASSES};
    windowing::InitCommonControlsEx(&request);
    try {
        app::session_end::CatchEndSignals(EndSession);
    } catch (...) {
    }
    try {
        auto& window = TheWindow();
        if (!window)
            window = std::make_unique<frmMain>();
        window->Show();
    } catch (...) {
    }
    try {
        app::session_end::AtExit(SaveAtExit);
    } catch (...) {
    }
}

void EndSession() {
    frmMain* window = TheWindow().get();
    if (window && !window->Unloaded()) {
        const app::dispatch::QuietReports quiet;
        window->close();
    }
    // Every event loop ends, a message box's included; the main loop also
    // when it has not started yet (the signal came while the window loaded).
    QCoreApplication::exit(0);
    QMetaObject::invokeMethod(QCoreApplication::instance(), &QCoreApplication::quit, Qt::QueuedConnection);
}

frmMain* MainWindow() { return TheWindow().get(); }

void Shutdown() { TheWindow().reset(); }

}  // namespace ModMain
