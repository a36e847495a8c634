// SPDX-License-Identifier: GPL-3.0-or-later
// Whole processes under faults: the program runs as its entry point runs it
// (tools/strumlight_driver.cpp plays the user), and each test checks that
// nothing is lost and that the process ends as it should.
#include "runtime/settings_store.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct ProcessRun {
    int exitCode = -1;
    bool finished = false;
    std::string output, errors;
    std::map<std::string, std::pair<long, long>> steps;  // action -> start, end (ms)
    std::vector<std::pair<long, unsigned>> midi;         // ms, word
    std::vector<std::string> boxes;                      // "title|text"
    long closedAt = -1, execReturned = -1, cpuAfterClose = -1;
    bool visibleAfterClose = true, deviceOpenAfterClose = true;
    QByteArray settingsAtClose;
};

// The driver (tools/strumlight_driver.cpp) is built for Linux only: it
// measures its processor time and takes its steps through POSIX calls.
#ifdef _WIN32
#define SKIP_WITHOUT_DRIVER() GTEST_SKIP() << "the driver program is built for Linux only"
#else
#define SKIP_WITHOUT_DRIVER() (void)0
#endif

ProcessRun Drive(const QString& configHome, const QStringList& arguments, int timeoutMs = 30000) {
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_CONFIG_HOME", configHome);
    env.insert("QT_QPA_PLATFORM", "offscreen");
    process.setProcessEnvironment(env);
    process.start(QStringLiteral(STRUMLIGHT_TOOLS_DIR "/strumlight_driver"), arguments);
    ProcessRun run;
    run.finished = process.waitForFinished(timeoutMs);
    if (!run.finished) {
        process.kill();
        process.waitForFinished();
    }
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.output = process.readAllStandardOutput().toStdString();
    run.errors = process.readAllStandardError().toStdString();
    std::istringstream lines(run.output);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream in(line);
        std::string kind;
        in >> kind;
        if (kind == "step") {
            long start = 0, end = 0;
            std::string action;
            in >> start >> end >> action;
            run.steps[action] = {start, end};
        } else if (kind == "midi") {
            long at = 0;
            std::string word;
            in >> at >> word;
            run.midi.emplace_back(at, static_cast<unsigned>(std::stoul(word, nullptr, 16)));
        } else if (kind == "box") {
            run.boxes.push_back(line.substr(4));
        } else if (kind == "closed") {
            std::string visible, device, settings;
            in >> run.closedAt >> visible >> device >> settings;
            run.visibleAfterClose = visible != "visible=0";
            run.deviceOpenAfterClose = device != "device-open=0";
            run.settingsAtClose = QByteArray::fromBase64(QByteArray::fromStdString(settings.substr(9)));
        } else if (kind == "exec-returned") {
            in >> run.execReturned;
        } else if (kind == "cpu-after-close") {
            in >> run.cpuAfterClose;
        }
    }
    return run;
}

QByteArray FileBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

std::string Setting(const QString& configHome, const char* key) {
    runtime::SetUserSettingsFolder(configHome.toStdString());
    return runtime::UserSettings().GetSetting("Strumlight", "Main", key, "<absent>");
}

// Closing the window 1 s into a 3 s hold: the settings are written at once
// with the values of that moment and the device is closed, the hold runs to
// its end without burning the processor, and only then does the process end.
TEST(FaultProcess, ClosingDuringAHoldSavesAtOnceAndEndsAfterTheHold) {
    SKIP_WITHOUT_DRIVER();
    QTemporaryDir home;
    const ProcessRun run = Drive(home.path(), {"100:dur=3", "150:click=0", "600:inst=4", "700:dur=5", "1200:close"});
    ASSERT_TRUE(run.finished) << run.output << run.errors;
    EXPECT_EQ(run.exitCode, 0) << run.errors;
    ASSERT_TRUE(run.steps.count("click=0") && run.steps.count("close")) << run.output;

    // The close went through inside the hold.
    const auto [clickStart, clickEnd] = run.steps.at("click=0");
    EXPECT_GT(run.closedAt, clickStart);
    EXPECT_LT(run.closedAt, clickEnd);
    EXPECT_FALSE(run.visibleAfterClose);
    EXPECT_FALSE(run.deviceOpenAfterClose);
    const QString settings = QString::fromUtf8(run.settingsAtClose);
    EXPECT_TRUE(settings.contains("Dur=5\n")) << settings.toStdString();
    EXPECT_TRUE(settings.contains("Instrument=Electric Guitar (Muted)\n")) << settings.toStdString();
    EXPECT_TRUE(settings.contains("WS=0\n")) << settings.toStdString();

    // The hold ran its whole length: more than 2 and at most 3 seconds.
    EXPECT_GT(clickEnd - clickStart, 2000);
    EXPECT_LT(clickEnd - clickStart, 3500);
    // The event loop ended only when the hold had returned, and at once then.
    EXPECT_GE(run.execReturned, clickEnd);
    EXPECT_LT(run.execReturned - clickEnd, 500);
    EXPECT_LT(run.cpuAfterClose, 0.25 * (run.execReturned - run.closedAt)) << "the hold sleeps after the close too";

    // Only messages before the close reached the device: the program change
    // at start-up, the note-on and the program change during the hold.
    std::vector<unsigned> words;
    for (const auto& m : run.midi) words.push_back(m.second);
    EXPECT_EQ(words, (std::vector<unsigned>{0x000019C1, 0x007F4091, 0x00001CC1}));
    // The file is the one written at the close; nothing wrote it again.
    EXPECT_EQ(FileBytes(home.path() + "/Strumlight/Strumlight.ini"), run.settingsAtClose);
    EXPECT_TRUE(run.boxes.empty());
}

// No output device: one message at start-up, then a silent but full-length
// hold, a normal close that saves everything, and a normal exit.
TEST(FaultProcess, WithoutAnOutputTheProcessWorksSilentlyAndEndsNormally) {
    SKIP_WITHOUT_DRIVER();
    QTemporaryDir home;
    const ProcessRun run = Drive(home.path(), {"--no-output", "100:dur=2", "150:tune=9", "200:click=2", "2600:inst=6",
                                        "2700:close"});
    ASSERT_TRUE(run.finished) << run.output << run.errors;
    EXPECT_EQ(run.exitCode, 0) << run.errors;
    EXPECT_EQ(run.boxes, std::vector<std::string>{"Critical Error|Error connecting to MIDI Mapper device"});
    EXPECT_TRUE(run.midi.empty());
    const auto [clickStart, clickEnd] = run.steps.at("click=2");
    EXPECT_GT(clickEnd - clickStart, 1000) << "the hold runs without sound";
    EXPECT_FALSE(run.visibleAfterClose);
    EXPECT_EQ(Setting(home.path(), "Tuning"), "Open G");
    EXPECT_EQ(Setting(home.path(), "Instrument"), "Distortion Guitar");
    EXPECT_EQ(Setting(home.path(), "Dur"), "2");
}

// A settings folder that cannot be written: the close still closes the
// device, says once that the settings were not saved, and the process ends.
TEST(FaultProcess, AnUnwritableSettingsFolderStillClosesTheDeviceAndEnds) {
    SKIP_WITHOUT_DRIVER();
    QTemporaryDir home;
    QFile blocker(home.path() + "/Strumlight");  // a file where the folder should be
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const ProcessRun run = Drive(home.path(), {"100:dur=1", "150:click=1", "1300:close"});
    ASSERT_TRUE(run.finished) << run.output << run.errors;
    EXPECT_EQ(run.exitCode, 0) << run.errors;
    EXPECT_FALSE(run.deviceOpenAfterClose);
    EXPECT_FALSE(run.visibleAfterClose);
    EXPECT_EQ(run.boxes, std::vector<std::string>{"Strumlight|The settings could not be saved."});
    EXPECT_TRUE(QFileInfo(home.path() + "/Strumlight").isFile()) << "the blocking file is left alone";
}

}  // namespace
