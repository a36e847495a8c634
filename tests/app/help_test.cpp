// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/window_fixture.h"

#include "controls/xpbutton/XPButton.h"
#include "runtime/program_files.h"
#include "support/url_catcher.h"

#include <QDesktopServices>
#include <QUrl>

using testing_support::WindowTest;

namespace {

// Checks the help feature end to end: the page and its two figures are read from the built-in
// resources, written to the program folder by the help click, and the page's address is handed
// over to be opened. Each test that clicks first points the program folder at a temporary path and
// then starts the window. Exported files are compared byte for byte with their resources, and the
// catcher records the requested addresses.
QByteArray Resource(const char* name) {
    const auto bytes = runtime::LoadResData(name, "CUSTOM");
    return bytes ? QByteArray(bytes->data(), static_cast<qsizetype>(bytes->size())) : QByteArray();
}

// A file that cannot be opened gives an empty array, so a missing export fails the comparison with
// a resource that has content.
QByteArray FileBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

class HelpTest : public WindowTest {
protected:
    // The folder override is not held by the fixture, so without this reset it would carry over
    // into later tests.
    void TearDown() override {
        runtime::OverrideProgramFolder("");
        WindowTest::TearDown();
    }
    testing_support::UrlCatcher catcher{"file"};
};

TEST_F(HelpTest, ResourcesAreCompiledInAndReadBackByNameAndType) {
    const QByteArray page = Resource("HELP.HTML");
    ASSERT_FALSE(page.isEmpty());
    EXPECT_TRUE(page.contains("windows-1252"));
    EXPECT_TRUE(page.contains("<title>Strumlight - Help</title>"));
    EXPECT_TRUE(Resource("FIG10").startsWith("GIF89a"));
    EXPECT_TRUE(Resource("FIG11").startsWith("GIF89a"));
    EXPECT_FALSE(runtime::LoadResData("FIG12", "CUSTOM"));
    EXPECT_FALSE(runtime::LoadResData("HELP.HTML", "OTHER"));
}

TEST_F(HelpTest, ExportWritesExactCopiesAndReplacesEditedOnes) {
    QTemporaryDir folder;
    runtime::OverrideProgramFolder(folder.path().toStdString());
    frmMain& w = Start();
    w.cmdHelp_Click();
    const struct { const char* file; const char* resource; } files[] = {
        {"/Help.html", "HELP.HTML"}, {"/Fig1.0.gif", "FIG10"}, {"/Fig1.1.gif", "FIG11"}};
    for (const auto& f : files)
        EXPECT_EQ(FileBytes(folder.path() + f.file), Resource(f.resource)) << f.file;
    ASSERT_EQ(catcher.urls.size(), 1u);
    EXPECT_EQ(catcher.urls[0], QUrl::fromLocalFile(folder.path() + "/Help.html"));

    // Edited and lengthened copies are replaced by fresh ones.
    for (const auto& f : files) {
        // Leaving the loop body destroys the QFile, which flushes and closes it, so the added
        // bytes are on disk before the second click.
        QFile file(folder.path() + f.file);
        ASSERT_TRUE(file.open(QIODevice::Append));
        // The copy is now longer than its resource: overwriting without truncating would leave a
        // tail of z's and fail the comparison.
        file.write(QByteArray(100000, 'z'));
    }
    w.cmdHelp_Click();
    for (const auto& f : files)
        EXPECT_EQ(FileBytes(folder.path() + f.file), Resource(f.resource)) << f.file;
    EXPECT_EQ(catcher.urls.size(), 2u);
}

TEST_F(HelpTest, AnUnwritableFolderStillAsksForThePage) {
    QTemporaryDir parent;
    // Only the parent exists, and opening a file for writing does not create folders, so the
    // export fails whatever the user's permissions.
    const QString missing = parent.path() + "/no-such-folder";
    runtime::OverrideProgramFolder(missing.toStdString());
    frmMain& w = Start();
    w.cmdHelp_Click();
    EXPECT_FALSE(QFile::exists(missing + "/Help.html"));
    ASSERT_EQ(catcher.urls.size(), 1u);
    EXPECT_EQ(catcher.urls[0], QUrl::fromLocalFile(missing + "/Help.html"));
    EXPECT_TRUE(boxes.seen.empty()) << "nothing is reported";
}

TEST_F(HelpTest, TheHelpButtonStaysHidden) {
    frmMain& w = Start();
    EXPECT_FALSE(w.cmdHelp->isVisible());
    EXPECT_EQ(w.cmdHelp->Caption(), "Help");
}

}  // namespace

