#include "preferences/preferences_dialog.h"

#include "controls/xpbutton/XPButton.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

namespace {

using preferences::PreferencesDialog;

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
    current.referenceTenths = 4153;
    current.repeat = true;
    PreferencesDialog dialog(current, Services());
    EXPECT_EQ(dialog.txtReference->text(), "415.3");
    EXPECT_TRUE(dialog.chkRepeat->isChecked());
    EXPECT_EQ(dialog.cmbSoundFont->currentIndex(), 0);
    EXPECT_EQ(dialog.cmbSoundFont->currentText(), "Default (TimGM6mb)");
    EXPECT_EQ(dialog.lblStatus->text(), "In tune");
    EXPECT_TRUE(dialog.Check());
    EXPECT_EQ(dialog.Result(), current);
    for (XPButton* button : {dialog.cmdOK, dialog.cmdCancel, dialog.cmdDefaults, dialog.cmdBrowse})
        EXPECT_FALSE(button->Caption().isEmpty());
}

TEST(PreferencesDialog, RefusesABadPitchWithItsReasonAndRestoresDefaults) {
    preferences::Preferences current;
    current.repeat = true;
    PreferencesDialog dialog(current, Services());
    dialog.show();
    for (const char* bad : {"abc", "0", "1e9", "440,5", "470", ""}) {
        dialog.txtReference->setText(bad);
        EXPECT_FALSE(dialog.Check()) << bad;
        EXPECT_TRUE(dialog.lblProblem->isVisible()) << bad;
        EXPECT_FALSE(dialog.lblProblem->text().isEmpty()) << bad;
    }
    QTest::mouseClick(dialog.cmdOK, Qt::LeftButton);
    EXPECT_EQ(dialog.result(), QDialog::Rejected) << "OK does not close on a refused value";
    EXPECT_TRUE(dialog.isVisible());
    QTest::mouseClick(dialog.cmdDefaults, Qt::LeftButton);
    EXPECT_EQ(dialog.txtReference->text(), "440");
    EXPECT_FALSE(dialog.chkRepeat->isChecked());
    EXPECT_FALSE(dialog.lblProblem->isVisible());
    dialog.txtReference->setText("432");
    QTest::mouseClick(dialog.cmdOK, Qt::LeftButton);
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.Result().referenceTenths, 4320);
}

TEST(PreferencesDialog, RefusesAFileThatIsNoSoundFontAndTakesOneThatIs) {
    QTemporaryDir dir;
    QFile text(dir.path() + "/notes.sf2");
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("not a soundfont");
    text.close();
    PreferencesDialog dialog(preferences::Preferences{}, Services());
    dialog.show();
    const int items = dialog.cmbSoundFont->count();
    for (const QString& bad : {dir.path() + "/missing.sf2", dir.path(), dir.path() + "/notes.sf2"}) {
        EXPECT_FALSE(dialog.ChooseFile(bad.toStdString())) << bad.toStdString();
        EXPECT_TRUE(dialog.lblProblem->isVisible());
        EXPECT_EQ(dialog.cmbSoundFont->count(), items) << "a refused file is not offered";
        EXPECT_EQ(dialog.cmbSoundFont->currentIndex(), 0);
    }
    const std::string tim = "/usr/share/sounds/sf2/TimGM6mb.sf2";
    if (!QFile::exists(QString::fromStdString(tim)))
        GTEST_SKIP() << "TimGM6mb is not installed (timgm6mb-soundfont)";
    EXPECT_TRUE(dialog.ChooseFile(tim));
    EXPECT_FALSE(dialog.lblProblem->isVisible());
    EXPECT_EQ(dialog.cmbSoundFont->count(), items) << "an installed soundfont is already listed";
    EXPECT_EQ(dialog.Result().soundFont, tim);
    EXPECT_EQ(dialog.lblStatus->text(), "Calibration running");
}

}  // namespace
