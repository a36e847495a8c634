// SPDX-License-Identifier: GPL-3.0-or-later
// The whole program on a real Wayland compositor (headless sway), natively
// through Qt's wayland platform: the window at its fixed size, hovering
// that follows the pointer into and out of a string button, also straight
// out of the window, a click that plays a note, and the settings, whose
// Left and Top the program cannot know there and must keep.
#include "app/Instruments.h"
#include "support/wayland_session.h"

#include <QByteArray>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QStringList>
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#ifndef STRUMLIGHT_TOOLS_DIR
#error "STRUMLIGHT_TOOLS_DIR must name the folder of the test tools"
#endif

using testing_support::WaylandSession;

namespace {

// The driver with --live, read as it runs.
class LiveDriver {
public:
    LiveDriver(const WaylandSession& session, const QStringList& args) {
        process_.setProcessEnvironment([&] {
            QProcessEnvironment env = session.ClientEnvironment();
            env.insert("QT_QPA_PLATFORM", "wayland");
            env.insert("QT_WAYLAND_DISABLE_WINDOWDECORATION", "1");
            return env;
        }());
        const QStringList command = session.AsUser(QStringList{STRUMLIGHT_TOOLS_DIR "/strumlight_driver"} + args);
        process_.start(command.first(), command.mid(1));
    }
    ~LiveDriver() {
        if (process_.state() != QProcess::NotRunning) {
            process_.kill();
            process_.waitForFinished(2000);
        }
    }

    // Waits up to `ms` for a report `what` ("hover 0 enter": the line
    // "hover <ms> 0 enter") after the reports already taken; true when it
    // came.
    bool WaitFor(const QString& what, int ms = 5000) {
        const QString kind = what.section(' ', 0, 0);
        const QString rest = what.section(' ', 1);
        QElapsedTimer waited;
        waited.start();
        while (true) {
            Read();
            for (; taken_ < lines_.size(); ++taken_) {
                const QString& line = lines_[taken_];
                if (line.section(' ', 0, 0) == kind && (rest.isEmpty() || line.section(' ', 2) == rest)) {
                    ++taken_;
                    return true;
                }
            }
            if (waited.elapsed() > ms || process_.state() == QProcess::NotRunning)
                return false;
            process_.waitForReadyRead(100);
        }
    }
    void Send(const QByteArray& line) {
        process_.write(line + "\n");
        process_.waitForBytesWritten(1000);
    }
    bool Finish(int ms = 20000) {
        process_.closeWriteChannel();
        const bool ended = process_.waitForFinished(ms);
        Read();
        return ended && process_.exitStatus() == QProcess::NormalExit && process_.exitCode() == 0;
    }
    const QStringList& Lines() const { return lines_; }
    std::string Output() const { return lines_.join('\n').toStdString() + "\n" + errors_.toStdString(); }

private:
    void Read() {
        buffer_ += process_.readAllStandardOutput();
        errors_ += process_.readAllStandardError();
        for (int end = buffer_.indexOf('\n'); end >= 0; end = buffer_.indexOf('\n')) {
            lines_.push_back(QString::fromUtf8(buffer_.left(end)));
            buffer_.remove(0, end + 1);
        }
    }

    QProcess process_;
    QByteArray buffer_;
    QByteArray errors_;
    QStringList lines_;
    qsizetype taken_ = 0;
};

std::map<QString, QString> ReadSettings(const QString& path) {
    std::map<QString, QString> keys;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return keys;
    for (const QByteArray& line : file.readAll().split('\n')) {
        const int eq = line.indexOf('=');
        if (eq > 0)
            keys[QString::fromUtf8(line.left(eq))] = QString::fromUtf8(line.mid(eq + 1));
    }
    return keys;
}

}  // namespace

TEST(Wayland, HoverClickAndSettingsOnSway) {
    WaylandSession session;
    std::string why;
    if (!session.Start(STRUMLIGHT_TOOLS_DIR "/virtual_pointer", &why))
        GTEST_SKIP() << "no Wayland compositor for this test: " << why;

    // Stored settings, among them a place the window cannot take here.
    const QString settingsDir = session.ConfigHome() + "/Strumlight";
    const QString settingsFile = settingsDir + "/Strumlight.ini";
    ASSERT_TRUE(QDir().mkpath(settingsDir));
    const std::map<QString, QString> stored = {
        {"Left", "1234"}, {"Top", "567"}, {"WS", "0"},
        {"Instrument", app::instruments::DisplayNames[4]}, {"Tuning", "Dropped-D"}, {"Dur", "3"}};
    {
        QFile file(settingsFile);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("[Main]\n");
        for (const auto& [key, value] : stored)
            file.write((key + "=" + value + "\n").toUtf8());
    }
    ASSERT_EQ(chown(settingsDir.toLocal8Bit().constData(), session.Uid(), session.Gid()), 0);
    ASSERT_EQ(chown(settingsFile.toLocal8Bit().constData(), session.Uid(), session.Gid()), 0);

    ASSERT_TRUE(session.PointerTo(5, 5));
    LiveDriver driver(session, {"--live", "1:dur=1"});
    ASSERT_TRUE(driver.WaitFor("shown", 20000)) << driver.Output();

    // The window stands at its fixed size, floating, as sway places fixed-size
    // windows; the client area is where the pointer is aimed.
    // Once sway has placed it: the same place twice, 300 ms apart.
    std::optional<QJsonObject> window;
    std::optional<QJsonObject> before;
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < 10000) {
        window = session.Window("Strumlight");
        if (window && before && window->value("rect") == before->value("rect") &&
            window->value("window_rect") == before->value("window_rect"))
            break;
        before = window;
        QThread::msleep(300);
    }
    ASSERT_TRUE(window) << "sway has no window named Strumlight";
    EXPECT_EQ(window->value("type").toString(), "floating_con");
    const QJsonObject rect = window->value("rect").toObject();
    const QJsonObject inner = window->value("window_rect").toObject();
    EXPECT_EQ(inner.value("width").toInt(), 467);
    EXPECT_EQ(inner.value("height").toInt(), 450);
    const int originX = rect.value("x").toInt() + inner.value("x").toInt();
    const int originY = rect.value("y").toInt() + inner.value("y").toInt();

    // cmdNote(0) lies at (8, 104), 177 x 33; cmdNote(1) 40 pixels lower.
    ASSERT_TRUE(session.PointerTo(originX + 96, originY + 120));
    EXPECT_TRUE(driver.WaitFor("hover 0 enter")) << driver.Output();
    if (qEnvironmentVariableIsSet("STRUMLIGHT_SHOTS_DIR"))
        session.Screenshot(qEnvironmentVariable("STRUMLIGHT_SHOTS_DIR") + "/wayland-hover.png");

    // Straight from the button out of the window, to its left.
    ASSERT_TRUE(session.PointerTo(originX - 30, originY + 120));
    EXPECT_TRUE(driver.WaitFor("hover 0 leave")) << driver.Output();

    // Into the second button and a click there: it plays its note.
    ASSERT_TRUE(session.PointerTo(originX + 96, originY + 160));
    EXPECT_TRUE(driver.WaitFor("hover 1 enter")) << driver.Output();
    ASSERT_TRUE(session.LeftButton(true));
    ASSERT_TRUE(session.LeftButton(false));
    EXPECT_TRUE(driver.WaitFor("note 1")) << driver.Output();
    // Off the button onto the window's own surface.
    ASSERT_TRUE(session.PointerTo(originX + 96, originY + 30));
    EXPECT_TRUE(driver.WaitFor("hover 1 leave")) << driver.Output();

    driver.Send("close");
    ASSERT_TRUE(driver.Finish()) << driver.Output();

    // Dropped-D's second string is B-2, note 59 (0x3B): a note-on went out.
    EXPECT_TRUE(std::any_of(driver.Lines().begin(), driver.Lines().end(), [](const QString& l) {
        return l.startsWith("midi ") && l.right(4).startsWith("3B9");
    })) << driver.Output();

    // Left and Top are kept as stored; the rest went round unchanged, the
    // duration as the user typed it.
    std::map<QString, QString> saved = ReadSettings(settingsFile);
    std::map<QString, QString> expected = stored;
    expected["Dur"] = "1";
    EXPECT_EQ(saved, expected);
}
