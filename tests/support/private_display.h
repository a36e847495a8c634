// SPDX-License-Identifier: GPL-3.0-or-later
// A private X display for tests that need a real window system: Xvfb on a
// display number it picks itself (-displayfd), optionally with the openbox
// window manager. Everything started is ended with the object.
#pragma once

#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QString>
#include <QThread>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <string>

namespace testing_support {

class PrivateDisplay {
public:
    // `why` is empty when the display runs; otherwise it says what is missing.
    explicit PrivateDisplay(bool withWindowManager) {
        const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
        if (xvfb.isEmpty()) {
            why = "Xvfb is not installed";
            return;
        }
        int fds[2];
        if (pipe(fds) != 0) {
            why = "no pipe";
            return;
        }
        server_.setProgram(xvfb);
        server_.setArguments({QStringLiteral("-displayfd"), QString::number(fds[1]), QStringLiteral("-screen"),
                              QStringLiteral("0"), QStringLiteral("1280x1024x24"), QStringLiteral("-nolisten"),
                              QStringLiteral("tcp")});
        server_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        const int writeEnd = fds[1];
        server_.setChildProcessModifier([writeEnd] { fcntl(writeEnd, F_SETFD, 0); });
        server_.start();
        close(fds[1]);
        std::string number;
        pollfd wait{fds[0], POLLIN, 0};
        while (poll(&wait, 1, 10000) > 0) {
            char c = 0;
            if (read(fds[0], &c, 1) != 1 || c == '\n')
                break;
            number += c;
        }
        close(fds[0]);
        if (number.empty()) {
            why = "Xvfb did not start";
            return;
        }
        name = QStringLiteral(":") + QString::fromStdString(number);
        if (!withWindowManager)
            return;
        const QString openbox = QStandardPaths::findExecutable(QStringLiteral("openbox"));
        if (openbox.isEmpty()) {
            why = "openbox is not installed";
            return;
        }
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), name);
        manager_.setProcessEnvironment(env);
        manager_.start(openbox, {QStringLiteral("--sm-disable")});
        if (!manager_.waitForStarted(5000)) {
            why = "openbox did not start";
            return;
        }
        QThread::msleep(500);  // until it manages the screen
    }

    ~PrivateDisplay() {
        for (QProcess* p : {&manager_, &server_}) {
            if (p->state() != QProcess::NotRunning) {
                p->terminate();
                if (!p->waitForFinished(3000)) {
                    p->kill();
                    p->waitForFinished(3000);
                }
            }
        }
    }

    // Ends the X server at once, as a crash or a lost connection would.
    void KillServer() {
        server_.kill();
        server_.waitForFinished(5000);
    }

    QString name;  // ":<n>"
    std::string why;

private:
    QProcess server_;
    QProcess manager_;
};

}  // namespace testing_support
