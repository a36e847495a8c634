// SPDX-License-Identifier: GPL-3.0-or-later
// The settings as a user's machine meets them: a stored place that no longer
// lies on a screen, positions written with a decimal comma, a damaged file
// followed by a failed save, and the one table of keys and defaults.
#include "support/window_fixture.h"

#include "app/Instruments.h"
#include "app/settings_keys.h"
#include "app/window_place.h"
#include "runtime/list_text.h"

#include <QDir>
#include <QGuiApplication>
#include <QLocale>
#include <QScreen>

#include <set>
#include <string>

using testing_support::WindowTest;

namespace {

using SettingsMendTest = WindowTest;
using app::window_place::Rect;

TEST(WindowPlace, APlaceIsKeptWhenTheWholeWindowLiesOnAScreen) {
    // Two screens side by side, the right one lower and with a panel on top.
    const std::vector<Rect> areas = {{0, 0, 1920, 1040}, {1920, 100, 1280, 924}};
    const struct {
        const char* name;
        Rect window, placed;
    } cases[] = {
        {"inside the first", {100, 80, 469, 471}, {100, 80, 469, 471}},
        {"touching every edge of the first", {1451, 569, 469, 471}, {1451, 569, 469, 471}},
        {"inside the second", {2000, 200, 469, 471}, {2000, 200, 469, 471}},
        {"one pixel past the right edge", {2732, 200, 469, 471}, {2731, 200, 469, 471}},
        {"across both screens: onto the one it overlaps most", {1800, 200, 469, 471}, {1920, 200, 469, 471}},
        {"far left: onto the nearest", {-30000, 300, 469, 471}, {0, 300, 469, 471}},
        {"far below the second", {2500, 9000, 469, 471}, {2500, 553, 469, 471}},
        {"above the second, in the gap beside the first", {2500, 0, 469, 471}, {2500, 100, 469, 471}},
        {"where a monitor was unplugged", {3300, 100, 469, 471}, {2731, 100, 469, 471}},
        {"larger than every screen: top-left of the nearest", {-50, -50, 4000, 3000}, {0, 0, 4000, 3000}},
        {"at the limits of an int", {2147483000, -2147483000, 469, 471}, {2731, 100, 469, 471}},
    };
    for (const auto& c : cases) {
        const Rect placed = app::window_place::KeepOnScreen(c.window, areas);
        EXPECT_TRUE(placed == c.placed) << c.name << ": placed at " << placed.left << "," << placed.top;
    }
    EXPECT_TRUE(app::window_place::KeepOnScreen({-9000, 5, 10, 10}, {}) == (Rect{-9000, 5, 10, 10})) << "no screens";
}

// A stored place that fits comes back exactly; one that does not is brought
// wholly onto the screen. (The exact moves are the table above; this is the
// window applying them. tests/app/fault_window_place_test.cpp runs them
// under a real window manager.)
TEST_F(SettingsMendTest, AStoredPlaceIsKeptOnlyWhenTheWindowFitsOnTheScreen) {
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    const struct {
        const char* stored;
        bool fits;
    } cases[] = {
        {"Left=1500\nTop=1200\n", true},
        {"Left=30\nTop=45\n", true},
        {"Left=-3000\nTop=90000\n", false},
        {"Left=150000\nTop=-150000\n", false},
        {"Left=1e30\nTop=3000\n", false},
        {"Left=-1500\n", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        NewConfigFolder();
        WriteSettingsFile(QByteArray("[Main]\n") + c.stored);
        frmMain& w = Start();
        if (c.fits) {
            const QByteArray stored(c.stored);
            EXPECT_EQ(w.Left(), stored.mid(5, stored.indexOf('\n') - 5).toFloat());
        }
        EXPECT_TRUE(area.contains(w.frameGeometry()))
            << "the window at " << w.frameGeometry().x() << "," << w.frameGeometry().y() << " "
            << w.frameGeometry().width() << "x" << w.frameGeometry().height();
        window.reset();
    }
}

// Positions are written with the user's decimal separator; they must read
// back on the same machine.
TEST_F(SettingsMendTest, PositionsWrittenWithADecimalCommaReadBack) {
    struct DefaultLocale {
        explicit DefaultLocale(const QLocale& locale) { QLocale::setDefault(locale); }
        ~DefaultLocale() { QLocale::setDefault(QLocale::system()); }
    } german(QLocale(QLocale::German, QLocale::Germany));
    WriteSettingsFile("[Main]\nLeft=1515,0\nTop=1230,4\n");
    frmMain& w = Start();
    EXPECT_EQ(w.Left(), 1515);
    EXPECT_EQ(w.Top(), 1230);
}

// A file too big to be ours is skipped at loading; a save that then fails
// must still be reported at the close.
TEST_F(SettingsMendTest, AFailedSaveIsReportedAfterAnOversizedFile) {
    WriteSettingsFile("[Main]\nDur=7\n" + QByteArray(200 * 1024, 'x'));
    frmMain& w = Start();
    ASSERT_TRUE(QDir(ConfigPath() + "/Strumlight").removeRecursively());
    QFile blocker(ConfigPath() + "/Strumlight");
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    w.close();
    EXPECT_FALSE(mapper->isOpen);
    ASSERT_EQ(boxes.seen.size(), 1u);
    EXPECT_EQ(boxes.seen[0].text, "The settings could not be saved.");
}

// The table's keys are distinct, and a fresh window, Load Defaults and the
// catalogue all hold its defaults.
TEST_F(SettingsMendTest, TheTableOfKeysGivesEveryDefault) {
    std::set<std::string> keys;
    for (const auto* setting : app::settings_keys::kAllSettings)
        EXPECT_TRUE(keys.insert(std::string(setting->section) + "/" + setting->key).second) << setting->key;
    EXPECT_EQ(app::instruments::DefaultPosition, app::settings_keys::kInstrument.defaultItem);

    frmMain& w = Start();
    const auto expectDefaults = [&](const char* when) {
        SCOPED_TRACE(when);
        EXPECT_EQ(runtime::ListIndex(*w.cmbInst), app::settings_keys::kInstrument.defaultItem);
        EXPECT_EQ(runtime::ListIndex(*w.cmbTune), app::settings_keys::kTuning.defaultItem);
        EXPECT_EQ(w.txtDur->text().toStdString(), app::settings_keys::kDuration.defaultText);
    };
    expectDefaults("fresh window");
    w.cmbInst->setCurrentIndex(5);
    w.cmbTune->setCurrentIndex(7);
    w.txtDur->setText("9");
    w.cmdDefaults_Click();
    expectDefaults("after Load Defaults");

    w.close();
    QFile file(SettingsFile());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(file.readAll());
    for (const auto* setting : app::settings_keys::kAllSettings)
        EXPECT_TRUE(text.contains(QString("\n%1=").arg(setting->key))) << setting->key << " saved";
}

}  // namespace
