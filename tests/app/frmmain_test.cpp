// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/window_fixture.h"

#include "app/ModMain.h"
#include "runtime/list_text.h"
#include "support/url_catcher.h"

#include <QDesktopServices>
#include <QLabel>
#include "controls/xpbutton/XPButton.h"
#include <QSignalSpy>
#include <QTest>
#include <QUrl>

using testing_support::WindowTest;

namespace {

// Copies the entries out in list order, so comparing two copies catches a changed order or text as
// well as a changed count.
std::vector<std::string> Items(const QComboBox& list) {
    std::vector<std::string> items;
    for (int i = 0; i < list.count(); ++i) items.push_back(list.itemText(i).toStdString());
    return items;
}

TEST_F(WindowTest, StartUpConnectsOnceAndAppliesTheDefaults) {
    frmMain& w = Start();
    EXPECT_EQ(mapper->opens, 1);
    EXPECT_TRUE(mapper->isOpen);
    // The words pack the status in the low byte and the data above it: C1 is a program change with
    // channel nibble 1, and 0x19 is 25. Comparing the whole list also proves that start-up sends
    // nothing else.
    EXPECT_EQ(mapper->Words(), std::vector<std::uint32_t>{0x000019C1}) << "program 25 on channel 1";
    // Index 0 is the thinnest string, so the MIDI notes fall from 64 (E) to 40 (the E two octaves
    // below).
    EXPECT_EQ(w.CurrentNotes, (std::array<NoteNumber, 6>{64, 59, 55, 50, 45, 40}));
    EXPECT_EQ(w.MidiOut().BaseNote(), 0);
    EXPECT_EQ(runtime::ListText(*w.cmbInst), "Acoustic Guitar (Steel)");
    EXPECT_EQ(runtime::ListText(*w.cmbTune), "Standard Tuning");
    EXPECT_EQ(w.txtDur->text(), "2");
    EXPECT_EQ(w.cmbInst->count(), 7);
    ASSERT_EQ(w.cmbTune->count(), 36);
    // C2 BD is the UTF-8 form of the one-half sign. The space after it ends the hex escape; a hex
    // digit there would be read as part of it.
    EXPECT_EQ(w.cmbTune->itemText(4), QString::fromUtf8("Down \xC2\xBD Step"));
    EXPECT_TRUE(boxes.seen.empty());
    EXPECT_TRUE(w.isVisible());
}

// Start has already filled both lists, so each fill must replace the entries; appending would give
// 14 instruments instead of 7.
TEST_F(WindowTest, RefillingTheListsDoesNotDuplicateThem) {
    frmMain& w = Start();
    const auto tunings = Items(*w.cmbTune);
    w.FillTunings();
    w.FillInstruments();
    EXPECT_EQ(Items(*w.cmbTune), tunings);
    EXPECT_EQ(w.cmbInst->count(), 7);
}

TEST_F(WindowTest, OpensCentredOnTheScreenWithoutASavedPosition) {
    frmMain& w = Start();
    const ModMain::Screen screen;
    // Centred on the size known before the first showing; the frame the
    // window system adds afterwards may shift it by half its width.
    EXPECT_NEAR(w.Left(), 0.5 * screen.Width() - 0.5 * w.Width(), 4 * 15.0);
    EXPECT_NEAR(w.Top(), 0.5 * screen.Height() - 0.5 * w.Height(), 4 * 15.0);
}

// The centring helpers accept any types with these members, so plain structs stand in for the
// window and screen. Half of 1000 less half of 3000 is -1000, and half of 800 less half of 2000 is
// -600: the result is not clamped at zero.
TEST(Centring, AWindowLargerThanTheScreenGetsANegativePosition) {
    struct Box { float left = 0, top = 0, width, height;
                 float Width() const { return width; } float Height() const { return height; }
                 void Left(float v) { left = v; } void Top(float v) { top = v; } };
    struct Screen { double Width() const { return 1000; } double Height() const { return 800; } };
    Box box{0, 0, 3000, 2000};
    ModMain::CenterHorizontally(box, Screen{});
    ModMain::CenterVertically(box, Screen{});
    EXPECT_EQ(box.left, -1000);
    EXPECT_EQ(box.top, -600);
}

TEST_F(WindowTest, ChoosingAnInstrumentWithTheKeyboardSendsItsProgram) {
    frmMain& w = Start();
    mapper->messages.clear();
    w.cmbInst->setFocus();
    // Start-up selects index 1, so five steps down reach index 6. Programs run from 24 at index 0,
    // which makes this one 30, or 0x1E in the word checked below.
    for (int i = 0; i < 5; ++i) QTest::keyClick(w.cmbInst, Qt::Key_Down);  // to "Distortion Guitar"
    EXPECT_EQ(runtime::ListText(*w.cmbInst), "Distortion Guitar");
    // Stops the test here if nothing was sent, because back() on an empty vector is undefined.
    ASSERT_FALSE(mapper->messages.empty());
    EXPECT_EQ(mapper->Words().back(), 0x00001EC1u);
    w.cmbInst->setCurrentIndex(0);
    w.cmbInst_Click();
    EXPECT_EQ(mapper->Words().back(), 0x000018C1u);
}

TEST_F(WindowTest, StringButtonsPlayTheChosenTuning) {
    frmMain& w = Start();
    w.txtDur->setText("3");
    QTest::mouseClick(w.cmdNote[5], Qt::LeftButton);
    QTest::mouseClick(w.cmdNote[0], Qt::LeftButton);
    // The program change from start-up is still among the messages, so NotesPlayed has to pick out
    // the notes and count each once, although a note is sent as both an on and an off.
    EXPECT_EQ(NotesPlayed(), (std::vector<int>{40, 64}));

    mapper->messages.clear();
    runtime::SetListText(*w.cmbTune, "Bass Standard");
    w.cmbTune_Click();
    for (auto* button : w.cmdNote) QTest::mouseClick(button, Qt::LeftButton);
    // The last button plays 35, higher than the 28 before it, so this tuning also shows that notes
    // follow button order and are not sorted by pitch.
    EXPECT_EQ(NotesPlayed(), (std::vector<int>{47, 43, 38, 33, 28, 35}));

    // The captions name the standard tuning whatever is chosen.
    runtime::SetListText(*w.cmbTune, "Open G");
    w.cmbTune_Click();
    EXPECT_EQ(w.cmdNote[0]->Caption(), "     E-1 (Thinnest String)");
    EXPECT_EQ(w.cmdNote[5]->Caption(), "     E-6 (Thickest String)");
    mapper->messages.clear();
    QTest::mouseClick(w.cmdNote[0], Qt::LeftButton);
    // Open G lowers the thinnest string two semitones, from 64 to 62, while its caption still says
    // E.
    EXPECT_EQ(NotesPlayed(), std::vector<int>{62});
}

TEST_F(WindowTest, ANoteLastsTheTypedSeconds) {
    frmMain& w = Start();
    mapper->messages.clear();
    w.txtDur->setText("3");
    const auto before = clock.Millis();
    w.cmdNote_Click(5);
    // A hold may end up to a second early but must not overrun: three typed seconds have to take
    // more than 2000 ms and at most 3000.
    EXPECT_GT(clock.Millis() - before, 2000);
    EXPECT_LE(clock.Millis() - before, 3000);
    // 0x91 is note-on and 0x81 note-off, both with channel nibble 1. 0x28 is note 40, and 0x7F is
    // the full velocity of 127.
    EXPECT_EQ(mapper->Words(), (std::vector<std::uint32_t>{0x007F2891, 0x00002881}));
}

TEST_F(WindowTest, BadDurationsAreReportedAndPlayNothing) {
    frmMain& w = Start();
    w.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
    mapper->messages.clear();

    w.txtDur->setText("");
    // Focus is put on a button first, so finding it in the duration box afterwards proves that the
    // handler moved it.
    w.cmdNote[0]->setFocus();
    w.cmdNote_Click(0);
    ASSERT_EQ(boxes.seen.size(), 1u);
    EXPECT_EQ(boxes.seen[0].text, "Enter a note duration in seconds");
    EXPECT_EQ(boxes.seen[0].title, "Note Duration Required");
    EXPECT_EQ(boxes.seen[0].icon, QMessageBox::Critical);
    EXPECT_EQ(boxes.seen[0].buttons, QMessageBox::Ok);
    EXPECT_EQ(w.focusWidget(), w.txtDur);

    w.txtDur->setText("x");  // only a paste can put a letter there
    w.cmdNote[0]->setFocus();
    w.cmdNote_Click(0);
    ASSERT_EQ(boxes.seen.size(), 2u);
    EXPECT_EQ(boxes.seen[1].text, "Enter a numeric value for the note duration");
    EXPECT_EQ(boxes.seen[1].title, "Invalid Note Duration");
    EXPECT_EQ(boxes.seen[1].icon, QMessageBox::Critical);
    EXPECT_EQ(w.focusWidget(), w.txtDur);
    EXPECT_EQ(w.txtDur->selectedText(), "x");
    EXPECT_TRUE(mapper->messages.empty());
}

TEST_F(WindowTest, TheDurationBoxTakesOnlyDigitsAndBackspace) {
    frmMain& w = Start();
    w.txtDur->setFocus();
    w.txtDur->clear();
    // The cases share one text box and depend on their order: 7 is accepted, then 8 is refused
    // because the box already holds its one digit.
    const struct { const char* keys; const char* after; } cases[] = {
        {"a", ""}, {" ", ""}, {"-", ""}, {".", ""}, {"+", ""}, {"7", "7"}, {"8", "7"},
    };
    for (const auto& c : cases) {
        QTest::keyClicks(w.txtDur, c.keys);
        EXPECT_EQ(w.txtDur->text().toStdString(), c.after) << "after typing '" << c.keys << "'";
    }
    QTest::keyClick(w.txtDur, Qt::Key_Backspace);
    EXPECT_EQ(w.txtDur->text(), "");
    QTest::keyClick(w.txtDur, Qt::Key_Return);
    QTest::keyClick(w.txtDur, Qt::Key_Tab);  // moves the focus; types nothing
    EXPECT_EQ(w.txtDur->text(), "");

    // The filter itself, character by character.
    for (int code = 0; code < 256; ++code) {
        // The filter changes its argument in place, so it needs a variable. A kept character comes
        // back unchanged and a refused one becomes 0; Tab (9) and Return (13) are among those
        // refused.
        vb::Integer k = static_cast<vb::Integer>(code);
        w.txtDur_KeyPress(k);
        const bool kept = code == 8 || (code >= '0' && code <= '9');
        EXPECT_EQ(k, kept ? code : 0) << code;
    }
}

TEST_F(WindowTest, ZeroSecondsSendsNoteOffRightAfterNoteOn) {
    frmMain& w = Start();
    mapper->messages.clear();
    w.txtDur->setText("0");
    const auto before = clock.Millis();
    w.cmdNote_Click(1);
    // Zero seconds must not advance the clock at all, yet both messages still go out, on before
    // off.
    EXPECT_EQ(clock.Millis(), before);
    EXPECT_EQ(mapper->Words(), (std::vector<std::uint32_t>{0x007F3B91, 0x00003B81}));
}

TEST_F(WindowTest, WithoutAnOutputTheWindowStillWorksSilently) {
    // Has to be set before Start, which is where the device is opened.
    mapper->openResult = winmm::MMSYSERR_NODRIVER;
    frmMain& w = Start();
    ASSERT_EQ(boxes.seen.size(), 1u);
    EXPECT_EQ(boxes.seen[0].text, "Error connecting to MIDI Mapper device");
    EXPECT_EQ(boxes.seen[0].title, "Critical Error");
    EXPECT_EQ(boxes.seen[0].icon, QMessageBox::Critical);
    EXPECT_EQ(boxes.seen[0].buttons, QMessageBox::Ok);
    EXPECT_TRUE(w.isVisible());
    // After a failed open the defaults are not in place: the base note reads 36 instead of 0, and
    // the six notes are zero until a tuning is chosen.
    EXPECT_EQ(w.MidiOut().BaseNote(), 36);
    EXPECT_EQ(w.CurrentNotes, (std::array<NoteNumber, 6>{}));

    w.cmbInst->setCurrentIndex(6);
    w.cmbInst_Click();
    runtime::SetListText(*w.cmbTune, "Open G");
    w.cmbTune_Click();
    EXPECT_EQ(w.CurrentNotes[0], 62);
    const auto before = clock.Millis();
    w.txtDur->setText("2");
    w.cmdNote_Click(0);
    EXPECT_GT(clock.Millis() - before, 1000) << "the hold runs without sound";
    EXPECT_TRUE(mapper->messages.empty());
    EXPECT_EQ(boxes.seen.size(), 1u) << "no further message";
    w.close();
    // A device that did not open must not be closed either.
    EXPECT_EQ(mapper->closes, 0);
}

TEST_F(WindowTest, LoadDefaultsAsksFirst) {
    frmMain& w = Start();
    w.cmbInst->setCurrentIndex(6);
    w.cmbInst_Click();
    runtime::SetListText(*w.cmbTune, "Open G");
    w.cmbTune_Click();
    w.txtDur->setText("9");
    mapper->messages.clear();

    // The reply is set beforehand because the handler asks and acts on the answer within a single
    // call.
    boxes.Answer(QMessageBox::No);
    w.cmdDefaults_Click();
    ASSERT_EQ(boxes.seen.size(), 1u);
    EXPECT_EQ(boxes.seen[0].text, "Are you sure you want to load the default settings?");
    EXPECT_EQ(boxes.seen[0].title, "Load Defaults");
    EXPECT_EQ(boxes.seen[0].icon, QMessageBox::Question);
    EXPECT_EQ(boxes.seen[0].buttons, QMessageBox::Yes | QMessageBox::No);
    EXPECT_EQ(runtime::ListText(*w.cmbInst), "Distortion Guitar");
    EXPECT_EQ(w.txtDur->text(), "9");
    EXPECT_TRUE(mapper->messages.empty());

    boxes.Answer(QMessageBox::Yes);
    QTest::mouseClick(w.cmdDefaults, Qt::LeftButton);
    EXPECT_EQ(runtime::ListText(*w.cmbInst), "Acoustic Guitar (Steel)");
    EXPECT_EQ(runtime::ListText(*w.cmbTune), "Standard Tuning");
    EXPECT_EQ(w.txtDur->text(), "2");
    // Exactly one program change is expected: the refused attempt sent nothing, and reloading must
    // not send the instrument twice.
    EXPECT_EQ(mapper->Words(), std::vector<std::uint32_t>{0x000019C1});
    EXPECT_EQ(w.CurrentNotes, (std::array<NoteNumber, 6>{64, 59, 55, 50, 45, 40}));
}

TEST_F(WindowTest, ClosingDuringAHoldSavesAtOnceAndFinishesTheHold) {
    frmMain& w = Start();
    w.txtDur->setText("9");
    mapper->messages.clear();
    bool closedDuringHold = false;
    // Scheduled before the click because cmdNote_Click returns only when the hold is over. The
    // callback runs one second into it and samples the state as soon as close() returns.
    pump.At(1000, [&] {
        w.close();
        closedDuringHold = !w.isVisible() && !mapper->isOpen && QFile::exists(SettingsFile());
    });
    const auto before = clock.Millis();
    w.cmdNote_Click(0);
    EXPECT_TRUE(closedDuringHold) << "hidden, device closed and settings written inside the hold";
    EXPECT_GT(clock.Millis() - before, 8000) << "the hold runs to its end";
    EXPECT_EQ(mapper->Words(), std::vector<std::uint32_t>{0x007F4091}) << "the note-off meets a closed device";
    EXPECT_EQ(w.CurrentNotes[0], 64) << "the window's data outlives the close";
}

TEST_F(WindowTest, BannerPictureAndTextOpenTwoDifferentPages) {
    // The catcher must exist before the clicks so that the https links land in its list, in click
    // order: picture first, then text.
    testing_support::UrlCatcher catcher("https");
    frmMain& w = Start();
    QTest::mouseClick(w.Image1, Qt::LeftButton);
    QTest::mouseClick(w.Label2, Qt::LeftButton);
    ASSERT_EQ(catcher.urls.size(), 2u);
    EXPECT_EQ(catcher.urls[0].toString(), "https://strumlight.example/more_info.htm");
    EXPECT_EQ(catcher.urls[1].toString(), "https://strumlight.example/more_info3.htm");
    EXPECT_TRUE(boxes.seen.empty()) << "links never show a message";
}

}  // namespace

