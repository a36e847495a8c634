// SPDX-License-Identifier: GPL-3.0-or-later
#include "preferences/preferences_dialog.h"

#include "controls/xpbutton/XPButton.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <vector>

namespace {

using preferences::PreferencesDialog;

// Supplies what the dialog asks of its surroundings. The status depends on the path alone: no
// path, meaning the default soundfont, gives one text and a chosen file the other, so a test can
// tell from the label which soundfont the dialog asked about. `apply` is left unset; the test that
// needs it adds its own.
PreferencesDialog::Services Services() {
    PreferencesDialog::Services services;
    services.defaultSoundFontName = "TimGM6mb";
    services.soundFontStatus = [](const std::string& path) {
        return path.empty() ? std::string("In tune") : std::string("Calibration running");
    };
    return services;
}

TEST(PreferencesDialog, ShowsWhatIsStoredAndGivesItBack) {
    preferences::Preferences current;
    // The pitch is stored as a whole number of tenths of a hertz, so 4153 is shown as 415.3.
    current.referenceTenths = 4153;
    current.repeat = true;
    PreferencesDialog dialog(current, Services());
    EXPECT_EQ(dialog.txtReference->text(), "415.3");
    EXPECT_TRUE(dialog.chkRepeat->isChecked());
    EXPECT_EQ(dialog.cmbSoundFont->currentIndex(), 0);
    EXPECT_EQ(dialog.cmbSoundFont->currentText(), "Default (TimGM6mb)");
    EXPECT_EQ(dialog.lblStatus->text(), "In tune");
    EXPECT_TRUE(dialog.Check());
    // Compares the whole record, so a field that the dialog failed to carry through would show
    // here.
    EXPECT_EQ(dialog.Result(), current);
    for (XPButton* button : {dialog.cmdOK, dialog.cmdCancel, dialog.cmdDefaults, dialog.cmdBrowse})
        EXPECT_FALSE(button->Caption().isEmpty());
}

TEST(PreferencesDialog, RefusesABadPitchWithItsReasonAndRestoresDefaults) {
    preferences::Preferences current;
    current.repeat = true;
    PreferencesDialog dialog(current, Services());
    // A child widget reports isVisible() as false while its window is hidden, so the checks on
    // lblProblem need the dialog shown.
    dialog.show();
    // Covers text that is no number, values outside the accepted range, and a decimal comma, which
    // is refused here but taken under the German locale further down.
    for (const char* bad : {"abc", "0", "1e9", "440,5", "470", ""}) {
        dialog.txtReference->setText(bad);
        EXPECT_FALSE(dialog.Check()) << bad;
        EXPECT_TRUE(dialog.lblProblem->isVisible()) << bad;
        EXPECT_FALSE(dialog.lblProblem->text().isEmpty()) << bad;
    }
    QTest::mouseClick(dialog.cmdOK, Qt::LeftButton);
    // result() is also Rejected before a dialog has finished, so it shows only that OK did not
    // accept. The visibility check that follows shows that the dialog did not close.
    EXPECT_EQ(dialog.result(), QDialog::Rejected) << "OK does not close on a refused value";
    EXPECT_TRUE(dialog.isVisible());
    QTest::mouseClick(dialog.cmdDefaults, Qt::LeftButton);
    EXPECT_EQ(dialog.txtReference->text(), "440");
    EXPECT_FALSE(dialog.chkRepeat->isChecked());
    // Restoring the defaults also takes away the message about the value it replaced.
    EXPECT_FALSE(dialog.lblProblem->isVisible());
    dialog.txtReference->setText("432");
    QTest::mouseClick(dialog.cmdOK, Qt::LeftButton);
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.Result().referenceTenths, 4320);
}

TEST(PreferencesDialog, RefusesAFileThatIsNoSoundFontAndTakesOneThatIs) {
    QTemporaryDir dir;
    // The file has the right extension but not the content, so a check of the name alone would let
    // it through.
    QFile text(dir.path() + "/notes.sf2");
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("not a soundfont");
    text.close();
    PreferencesDialog dialog(preferences::Preferences{}, Services());
    dialog.show();
    const int items = dialog.cmbSoundFont->count();
    // Three kinds of refusal: a path that does not exist, a folder, and a file with the wrong
    // content. The list and the selection must stay as they were after each one.
    for (const QString& bad : {dir.path() + "/missing.sf2", dir.path(), dir.path() + "/notes.sf2"}) {
        EXPECT_FALSE(dialog.ChooseFile(bad.toStdString())) << bad.toStdString();
        EXPECT_TRUE(dialog.lblProblem->isVisible());
        EXPECT_EQ(dialog.cmbSoundFont->count(), items) << "a refused file is not offered";
        EXPECT_EQ(dialog.cmbSoundFont->currentIndex(), 0);
    }
#ifdef _WIN32
    GTEST_SKIP() << "the refusals are checked; Windows has no system soundfont folders to take a file from";
#endif
    const std::string tim = "/usr/share/sounds/sf2/TimGM6mb.sf2";
    if (!QFile::exists(QString::fromStdString(tim)))
        GTEST_SKIP() << "TimGM6mb is not installed (timgm6mb-soundfont)";
    EXPECT_TRUE(dialog.ChooseFile(tim));
    EXPECT_FALSE(dialog.lblProblem->isVisible());
    // ChooseFile selects the entry that is already there instead of adding a second one for the
    // same path.
    EXPECT_EQ(dialog.cmbSoundFont->count(), items) << "an installed soundfont is already listed";
    EXPECT_EQ(dialog.Result().soundFont, tim);
    EXPECT_EQ(dialog.lblStatus->text(), "Calibration running");
}

// Enter means OK; a refusal shows without moving a button; Apply hands over
// what the dialog holds and leaves it open.
TEST(PreferencesDialog, EnterIsOKAndTheButtonsStayWhereTheyAre) {
    // Declared before the dialog because the callback holds a reference to it, so it is still
    // there for as long as the dialog can call.
    std::vector<preferences::Preferences> applied;
    PreferencesDialog::Services services = Services();
    services.apply = [&](const preferences::Preferences& p) { applied.push_back(p); };
    PreferencesDialog dialog(preferences::Preferences{}, services);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    // Checked before use, since where() and the clicks below go through this pointer.
    ASSERT_NE(dialog.cmdApply, nullptr);
    // Takes each button's place relative to the dialog, so moving the window itself makes no
    // difference. The first rectangle holds the dialog's size, so a dialog that grew to fit the
    // message would fail the comparison too.
    auto where = [&] {
        std::vector<QRect> places{QRect(QPoint(), dialog.size())};
        for (XPButton* b : {dialog.cmdOK, dialog.cmdCancel, dialog.cmdApply, dialog.cmdDefaults})
            places.push_back(QRect(b->mapTo(&dialog, QPoint()), b->size()));
        return places;
    };
    const auto before = where();
    dialog.txtReference->setFocus();
    dialog.txtReference->setText("1e9");
    QTest::keyClick(dialog.txtReference, Qt::Key_Return);
    // Lets a layout change that is still pending take effect; otherwise the places could be
    // compared before the buttons had moved.
    QCoreApplication::processEvents();
    EXPECT_TRUE(dialog.isVisible()) << "Enter on a refused value keeps the dialog";
    EXPECT_TRUE(dialog.lblProblem->isVisible());
    EXPECT_EQ(where(), before) << "the refusal moved the buttons";
    QTest::mouseClick(dialog.cmdApply, Qt::LeftButton);
    EXPECT_TRUE(applied.empty()) << "a refused value is not applied";

    dialog.txtReference->setText("432");
    QTest::mouseClick(dialog.cmdApply, Qt::LeftButton);
    ASSERT_EQ(applied.size(), 1u);
    EXPECT_EQ(applied[0].referenceTenths, 4320);
    EXPECT_TRUE(dialog.isVisible()) << "Apply leaves the dialog open";
    EXPECT_EQ(where(), before);

    dialog.txtReference->setText("433");
    // Qt gives the keypad's Enter a key code of its own, apart from Key_Return, so it is tried
    // separately.
    QTest::keyClick(dialog.txtReference, Qt::Key_Enter, Qt::KeypadModifier);
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.Result().referenceTenths, 4330);
}

// Under a locale whose decimal separator is a comma, the dialog shows and
// takes the comma; what it gives back is the same number.
TEST(PreferencesDialog, TakesTheLocalesDecimalSeparator) {
    // Copies the current default locale, which is shared by the whole process, so that it can be
    // put back for the tests that follow.
    const QLocale before;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    {
        preferences::Preferences current;
        current.referenceTenths = 4153;
        PreferencesDialog dialog(current, Services());
        EXPECT_EQ(dialog.txtReference->text(), "415,3");
        EXPECT_TRUE(dialog.Check());
        EXPECT_EQ(dialog.Result().referenceTenths, 4153);
        // The point stays valid beside the locale's comma, and both spellings give 4405 tenths.
        for (const char* typed : {"440,5", "440.5"}) {
            dialog.txtReference->setText(typed);
            EXPECT_TRUE(dialog.Check()) << typed << ": " << dialog.lblProblem->text().toStdString();
            EXPECT_EQ(dialog.Result().referenceTenths, 4405) << typed;
        }
        // Hundredths do not fit a value kept in tenths, so the entry is refused, not rounded. The
        // message has to give its example with the locale's comma.
        dialog.txtReference->setText("440,55");
        EXPECT_FALSE(dialog.Check());
        EXPECT_TRUE(dialog.lblProblem->text().contains("415,3")) << dialog.lblProblem->text().toStdString();
    }
    QLocale::setDefault(before);
}

TEST(PreferencesDialog, BrowseOpensInTheSoundfontsFolder) {
    PreferencesDialog dialog(preferences::Preferences{}, Services());
    // Works out the expected folder from what this machine has: the sf2 folder, else sf3, else the
    // home folder.
    const QString system = QFileInfo(QStringLiteral("/usr/share/sounds/sf2")).isDir()
                               ? QStringLiteral("/usr/share/sounds/sf2")
                               : QFileInfo(QStringLiteral("/usr/share/sounds/sf3")).isDir() ? QStringLiteral("/usr/share/sounds/sf3")
                                                                                           : QDir::homePath();
    EXPECT_EQ(dialog.BrowseFolder(), system) << "the default soundfont: the system's folder";
    const std::string tim = "/usr/share/sounds/sf2/TimGM6mb.sf2";
    if (!QFile::exists(QString::fromStdString(tim)))
        GTEST_SKIP() << "TimGM6mb is not installed (timgm6mb-soundfont)";
    QTemporaryDir dir;
    const QString own = dir.path() + "/mine/own.sf2";
    ASSERT_TRUE(QDir().mkpath(dir.path() + "/mine"));
    // A copy of a real soundfont is needed because ChooseFile looks at the content. Its place
    // outside the system folders shows that browsing follows the chosen file.
    ASSERT_TRUE(QFile::copy(QString::fromStdString(tim), own));
    ASSERT_TRUE(dialog.ChooseFile(own.toStdString()));
    EXPECT_EQ(dialog.BrowseFolder(), dir.path() + "/mine");
}

// A stored path that is not UTF-8 (Latin-1) comes back from the dialog byte
// for byte.
TEST(PreferencesDialog, GivesBackAStoredPathByteForByte) {
    preferences::Preferences current;
    // Neither \xE9 nor \xE0 forms valid UTF-8 here, so a path converted to a QString and back as
    // UTF-8 would lose them. The space after \xE0 also ends the escape: directly before the c of
    // the next word, which is a hex digit, it would run on.
    current.soundFont = "/home/jos\xE9/guitare \xE0 cordes.sf2";
    PreferencesDialog dialog(current, Services());
    EXPECT_EQ(dialog.Result().soundFont, current.soundFont);
}

}  // namespace
