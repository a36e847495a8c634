// A PulseAudio server of the test's own: its socket in a temporary folder,
// a null sink "nullsink" at 48 kHz whose monitor "nullsink.monitor" records
// what is played into it. Started for real; a test skips only when it
// cannot start (no pulseaudio installed, say).
#pragma once

#include <QDir>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <string>

namespace test_support {

class PrivatePulse {
public:
    PrivatePulse() {
        if (!folder_.isValid()) {
            why_ = "no temporary folder";
            return;
        }
        const QString pulse = QStandardPaths::findExecutable(QStringLiteral("pulseaudio"));
        const QString pactl = QStandardPaths::findExecutable(QStringLiteral("pactl"));
        if (pulse.isEmpty() || pactl.isEmpty()) {
            why_ = "pulseaudio or pactl is not installed (scripts/install-deps installs them)";
            return;
        }
        const QString root = folder_.path();
        QDir(root).mkpath(QStringLiteral("pulse"));
        QDir(root).mkpath(QStringLiteral("state"));
        socket_ = root + QStringLiteral("/pulse/native");
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), root);
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), root);
        env.insert(QStringLiteral("PULSE_RUNTIME_PATH"), root + QStringLiteral("/pulse"));
        env.insert(QStringLiteral("PULSE_STATE_PATH"), root + QStringLiteral("/state"));
        env.remove(QStringLiteral("PULSE_SERVER"));
        server_.setProcessEnvironment(env);
        server_.setProcessChannelMode(QProcess::MergedChannels);
        server_.start(pulse, {QStringLiteral("-n"), QStringLiteral("--daemonize=no"),
                              QStringLiteral("--exit-idle-time=-1"), QStringLiteral("--use-pid-file=no"),
                              QStringLiteral("--log-target=stderr"), QStringLiteral("-L"),
                              QStringLiteral("module-native-protocol-unix socket=%1 auth-anonymous=1").arg(socket_),
                              QStringLiteral("-L"),
                              QStringLiteral("module-null-sink sink_name=nullsink rate=48000 norewinds=1")});
        if (!server_.waitForStarted(5000)) {
            why_ = "pulseaudio did not start";
            return;
        }
        for (int i = 0; i < 100; ++i) {
            QProcess info;
            info.setProcessEnvironment(Environment());
            info.start(pactl, {QStringLiteral("info")});
            if (info.waitForFinished(3000) && info.exitStatus() == QProcess::NormalExit && info.exitCode() == 0) {
                running_ = true;
                return;
            }
            if (server_.state() != QProcess::Running)
                break;
            QThread::msleep(100);
        }
        why_ = "pulseaudio did not answer: " + server_.readAll().right(400).toStdString();
    }

    ~PrivatePulse() {
        if (server_.state() != QProcess::NotRunning) {
            server_.terminate();
            if (!server_.waitForFinished(5000)) {
                server_.kill();
                server_.waitForFinished(2000);
            }
        }
    }

    bool Running() const { return running_; }
    const std::string& Why() const { return why_; }
    QString Server() const { return QStringLiteral("unix:") + socket_; }
    // The process environment with PULSE_SERVER pointing here.
    QProcessEnvironment Environment() const {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("PULSE_SERVER"), Server());
        return env;
    }
    QString Folder() const { return folder_.path(); }

private:
    QTemporaryDir folder_;
    QProcess server_;
    QString socket_;
    bool running_ = false;
    std::string why_;
};

}  // namespace test_support
