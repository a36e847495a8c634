// SPDX-License-Identifier: GPL-3.0-or-later
// The session ends without the window's close: a signal from the session, or
// the display connection lost under the program. The program runs as its
// entry point runs it (tools/strumlight_driver.cpp plays the user); each
// ending must leave the settings saved as a close saves them, and the device
// closed.
#include "runtime/settings_store.h"
#include "support/private_display.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <csignal>
#include <string>

namespace {

// The driver, started and left running until it has reported its window.
class RunningProgram {
public:
    RunningProgram(const QString& configHome, const QString& platform, const QString& display,
                   const QStringList& steps) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_CONFIG_HOME", configHome);
        env.insert("QT_QPA_PLATFORM", platform);
        if (!display.isEmpty()) env.insert("DISPLAY", display);
        process.setProcessEnvironment(env);
        process.start(QStringLiteral(STRUMLIGHT_TOOLS_DIR "/strumlight_driver"), steps);
    }
    ~RunningProgram() {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(5000);
        }
    }

    // Waits for the driver's "report" line: the window is up and its steps done.
    bool WaitForReport() {
        QElapsedTimer waited;
        waited.start();
        while (output.find("report ") == std::string::npos && waited.elapsed() < 20000) {
            process.waitForReadyRead(500);
            output += process.readAllStandardOutput().toStdString();
            if (process.state() == QProcess::NotRunning) break;
        }
        return output.find("report ") != std::string::npos;
    }

    bool Finish() {
        const bool finished = process.waitForFinished(20000);
        output += process.readAllStandardOutput().toStdString();
        errors = process.readAllStandardError().toStdString();
        return finished;
    }

    QProcess process;
    std::string output, errors;
};

std::string Setting(const QString& configHome, const char* key) {
    runtime::SetUserSettingsFolder(configHome.toStdString());
    return runtime::UserSettings().GetSetting("Strumlight", "Main", key, "<absent>");
}

// The device was closed, and when it was, the settings were already saved.
void ExpectDeviceClosedAfterTheSave(const RunningProgram& program, const char* savedLine) {
    const auto at = program.output.find("device-closed ");
    ASSERT_NE(at, std::string::npos) << "the device must be closed\n" << program.output;
    const std::string line = program.output.substr(at, program.output.find('\n', at) - at);
    const QByteArray settings =
        QByteArray::fromBase64(QByteArray::fromStdString(line.substr(line.find("settings=") + 9)));
    EXPECT_TRUE(settings.contains(savedLine)) << "saved before the device closed: " << settings.toStdString();
}

// What the user changed before the session ended.
const QStringList kUserSteps = {"0:dur=7", "0:inst=4", "0:tune=3", "100:report"};

void ExpectSavedAsAClose(const QString& home, const RunningProgram& program) {
    EXPECT_EQ(Setting(home, "Dur"), "7");
    EXPECT_EQ(Setting(home, "Instrument"), "Electric Guitar (Muted)");
    EXPECT_EQ(Setting(home, "Tuning"), "Double Dropped-D");
    EXPECT_EQ(Setting(home, "WS"), "0");
    EXPECT_NE(Setting(home, "Left"), "<absent>");
    EXPECT_NE(Setting(home, "Top"), "<absent>");
    ExpectDeviceClosedAfterTheSave(program, "Dur=7");
}

TEST(SessionEnd, EachEndingSignalSavesAndClosesTheDeviceAsACloseDoes) {
    for (const int signal : {SIGTERM, SIGHUP, SIGINT}) {
        SCOPED_TRACE(strsignal(signal));
        QTemporaryDir home;
        RunningProgram program(home.path(), "offscreen", QString(), kUserSteps);
        ASSERT_TRUE(program.WaitForReport()) << program.output;
        kill(static_cast<pid_t>(program.process.processId()), signal);
        ASSERT_TRUE(program.Finish()) << "a signal must end the program";
        EXPECT_EQ(program.process.exitStatus(), QProcess::NormalExit) << "ended by the signal itself, unsaved";
        EXPECT_EQ(program.process.exitCode(), 0) << program.errors;
        ExpectSavedAsAClose(home.path(), program);
    }
}

// A signal during a note: the settings are saved at once, and the process
// ends once the hold is over, as with a close during a hold.
TEST(SessionEnd, ASignalDuringANoteSavesAndEndsAfterTheHold) {
    QTemporaryDir home;
    RunningProgram program(home.path(), "offscreen", QString(), {"0:dur=3", "0:inst=4", "50:click=0", "100:report"});
    ASSERT_TRUE(program.WaitForReport()) << program.output;
    QElapsedTimer sinceSignal;
    sinceSignal.start();
    kill(static_cast<pid_t>(program.process.processId()), SIGTERM);
    ASSERT_TRUE(program.Finish());
    EXPECT_EQ(program.process.exitStatus(), QProcess::NormalExit);
    EXPECT_GE(sinceSignal.elapsed(), 1500) << "the note runs to its end first";
    EXPECT_EQ(Setting(home.path(), "Dur"), "3");
    EXPECT_EQ(Setting(home.path(), "Instrument"), "Electric Guitar (Muted)");
    ExpectDeviceClosedAfterTheSave(program, "Dur=3");
}

// The X server goes away under the program: the toolkit ends the process
// with exit(), and the settings must still reach the file.
TEST(SessionEnd, ALostDisplayConnectionStillSavesTheSettings) {
    testing_support::PrivateDisplay display(false);
    if (!display.why.empty()) GTEST_SKIP() << "no private X display: " << display.why;
    QTemporaryDir home;
    RunningProgram program(home.path(), "xcb", display.name, kUserSteps);
    ASSERT_TRUE(program.WaitForReport()) << program.output << program.process.readAllStandardError().toStdString();
    display.KillServer();
    ASSERT_TRUE(program.Finish());
    EXPECT_EQ(program.process.exitStatus(), QProcess::NormalExit) << "the exit must not crash after the save";
    ExpectSavedAsAClose(home.path(), program);
    if (HasFailure()) std::printf("stderr: %s\n", program.errors.c_str());
}

}  // namespace
