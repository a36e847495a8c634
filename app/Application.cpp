// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/Application.h"

#include "app/Dispatch.h"
#include "app/version.h"
#include "runtime/resources_init.h"

Application::Application(int& argc, char** argv) : QApplication(argc, argv) {
    setApplicationName(QStringLiteral("Strumlight"));
    setOrganizationName(QStringLiteral("Strumlight"));
    setApplicationVersion(QString::fromLatin1(strumlight::kVersion));
    setDesktopFileName(QStringLiteral("strumlight"));
    InitStrumlightResources();
}

bool Application::notify(QObject* receiver, QEvent* event) {
    // Handlers guard themselves; this catches whatever a slot or event
    // override lets through, so it never unwinds into the event loop.
    bool handled = false;
    app::dispatch::RunOrReport([&] { handled = QApplication::notify(receiver, event); });
    return handled;
}
