// SPDX-License-Identifier: GPL-3.0-or-later
// The settings store reads its own file only, and reports every save that
// did not reach the file.
#include "runtime/settings_store.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <future>
#include <stdexcept>
#include <string>

namespace {

class SettingsStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(home.isValid());
        runtime::SetUserSettingsFolder(home.path().toStdString());
    }
    void TearDown() override { runtime::SetUserSettingsFolder(home.path().toStdString()); }

    void Write(const QString& path, const QByteArray& bytes) {
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    }
    QString OwnFile() const { return home.path() + "/Strumlight/Strumlight.ini"; }

    QTemporaryDir home;
};

// The toolkit's store would also read the organisation-wide file beside the
// program's folder; keys found only there were never written by us.
TEST_F(SettingsStoreTest, KeysAreReadFromTheProgramsOwnFileOnly) {
    Write(home.path() + "/Strumlight.ini", "[Main]\nDur=7\nTuning=Open G\n");
    auto& store = runtime::UserSettings();
    EXPECT_EQ(store.GetSetting("Strumlight", "Main", "Dur", "<none>"), "<none>");
    EXPECT_EQ(store.GetSetting("Strumlight", "Main", "Tuning", "<none>"), "<none>");

    Write(OwnFile(), "[Main]\nDur=4\n");
    runtime::SetUserSettingsFolder(home.path().toStdString());
    EXPECT_EQ(store.GetSetting("Strumlight", "Main", "Dur", "<none>"), "4");
    EXPECT_EQ(store.GetSetting("Strumlight", "Main", "Tuning", "<none>"), "<none>");
}

// A save that cannot be written is reported, whatever went wrong before it:
// an oversized file at loading, or none at all.
TEST_F(SettingsStoreTest, EveryFailedSaveIsReported) {
    const struct {
        const char* name;
        QByteArray fileAtLoad;
    } cases[] = {
        {"a good file at loading", "[Main]\nDur=3\n"},
        {"an oversized file at loading", "[Main]\nDur=3\n" + QByteArray(runtime::kMaxSettingsFileBytes + 10, 'x')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir folder;
        runtime::SetUserSettingsFolder(folder.path().toStdString());
        Write(folder.path() + "/Strumlight/Strumlight.ini", c.fileAtLoad);
        auto& store = runtime::UserSettings();
        store.GetSetting("Strumlight", "Main", "Dur", "");
        // The settings folder becomes a plain file: nothing can be written there.
        ASSERT_TRUE(QDir(folder.path() + "/Strumlight").removeRecursively());
        Write(folder.path() + "/Strumlight", "in the way");
        store.SaveSetting("Strumlight", "Main", "Dur", "5");
        EXPECT_THROW(store.Flush(), std::runtime_error);
    }
}

// A file this store refuses to read (larger than any settings file, a pipe,
// a device) is never written over: the save is reported, the file stays.
TEST_F(SettingsStoreTest, AFileItCannotReadIsNeverWrittenOver) {
    const QByteArray oversized = "[Main]\nDur=3\n[Preferences]\nReferencePitch=432\n" +
                                 QByteArray(runtime::kMaxSettingsFileBytes + 10, 'x');
    Write(OwnFile(), oversized);
    auto& store = runtime::UserSettings();
    EXPECT_EQ(store.GetSetting("Strumlight", "Main", "Dur", "<none>"), "<none>");
    store.SaveSetting("Strumlight", "Main", "Dur", "5");
    EXPECT_EQ(store.GetSetting("Strumlight", "Main", "Dur", "<none>"), "5") << "what was saved reads back";
    EXPECT_THROW(store.Flush(), std::runtime_error);
    QFile file(OwnFile());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(file.readAll() == oversized);
    file.close();

#ifdef _WIN32
    GTEST_SKIP() << "the oversized file is checked; Windows has no pipes or device files to put in its place";
#else
    // A pipe or a device in the file's place: no waiting, no writing.
    for (const char* what : {"fifo", "/dev/null"}) {
        SCOPED_TRACE(what);
        QFile::remove(OwnFile());
        if (std::string(what) == "fifo")
            ASSERT_EQ(mkfifo(QFile::encodeName(OwnFile()).constData(), 0600), 0);
        else
            ASSERT_TRUE(QFile::link(QString::fromLatin1(what), OwnFile()));
        runtime::SetUserSettingsFolder(home.path().toStdString());
        auto read = std::async(std::launch::async, [&] { return store.GetSetting("Strumlight", "Main", "Dur", "<none>"); });
        const bool soon = read.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
        if (!soon) {  // let the reader go
            QFile writer(OwnFile());
            writer.open(QIODevice::WriteOnly);
        }
        ASSERT_TRUE(soon) << "reading the settings waited on a pipe";
        EXPECT_EQ(read.get(), "<none>");
        store.SaveSetting("Strumlight", "Main", "Dur", "5");
        EXPECT_THROW(store.Flush(), std::runtime_error);
        EXPECT_FALSE(QFileInfo(OwnFile()).isFile());
    }
#endif
}

// Files other editors and systems write: larger than a few kilobytes, in
// UTF-16, with CR alone ending the lines. They are read, and a save keeps
// every section they hold.
TEST_F(SettingsStoreTest, FilesOfOtherEditorsAreReadAndKeepTheirSections) {
    auto utf16 = [](const QString& text, bool little) {
        QByteArray bytes = little ? QByteArray("\xFF\xFE", 2) : QByteArray("\xFE\xFF", 2);
        for (const QChar c : text) {
            const char16_t u = c.unicode();
            bytes += little ? char(u & 0xFF) : char(u >> 8);
            bytes += little ? char(u >> 8) : char(u & 0xFF);
        }
        return bytes;
    };
    const QString text = QStringLiteral("[Main]\nDur=3\n[Preferences]\nReferencePitch=432\n");
    QString crOnly = text;
    crOnly.replace(u'\n', u'\r');
    const struct {
        const char* what;
        QByteArray bytes;
    } cases[] = {
        {"over 64 KiB", text.toUtf8() + "; " + QByteArray(100 * 1024, 'x') + "\n"},
        {"UTF-16 little-endian", utf16(text, true)},
        {"UTF-16 big-endian", utf16(text, false)},
        {"CR-only lines", crOnly.toUtf8()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Write(OwnFile(), c.bytes);
        runtime::SetUserSettingsFolder(home.path().toStdString());
        auto& store = runtime::UserSettings();
        EXPECT_EQ(store.GetSetting("Strumlight", "Main", "Dur", "<none>"), "3");
        EXPECT_EQ(store.GetSetting("Strumlight", "Preferences", "ReferencePitch", "<none>"), "432");
        store.SaveSetting("Strumlight", "Main", "Dur", "5");
        EXPECT_NO_THROW(store.Flush());
        runtime::SetUserSettingsFolder(home.path().toStdString());
        EXPECT_EQ(store.GetSetting("Strumlight", "Main", "Dur", "<none>"), "5");
        EXPECT_EQ(store.GetSetting("Strumlight", "Preferences", "ReferencePitch", "<none>"), "432");
    }
}

// A value that is not UTF-8 (a soundfont path in Latin-1) comes back byte
// for byte, read from the file and after a save of other values.
TEST_F(SettingsStoreTest, BytesThatAreNotUtf8SurviveASave) {
    const std::string latin1 = "/home/jos\xE9/sons/guitare \xE0 cordes.sf2";
    const std::string odd = "\xFF\xFE\xC0\xB7\xED\xA0\x80 ok \xC3\xA9";
    Write(OwnFile(), QByteArray("[Main]\nDur=3\n[Preferences]\nSoundFont=") + latin1.c_str() + "\n");
    runtime::SetUserSettingsFolder(home.path().toStdString());
    auto& store = runtime::UserSettings();
    EXPECT_EQ(store.GetSetting("Strumlight", "Preferences", "SoundFont", ""), latin1);
    store.SaveSetting("Strumlight", "Main", "Dur", "4");
    store.SaveSetting("Strumlight", "Main", "Odd", odd);
    ASSERT_NO_THROW(store.Flush());
    runtime::SetUserSettingsFolder(home.path().toStdString());
    EXPECT_EQ(store.GetSetting("Strumlight", "Preferences", "SoundFont", ""), latin1);
    EXPECT_EQ(store.GetSetting("Strumlight", "Main", "Odd", ""), odd);
    QFile file(OwnFile());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(file.readAll().contains(QByteArray("SoundFont=") + latin1.c_str()));
}

}  // namespace
