// SPDX-License-Identifier: GPL-3.0-or-later
// The main window with its preferences: the [Preferences] section, the
// string keys, repeating a string, and what Load Defaults leaves alone.
#include "support/window_fixture.h"

#include "app/preferences_command.h"
#include "app/string_player.h"
#include "controls/xpbutton/XPButton.h"
#include "runtime/list_text.h"

#include <QAction>
#include <QApplication>
#include <QTimer>
#include <QCoreApplication>
#include <QLabel>
#include <QTest>

#include <algorithm>

using testing_support::WindowTest;

namespace {

// Keeps each note-on and note-off with the fake clock's time.
class TimedPort final : public winmm::MidiPort {
public:
    // Keeps a reference only, so the clock must outlive the port.
    explicit TimedPort(testing_support::FakeClock& clock) : clock_(clock) {}
    std::string Name() const override { return "MIDI Mapper"; }
    // Zero is the winmm result for success, so the window sees a device that opens and closes
    // without error.
    std::uint32_t Open() override { return 0; }
    std::uint32_t Close() override { return 0; }
    // The low byte of the word is the MIDI status and the next byte the note. The mask 0xE0 lets
    // 0x80 to 0x9F through, which is note-off and note-on for all 16 channels, and drops others
    // such as program changes. For example, 0x007F4090 is stored as on, note 64.
    void ShortMessage(std::uint32_t word) override {
        if ((word & 0xE0) == 0x80)
            events.push_back({(word & 0xF0) == 0x90, static_cast<int>((word >> 8) & 0x7F), clock_.Millis()});
    }
    struct Event {
        bool on;
        int note;
        std::int64_t ms;
    };
    // In order of arrival, so the tests can read it as pairs of on and off.
    std::vector<Event> events;

private:
    testing_support::FakeClock& clock_;
};

class PreferencesWindowTest : public WindowTest {
protected:
    // Lets the event loop run what the window handed to it.
    static void Turn(int times = 1) {
        // Work started in one pass may need another pass to go on, so tests of the repeat ask for
        // several turns.
        for (int i = 0; i < times; ++i)
            QCoreApplication::processEvents();
    }
};

TEST_F(PreferencesWindowTest, StringKeysPlayTheStringsAndTheButtonsSayWhichKey) {
    frmMain& w = Start();
    // Drops what start-up sent to the device, so that the lists below hold only what the keys
    // caused.
    mapper->messages.clear();
    w.txtDur->setText("1");
    w.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
    // The key number is one more than the button's index: Ctrl+3 belongs to cmdNote[2], whose
    // standard note is 55.
    QTest::keyClick(&w, Qt::Key_3, Qt::ControlModifier);
    EXPECT_EQ(NotesPlayed(), std::vector<int>{55}) << "Ctrl+3 sounds G3";
    QTest::keyClick(&w, Qt::Key_6, Qt::ControlModifier);
    QTest::keyClick(&w, Qt::Key_1, Qt::ControlModifier);
    // The messages are not cleared in between, so the list grows: 55 from Ctrl+3, 40 from Ctrl+6
    // and 64 from Ctrl+1.
    EXPECT_EQ(NotesPlayed(), (std::vector<int>{55, 40, 64}));
    for (int i = 0; i < 6; ++i)
        EXPECT_TRUE(w.cmdNote[i]->toolTip().contains(QStringLiteral("Ctrl+%1").arg(i + 1)))
            << w.cmdNote[i]->toolTip().toStdString();
    // A digit typed into the duration box keeps its meaning.
    w.txtDur->setFocus();
    // The box takes a single character, so it must be emptied first or the typed digit would be
    // refused.
    w.txtDur->setText("");
    QTest::keyClick(w.txtDur, Qt::Key_4);
    EXPECT_EQ(w.txtDur->text(), "4");
    // Still the three notes from above: a digit without Ctrl goes to the box and sounds nothing.
    EXPECT_EQ(NotesPlayed().size(), 3u);
}

TEST_F(PreferencesWindowTest, TheCommandIsInTheContextMenuWithCtrlComma) {
    frmMain& w = Start();
    EXPECT_EQ(w.contextMenuPolicy(), Qt::ActionsContextMenu);
    QAction* found = nullptr;
    for (QAction* action : w.actions())
        if (action->text() == "Preferences...")
            found = action;
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Comma));
}

TEST_F(PreferencesWindowTest, TheCommandOpensTheDialogAndCancelKeepsEverything) {
    frmMain& w = Start();
    QString seen;
    // The timer must be set before the command is triggered, because a modal dialog holds the
    // caller until it closes. The callback then runs inside the dialog's own event loop.
    QTimer::singleShot(200, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        if (modal) {
            seen = modal->windowTitle();
            // The dialog is known here only as a QWidget, so its reject slot is called by name.
            QMetaObject::invokeMethod(modal, "reject");
        }
    });
    for (QAction* action : w.actions())
        if (action->text() == "Preferences...")
            action->trigger();
    // Stays empty when no modal window was up as the timer fired, so this also proves that the
    // dialog opened.
    EXPECT_EQ(seen, "Preferences");
    EXPECT_EQ(w.Live().Current(), preferences::Preferences{});
    // No settings file existed before, and neither the start nor the cancelled dialog may create
    // one.
    EXPECT_FALSE(QFile::exists(SettingsFile()));
}

TEST_F(PreferencesWindowTest, RepeatSoundsTheStringEachDurationUntilClickedAgain) {
    // The file has to be there before Start(), which is where the preferences are read.
    WriteSettingsFile("[Preferences]\nRepeat=1\n");
    auto port = std::make_shared<TimedPort>(clock);
    // Replaces the fixture's port before the window starts, so that the window plays into the one
    // that records times.
    winmm::SetMidiMapperPort(port);
    frmMain& w = Start();
    w.txtDur->setText("2");
    // The second click comes during the third sound.
    pump.At(4500, [&] { QTest::mouseClick(w.cmdNote[0], Qt::LeftButton); });
    // With a duration of 2 the sounds start about 0, 2000 and 4000 ms after this click. The click
    // at 4500 falls in the third, so three pairs, or six events, are expected.
    QTest::mouseClick(w.cmdNote[0], Qt::LeftButton);
    Turn(10);
    ASSERT_EQ(port->events.size(), 6u);
    for (int i = 0; i < 3; ++i) {
        // Sound i takes the events 2 * i and 2 * i + 1; the third sound is events 4 and 5.
        const auto& on = port->events[2 * i];
        const auto& off = port->events[2 * i + 1];
        EXPECT_TRUE(on.on);
        EXPECT_FALSE(off.on);
        EXPECT_EQ(on.note, 64);
        // The third sound must pass this too, although the stopping click comes about 500 ms into
        // it: the click ends the repeat but does not cut the sound short.
        EXPECT_GT(off.ms - on.ms, 1000) << "sound " << i;
        EXPECT_LE(off.ms - on.ms, 2000) << "sound " << i;
        if (i > 0) {
            // The previous note-off and this note-on carry the same fake time, so there is no gap
            // between repeats.
            EXPECT_EQ(on.ms, port->events[2 * i - 1].ms) << "the next sound follows at once";
        }
    }
    // -1 means that no string is repeating; otherwise the value is the string's index from 0.
    EXPECT_EQ(w.Strings().Repeat().Repeating(), -1);
}

TEST_F(PreferencesWindowTest, EscOrAnotherStringEndsTheRepeat) {
    WriteSettingsFile("[Preferences]\nRepeat=1\n");
    frmMain& w = Start();
    mapper->messages.clear();
    w.txtDur->setText("1");
    w.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
    QTest::mouseClick(w.cmdNote[1], Qt::LeftButton);
    Turn();
    // The second click is set to arrive while the first string is still being played, not after
    // it.
    pump.At(200, [&] { QTest::mouseClick(w.cmdNote[4], Qt::LeftButton); });
    Turn();
    Turn(3);
    EXPECT_EQ(w.Strings().Repeat().Repeating(), 4);
    QTest::keyClick(&w, Qt::Key_Escape);
    EXPECT_EQ(w.Strings().Repeat().Repeating(), -1);
    // A copy taken right after Esc; the turns that follow would let a repeat that is still alive
    // add notes.
    const auto played = NotesPlayed();
    Turn(5);
    EXPECT_EQ(NotesPlayed(), played) << "nothing after Esc";
    // The second string took over during a sound of the first: the first
    // sounded twice or more, then the second only.
    const auto first45 = std::find(played.begin(), played.end(), 45) - played.begin();
    // If 45 was never played, std::find gives the end and first45 equals the size. The next check
    // then sees 0 and fails, and since first45 cannot exceed the size, the subtraction cannot
    // wrap.
    ASSERT_GE(first45, 2);
    ASSERT_GE(played.size() - first45, 2u);
    for (std::size_t i = 0; i < played.size(); ++i)
        EXPECT_EQ(played[i], static_cast<std::ptrdiff_t>(i) < first45 ? 59 : 45) << i;
}

TEST_F(PreferencesWindowTest, WithoutRepeatAClickSoundsOnce) {
    frmMain& w = Start();
    mapper->messages.clear();
    QTest::mouseClick(w.cmdNote[2], Qt::LeftButton);
    // The extra turns give an unwanted repeat the chance to show itself.
    Turn(5);
    EXPECT_EQ(NotesPlayed(), std::vector<int>{55});
}

TEST_F(PreferencesWindowTest, BadPreferencesStartWithTheirDefaultsAndNothingElseIsLost) {
    // Each bad pitch is paired with each bad font, twelve starts in all, each in a new folder so
    // that no file carries over.
    for (const char* pitch : {"abc", "0", "1e9", "440,5"}) {
        for (const char* font : {"/nonexistent/font.sf2", "/tmp", "/etc/hostname"}) {
            NewConfigFolder();
            const QByteArray file = QByteArray("[Main]\nDur=7\nTuning=Open G\nInstrument=Electric Guitar (Jazz)\n"
                                               "[Preferences]\nReferencePitch=") +
                                    pitch + "\nSoundFont=" + font + "\nRepeat=1\n";
            WriteSettingsFile(file);
            frmMain& w = Start();
            EXPECT_EQ(w.txtDur->text(), "7") << pitch;
            EXPECT_EQ(runtime::ListText(*w.cmbTune), "Open G");
            EXPECT_EQ(runtime::ListText(*w.cmbInst), "Electric Guitar (Jazz)");
            // The pitch is held in tenths of a hertz, so 4400 is the default of 440 Hz. "440,5" is
            // refused as a whole, not read as 440.
            EXPECT_EQ(w.Live().Current().referenceTenths, 4400) << pitch;
            EXPECT_TRUE(w.Live().Current().repeat) << "the good key still applies";
            // Closing writes the file that is read below. The reset then destroys the window, so w
            // must not be used after it.
            w.close();
            window.reset();
            QFile saved(SettingsFile());
            ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
            const QByteArray text = saved.readAll();
            EXPECT_TRUE(text.startsWith("[Main]\n")) << text.toStdString();
            // The running program uses the default, but the save must not overwrite the refused
            // text with it.
            EXPECT_TRUE(text.contains(QByteArray("ReferencePitch=") + pitch)) << "kept as the user wrote it";
            EXPECT_TRUE(text.contains(QByteArray("SoundFont=") + font));
        }
    }
}

TEST_F(PreferencesWindowTest, AFileWithoutTheSectionIsWrittenAsBefore) {
    frmMain& w = Start();
    w.close();
    QFile saved(SettingsFile());
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    // With all preferences at their defaults and no section in the file, closing must not add one.
    EXPECT_FALSE(saved.readAll().contains("Preferences"));
}

TEST_F(PreferencesWindowTest, ApplyStoresTheSectionAndLoadDefaultsLeavesItAlone) {
    frmMain& w = Start();
    preferences::Preferences chosen;
    chosen.referenceTenths = 4320;
    chosen.repeat = true;
    // Apply() has to write the file itself: it is read back below while the window is still open.
    w.Preferences().Apply(chosen);
    {
        QFile saved(SettingsFile());
        ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
        const QByteArray text = saved.readAll();
        // 4320 tenths are written as 432 without a decimal part, and the empty SoundFont still
        // gets its line.
        EXPECT_TRUE(text.contains("[Preferences]\nReferencePitch=432\nRepeat=1\nSoundFont=\n")) << text.toStdString();
    }
    // The answer must be in place before the handler runs, since nobody is there to press a
    // button.
    boxes.Answer(QMessageBox::Yes);
    w.cmdDefaults_Click();
    EXPECT_EQ(w.Live().Current(), chosen);
    EXPECT_TRUE(w.Strings().Repeat().Repeat());
    w.close();
    window.reset();
    // A new window has to get the values from the file, which shows that they outlast the first
    // one. The old reference w is dead by now, hence window below.
    Start();
    EXPECT_EQ(window->Live().Current(), chosen);
}

}  // namespace

namespace {

TEST_F(PreferencesWindowTest, TheStringButtonsTipsNameTheNotesOfTheChosenTuning) {
    frmMain& w = Start();
    EXPECT_EQ(w.cmdNote[5]->toolTip(), "E2 - Ctrl+6");
    EXPECT_EQ(w.cmdNote[0]->toolTip(), "E4 - Ctrl+1");
    // The tip and the played note must agree, with note 60 as C4: 38 is D2, 62 is D4 and 35 is B1.
    // String indices count from the thinnest, so 5 is the string on Ctrl+6.
    const struct {
        const char* tuning;
        int string;
        const char* tip;
        int plays;
    } cases[] = {{"Dropped-D", 5, "D2 - Ctrl+6", 38},
                 {"Double Dropped-D", 0, "D4 - Ctrl+1", 62},
                 {"Double Dropped-D", 5, "D2 - Ctrl+6", 38},
                 {"Open G", 0, "D4 - Ctrl+1", 62},
                 {"Bass Standard", 5, "B1 - Ctrl+6", 35}};
    w.txtDur->setText("0");
    for (const auto& c : cases) {
        runtime::SetListText(*w.cmbTune, c.tuning);
        w.cmbTune_Click();
        EXPECT_EQ(w.cmdNote[c.string]->toolTip(), c.tip) << c.tuning;
        EXPECT_EQ(w.Live().TuningName(), c.tuning);
        // Cleared after the tuning change and before the click, so that the first message is the
        // click's own.
        mapper->messages.clear();
        w.cmdNote_Click(static_cast<vb::Integer>(c.string));
        // front() on an empty list is undefined, so the test stops here when nothing was sent.
        ASSERT_FALSE(mapper->messages.empty()) << c.tuning;
        // The note number is the second byte of the message word, after the status byte.
        EXPECT_EQ((mapper->messages.front().word >> 8) & 0x7F, static_cast<std::uint32_t>(c.plays)) << c.tuning;
        // The captions name the standard strings whatever the tuning.
        EXPECT_TRUE(w.cmdNote[0]->Caption().contains("E-1 (Thinnest String)"));
    }
}

}  // namespace
