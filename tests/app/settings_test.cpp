// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/window_fixture.h"

#include "runtime/list_text.h"

#include <QTest>

using testing_support::WindowTest;

namespace {

using SettingsTest = WindowTest;

TEST_F(SettingsTest, ARoundTripThroughTheFileRestoresTheWindow) {
    {
        // The inner scope ends this reference before window.reset() destroys the window it names.
        frmMain& w = Start();
        // Positions are in twips. 1500 and 1200 are exactly 100 and 80 pixels at 15 twips each, so
        // no rounding disturbs the comparison after the restart.
        w.Left(1500);
        w.Top(1200);
        w.cmbInst->setCurrentIndex(4);
        w.cmbInst_Click();
        // The bytes C2 BD are the one-half sign in UTF-8, so the trip also covers text outside
        // ASCII.
        runtime::SetListText(*w.cmbTune, "Down 1\xC2\xBD Steps");
        w.cmbTune_Click();
        w.txtDur->setText("7");
        w.WindowState(1);
        // Closing saves the settings and must release the MIDI device as well.
        w.close();
        EXPECT_FALSE(mapper->isOpen);
    }
    window.reset();
    // Leaves only the second start's messages for the check of the program change.
    mapper->messages.clear();

    frmMain& w = Start();
    EXPECT_EQ(w.Left(), 1500);
    EXPECT_EQ(w.Top(), 1200);
    EXPECT_EQ(w.WindowState(), 1);
    EXPECT_EQ(runtime::ListText(*w.cmbInst), "Electric Guitar (Muted)");
    EXPECT_EQ(runtime::ListText(*w.cmbTune), "Down 1\xC2\xBD Steps");
    EXPECT_EQ(w.txtDur->text(), "7");
    // The low byte 0xC1 is a program change on the second MIDI channel and the next byte, 0x1C, is
    // 28. The comparison is with the whole list, so start-up may send nothing else.
    EXPECT_EQ(mapper->Words(), std::vector<std::uint32_t>{0x00001CC1}) << "program 28 applied at start-up";
    // One and a half steps are three semitones, so the standard notes 64, 59, 55, 50, 45 and 40
    // each drop by 3.
    EXPECT_EQ(w.CurrentNotes, (std::array<NoteNumber, 6>{61, 56, 52, 47, 42, 37}));
}

TEST_F(SettingsTest, TheFileHoldsTheSixKeysAsText) {
    frmMain& w = Start();
    w.Left(4230);
    // An empty duration is saved as it stands; at the next start "Dur=" is refused and the default
    // 2 is used.
    w.txtDur->setText("");
    w.close();
    QFile file(SettingsFile());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(file.readAll());
    EXPECT_TRUE(text.startsWith("[Main]\n")) << text.toStdString();
    for (const char* line : {"Left=4230\n", "WS=0\n", "Instrument=Acoustic Guitar (Steel)\n",
                             "Tuning=Standard Tuning\n", "Dur=\n"})
        EXPECT_TRUE(text.contains(line)) << line << " in\n" << text.toStdString();
    // The test sets no top position, so only the presence of the key is checked, not its value.
    EXPECT_TRUE(text.contains("Top=")) << text.toStdString();
}

// Each stored value passes its own check or is skipped; the others still apply.
TEST_F(SettingsTest, EachKeyIsAppliedOnlyWhenItPassesItsCheck) {
    // One stored section and the window state expected from it. A field whose key is absent or
    // refused expects the default: steel guitar, standard tuning, 2 seconds, state 0.
    struct Case {
        const char* stored;  // the [Main] section's lines
        const char* instrument;
        const char* tuning;
        const char* duration;
        int state;
    };
    // The refused values sit next to accepted ones: a duration must be one digit and not 0, the
    // window state is read as a number, so "1.0" counts as 1, and names must match in case. 1e39
    // lies beyond the range of a float, yet Dur=5 after it still applies.
    const Case cases[] = {
        {"WS=2\n", "Acoustic Guitar (Steel)", "Standard Tuning", "2", 0},
        {"WS=1\n", "Acoustic Guitar (Steel)", "Standard Tuning", "2", 1},
        {"WS=x\nDur=7\n", "Acoustic Guitar (Steel)", "Standard Tuning", "7", 0},
        {"WS=1.0\n", "Acoustic Guitar (Steel)", "Standard Tuning", "2", 1},
        {"WS=-1\n", "Acoustic Guitar (Steel)", "Standard Tuning", "2", 0},
        {"Dur=0\n", "Acoustic Guitar (Steel)", "Standard Tuning", "2", 0},
        {"Dur=12\n", "Acoustic Guitar (Steel)", "Standard Tuning", "2", 0},
        {"Dur=x\n", "Acoustic Guitar (Steel)", "Standard Tuning", "2", 0},
        {"Dur=\n", "Acoustic Guitar (Steel)", "Standard Tuning", "2", 0},
        {"Dur=9\n", "Acoustic Guitar (Steel)", "Standard Tuning", "9", 0},
        {"Instrument=Banjo\nTuning=Open G\n", "Acoustic Guitar (Steel)", "Open G", "2", 0},
        {"Instrument=overdriven guitar\n", "Acoustic Guitar (Steel)", "Standard Tuning", "2", 0},
        {"Instrument=Overdriven Guitar\nTuning=No Such Tuning\n", "Overdriven Guitar", "Standard Tuning", "2", 0},
        {"Tuning=Down \xC2\xBD Step\nLeft=abc\nTop=\n", "Acoustic Guitar (Steel)", "Down \xC2\xBD Step", "2", 0},
        {"Left=1e39\nTop=-1e300\nDur=5\n", "Acoustic Guitar (Steel)", "Standard Tuning", "5", 0},
        {"Dur=4\r\nTuning=Open E\r\n", "Acoustic Guitar (Steel)", "Open E", "4", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        NewConfigFolder();
        // The case with CR LF line ends is written again just below with a matching header, and
        // that second file is the one the window reads.
        WriteSettingsFile(QByteArray("[Main]\n") + c.stored);
        if (QByteArray(c.stored).contains('\r'))  // an editor's file: byte-order mark, CR LF
            WriteSettingsFile(QByteArray("\xEF\xBB\xBF[Main]\r\n") + c.stored);
        frmMain& w = Start();
        EXPECT_EQ(runtime::ListText(*w.cmbInst), c.instrument);
        EXPECT_EQ(runtime::ListText(*w.cmbTune), c.tuning);
        EXPECT_EQ(w.txtDur->text().toStdString(), c.duration);
        EXPECT_EQ(w.WindowState(), c.state);
        // Each case needs its own window, because the settings are applied at the start.
        window.reset();
    }
}

// A stored place is applied as it is when the window fits there (a place
// off every screen is brought onto one: settings_mend_test.cpp).
TEST_F(SettingsTest, StoredPositionsThatFitApplyExactly) {
    // 30 and 45 twips are 2 and 3 whole pixels, so the values can come back unchanged.
    WriteSettingsFile("[Main]\nLeft=30\nTop=45\n");
    frmMain& w = Start();
    EXPECT_EQ(w.Left(), 30);
    EXPECT_EQ(w.Top(), 45);
}

TEST_F(SettingsTest, DamagedFilesNeverStopTheStart) {
    const QByteArray huge = "[Main]\nDur=7\n" + QByteArray(200 * 1024, 'x');
    QByteArray binary;
    // 7919 is odd, so any 256 steps in a row give every byte value once, the zero byte included.
    // The content is the same on every run.
    for (int i = 0; i < 4096; ++i) binary.append(static_cast<char>((i * 7919) & 0xFF));
    // The entry with a zero byte gives its length explicitly, because a plain literal would be cut
    // off at that byte.
    const QByteArray cases[] = {
        binary,
        huge,
        QByteArray("[Main]\nDur=7\nTuning=Open G\r\n\x00\x01garbage", 34),
        "[Main\nDur=7\n",
        "Dur=7\n",
        "[Main]\n=7\nDur\n@Variant(\\0\\0\\0\\x7f)\nInstrument=@Variant(\\0\\0\\0\\x7f\\0\\0\\0\\x1)\n",
        "[Main]\nTuning=\xff\xfe\xfd\n",
    };
    for (const auto& bytes : cases) {
        SCOPED_TRACE(bytes.left(40).toStdString());
        NewConfigFolder();
        WriteSettingsFile(bytes);
        frmMain& w = Start();
        EXPECT_TRUE(w.isVisible());
        EXPECT_EQ(runtime::ListText(*w.cmbInst), "Acoustic Guitar (Steel)");
        // A damaged file is passed over silently: the window comes up with its default instrument
        // and no message box.
        EXPECT_TRUE(boxes.seen.empty());
        w.close();  // and a fresh, good file replaces it
        window.reset();
        // Sets the folder again so that the value is looked up in the file just written. The
        // fallback "?" would show that the key is missing.
        runtime::SetUserSettingsFolder(ConfigPath().toStdString());
        EXPECT_EQ(runtime::UserSettings().GetSetting("Strumlight", "Main", "Instrument", "?"),
                  "Acoustic Guitar (Steel)");
    }
}

TEST_F(SettingsTest, ValuesWithLineBreaksAndBackslashesSurviveTheFile) {
    auto& store = runtime::UserSettings();
    // Holds the characters that have a meaning in such a file: the escape sign, both line-end
    // characters, the equals sign, brackets and the semicolon. An unescaped line feed would split
    // the value into two lines.
    const std::string odd = "a\\b\nc\rd=e [f] ;g";
    store.SaveSetting("Strumlight", "Main", "Tuning", odd);
    // Must come before the folder is set again, so that the value is in the file by then.
    store.Flush();
    runtime::SetUserSettingsFolder(ConfigPath().toStdString());
    // The fallback is empty here, so a lost value cannot pass for the stored one.
    EXPECT_EQ(store.GetSetting("Strumlight", "Main", "Tuning", ""), odd);
    EXPECT_EQ(store.GetSetting("Strumlight", "Main", "Missing", "fallback"), "fallback");
}

TEST_F(SettingsTest, AnUnwritableStoreStillClosesTheDeviceAndSaysSo) {
    // A plain file where the settings folder should be: no one can write there.
    QFile blocker(ConfigPath() + "/Strumlight");
    // The file has to exist before the window starts; a folder of the same name can then not be
    // created, whatever rights the user has.
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    frmMain& w = Start();
    w.close();
    // The failed save must not keep the close from releasing the device or hiding the window.
    EXPECT_FALSE(mapper->isOpen);
    EXPECT_FALSE(w.isVisible());
    // Exactly one box, and a fatal check, because the next lines read the first entry.
    ASSERT_EQ(boxes.seen.size(), 1u);
    EXPECT_EQ(boxes.seen[0].text, "The settings could not be saved.");
    EXPECT_EQ(boxes.seen[0].icon, QMessageBox::Critical);
}

}  // namespace
