// The settings store reads its own file only, and reports every save that
// did not reach the file.
#include "runtime/settings_store.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <stdexcept>

namespace {

class SettingsStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(home.isValid());
        platform::SetUserSettingsFolder(home.path().toStdString());
    }
    void TearDown() override { platform::SetUserSettingsFolder(home.path().toStdString()); }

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
    auto& store = platform::UserSettings();
    EXPECT_EQ(store.GetSetting("Strumlight", "Main", "Dur", "<none>"), "<none>");
    EXPECT_EQ(store.GetSetting("Strumlight", "Main", "Tuning", "<none>"), "<none>");

    Write(OwnFile(), "[Main]\nDur=4\n");
    platform::SetUserSettingsFolder(home.path().toStdString());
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
        {"an oversized file at loading", "[Main]\nDur=3\n" + QByteArray(platform::kMaxSettingsFileBytes + 10, 'x')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir folder;
        platform::SetUserSettingsFolder(folder.path().toStdString());
        Write(folder.path() + "/Strumlight/Strumlight.ini", c.fileAtLoad);
        auto& store = platform::UserSettings();
        store.GetSetting("Strumlight", "Main", "Dur", "");
        // The settings folder becomes a plain file: nothing can be written there.
        ASSERT_TRUE(QDir(folder.path() + "/Strumlight").removeRecursively());
        Write(folder.path() + "/Strumlight", "in the way");
        store.SaveSetting("Strumlight", "Main", "Dur", "5");
        EXPECT_THROW(store.Flush(), std::runtime_error);
    }
}

// An oversized file is still replaced by the next save, without a report.
TEST_F(SettingsStoreTest, AnOversizedFileIsReplacedSilently) {
    Write(OwnFile(), "[Main]\nDur=3\n" + QByteArray(platform::kMaxSettingsFileBytes + 10, 'x'));
    auto& store = platform::UserSettings();
    EXPECT_EQ(store.GetSetting("Strumlight", "Main", "Dur", "<none>"), "<none>");
    store.SaveSetting("Strumlight", "Main", "Dur", "5");
    EXPECT_NO_THROW(store.Flush());
    platform::SetUserSettingsFolder(home.path().toStdString());
    EXPECT_EQ(store.GetSetting("Strumlight", "Main", "Dur", "<none>"), "5");
}

}  // namespace
