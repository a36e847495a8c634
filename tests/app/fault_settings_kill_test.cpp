// SPDX-License-Identifier: GPL-3.0-or-later
// A process killed at random moments while it saves its settings: the file
// must always hold one complete set of values, the old one or a new one, and
// the next save must go through.
#include "support/settings_sets.h"

#include "runtime/settings_store.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <thread>

namespace {

const QString kSaver = QStringLiteral(STRUMLIGHT_TOOLS_DIR "/settings_saver");

class SettingsKillTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(home.isValid());
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_CONFIG_HOME", home.path());
        environment = env;
    }

    QString File() const { return home.path() + "/Strumlight/Strumlight.ini"; }

    // The set the file holds, read through the store from a copy in a fresh
    // folder (the store's layer trusts a cached copy of a file whose size
    // and time look unchanged).
    std::optional<long> SetOnFile() {
        QTemporaryDir copy;
        QDir().mkpath(copy.path() + "/Strumlight");
        if (!QFile::copy(File(), copy.path() + "/Strumlight/Strumlight.ini")) return std::nullopt;
        runtime::SetUserSettingsFolder(copy.path().toStdString());
        auto& store = runtime::UserSettings();
        const auto k = testing_support::WhichSettingsSet(
            [&](const char* key) { return store.GetSetting("Strumlight", "Main", key, ""); });
        runtime::SetUserSettingsFolder(home.path().toStdString());
        return k;
    }

    // Files the saves left beside the settings file.
    QStringList Leftovers() const {
        QStringList names = QDir(home.path() + "/Strumlight").entryList(QDir::Files | QDir::Hidden);
        names.removeAll(QStringLiteral("Strumlight.ini"));
        return names;
    }

    QTemporaryDir home;
    QProcessEnvironment environment;
};

TEST_F(SettingsKillTest, AKilledSaveLeavesTheOldSetOrANewOneAndTheNextSaveWorks) {
    // The old file: set 0, saved by one complete run.
    {
        QProcess saver;
        saver.setProcessEnvironment(environment);
        saver.start(kSaver, {"0", "1"});
        ASSERT_TRUE(saver.waitForFinished(30000));
        ASSERT_EQ(saver.exitCode(), 0) << saver.readAllStandardError().toStdString();
        ASSERT_EQ(SetOnFile(), 0L);
    }

    std::mt19937 rng(4242);
    long onFile = 0;
    int afterFirstSave = 0, changed = 0, leftoverSeen = 0, emptyLocks = 0;
    qint64 startUpMs = 0;
    const int kKills = 50;
    for (int round = 0; round < kKills; ++round) {
        const long first = (round + 1) * 1000000L;
        QProcess saver;
        saver.setProcessEnvironment(environment);
        QElapsedTimer started;
        started.start();
        saver.start(kSaver, {QString::number(first)});
        ASSERT_TRUE(saver.waitForStarted(10000));
        // Half the kills land anywhere from the start on, half once saving
        // is under way.
        if (round % 2 == 1 || startUpMs == 0) {
            ASSERT_TRUE(saver.waitForReadyRead(30000))
                << "round " << round << ": no first save in 30 s; " << saver.readAllStandardError().toStdString()
                << " beside the file: " << Leftovers().join(", ").toStdString();
            if (startUpMs == 0) startUpMs = started.elapsed();
            ++afterFirstSave;
            std::this_thread::sleep_for(std::chrono::microseconds(std::uniform_int_distribution<int>(0, 20000)(rng)));
        } else {
            const int upTo = static_cast<int>(startUpMs * 1000 * 3 / 2);
            std::this_thread::sleep_for(std::chrono::microseconds(std::uniform_int_distribution<int>(0, upTo)(rng)));
        }
        saver.kill();  // SIGKILL
        ASSERT_TRUE(saver.waitForFinished(10000));

        const auto k = SetOnFile();
        ASSERT_TRUE(k.has_value()) << "round " << round << ": the file holds no complete set";
        EXPECT_TRUE(*k == onFile || (*k >= first && *k < first + 1000000)) << "round " << round << ": set " << *k;
        changed += *k != onFile;
        onFile = *k;
        leftoverSeen += !Leftovers().isEmpty();
        emptyLocks += QFileInfo::exists(File() + ".lock") && QFileInfo(File() + ".lock").size() == 0;
    }

    // After all that, a save runs to its end, in good time, and holds.
    QProcess saver;
    saver.setProcessEnvironment(environment);
    saver.start(kSaver, {"7", "3"});
    ASSERT_TRUE(saver.waitForFinished(30000)) << "a lock left by a killed save must not block the next one";
    EXPECT_EQ(saver.exitCode(), 0) << saver.readAllStandardError().toStdString();
    EXPECT_EQ(SetOnFile(), 9L);
    EXPECT_GT(changed, kKills / 4) << "the kills must let new sets through often enough to mean something";
    std::printf("[ measured ] %d kills (%d after the first save): %d changed the file, %d left files beside it "
                "(%d an empty lock); left now: %s\n",
                kKills, afterFirstSave, changed, leftoverSeen, emptyLocks, Leftovers().join(", ").toStdString().c_str());
}

// A save killed just after creating its lock file leaves that file empty.
// The next save, a run later, must not wait for it.
TEST_F(SettingsKillTest, AnEmptyLockLeftByAKilledSaveDoesNotHoldUpTheNextSave) {
    ASSERT_TRUE(QDir().mkpath(home.path() + "/Strumlight"));
    QFile lock(File() + ".lock");
    ASSERT_TRUE(lock.open(QIODevice::WriteOnly));
    ASSERT_TRUE(lock.setFileTime(QDateTime::currentDateTime().addSecs(-600), QFileDevice::FileModificationTime));
    lock.close();

    runtime::SetUserSettingsFolder(home.path().toStdString());
    auto& store = runtime::UserSettings();
    for (const auto& [key, value] : testing_support::NumberedSettings(5))
        store.SaveSetting("Strumlight", "Main", key, value);
    QElapsedTimer took;
    took.start();
    store.Flush();
    EXPECT_LT(took.elapsed(), 2000);
    EXPECT_EQ(SetOnFile(), 5L);
    EXPECT_TRUE(Leftovers().isEmpty()) << Leftovers().join(", ").toStdString();
}

}  // namespace
