// SPDX-License-Identifier: GPL-3.0-or-later
// The program's Qt application: every event goes through the error boundary.
#pragma once

#include <QApplication>

class Application : public QApplication {
public:
    Application(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;
};
