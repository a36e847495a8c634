// SPDX-License-Identifier: GPL-3.0-or-later
#include "midi/MIDILib.h"
#include "support/recording_midi_port.h"
#include "support/fake_time.h"

#include <QCoreApplication>
#include <QTimer>
#include <gtest/gtest.h>

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN  // without the multimedia names the MIDI code shares
#include <windows.h>
#else
#include <sys/resource.h>
#endif

#include <chrono>
#include <memory>

using testing_support::RecordingMidiPort;
using testing_support::FakeClock;
using testing_support::FakePump;

namespace {

// The processor time this process has taken, user and system, in microseconds.
double ProcessCpuMicroseconds() {
#ifdef _WIN32
    FILETIME created, exited, kernel, user;
    if (!GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user))
        return 0;
    // FILETIME splits a 64-bit count into two 32-bit halves. The high half is widened before the
    // shift, since shifting a 32-bit value by 32 is undefined.
    const auto ticks = [](const FILETIME& t) {
        return static_cast<double>((static_cast<unsigned long long>(t.dwHighDateTime) << 32) | t.dwLowDateTime);
    };
    return (ticks(kernel) + ticks(user)) / 10.0;  // 100 ns ticks
#else
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    // Both fields come as whole seconds plus microseconds: 1 s and 250000 us count as 1250000.
    return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e6 + u.ru_utime.tv_usec + u.ru_stime.tv_usec;
#endif
}

// Stamps each word with the fake clock's time instead of the real one.
class TimedPort : public winmm::MidiPort {
public:
    // Keeps a reference, not a copy, so each stamp shows the time to which the pump has moved the
    // clock. The clock has to outlive the port.
    explicit TimedPort(const FakeClock& clock) : clock_(clock) {}
    std::string Name() const override { return "Timed"; }
    std::uint32_t Open() override { return 0; }
    void ShortMessage(std::uint32_t word) override { log.push_back({word, clock_.Millis()}); }
    std::uint32_t Close() override { return 0; }
    struct Entry { std::uint32_t word; std::int64_t ms; };
    std::vector<Entry> log;
private:
    const FakeClock& clock_;
};

// Runs MIDILib on a fake clock and pump, with a recording port in the mapper's place, so the tests
// can compare the exact words sent and the length of a hold without waiting in real time. The
// device table and the mapper port are shared by the whole process, hence the reset both before
// and after each test.
class MidiLibTest : public ::testing::Test {
protected:
    void SetUp() override {
        winmm::ResetMidiDevices();
        winmm::SetMidiMapperPort(mapper);
    }
    void TearDown() override {
        winmm::ResetMidiDevices();
        winmm::SetMidiMapperPort(nullptr);
    }
    // The window's settings after a successful connection.
    void ConnectLikeTheWindow(MIDILib& midi) {
        vb::Long r = 0;
        ASSERT_EQ(midi.ConnectMIDI(-1, r), vb::True);
        // Has to follow the connection, because ConnectMIDI puts BaseNote back to 36.
        midi.BaseNote(0);
    }

    // Declared before the pump, which is built from it; members are initialised in the order of
    // their declaration.
    FakeClock clock;
    FakePump pump{clock};
    std::shared_ptr<RecordingMidiPort> mapper = std::make_shared<RecordingMidiPort>("MIDI Mapper");
};

TEST_F(MidiLibTest, NewInstanceHoldsTheDefaults) {
    MIDILib midi(clock, pump);
    EXPECT_EQ(midi.Channel(), 1);
    EXPECT_EQ(midi.BaseNote(), 36);
    EXPECT_EQ(midi.Instrument(), 0);
    EXPECT_EQ(midi.Volume(), 127);
    EXPECT_EQ(midi.DeviceOpen(), vb::False);
    EXPECT_EQ(midi.DeviceID(), 0);
}

TEST_F(MidiLibTest, ConnectToTheMapperOpensAndSendsNothing) {
    MIDILib midi(clock, pump);
    // A value other than 0 shows that a successful connection writes the result code itself.
    vb::Long r = 12345;
    EXPECT_EQ(midi.ConnectMIDI(-1, r), vb::True);
    EXPECT_EQ(r, 0);
    EXPECT_EQ(midi.DeviceOpen(), vb::True);
    EXPECT_EQ(midi.DeviceID(), -1);
    EXPECT_TRUE(mapper->isOpen);
    EXPECT_TRUE(mapper->messages.empty());
}

// The settings are reset whether or not the device opens; only DeviceOpen and DeviceID depend on
// success.
TEST_F(MidiLibTest, FailedConnectReportsTheCodeAndStillResetsTheDefaults) {
    MIDILib midi(clock, pump);
    midi.BaseNote(0);
    midi.Channel(5);
    mapper->openResult = winmm::MMSYSERR_NODRIVER;
    vb::Long r = 0;
    EXPECT_EQ(midi.ConnectMIDI(-1, r), vb::False);
    EXPECT_EQ(r, static_cast<vb::Long>(winmm::MMSYSERR_NODRIVER));
    EXPECT_EQ(midi.DeviceOpen(), vb::False);
    EXPECT_EQ(midi.DeviceID(), 0);  // keeps its earlier value
    EXPECT_EQ(midi.BaseNote(), 36);
    EXPECT_EQ(midi.Channel(), 1);
}

TEST_F(MidiLibTest, SecondConnectClosesTheFirstDeviceAndResetsSettings) {
    auto device0 = std::make_shared<RecordingMidiPort>("Device Zero");
    winmm::AddMidiDevice(device0);
    MIDILib midi(clock, pump);
    vb::Long r = 0;
    ASSERT_EQ(midi.ConnectMIDI(0, r), vb::True);
    midi.Instrument(24);
    midi.BaseNote(0);
    ASSERT_EQ(midi.ConnectMIDI(-1, r), vb::True);
    EXPECT_FALSE(device0->isOpen);
    // One close exactly: the second connection closes the old device, and nothing closes it again.
    EXPECT_EQ(device0->closes, 1);
    EXPECT_TRUE(mapper->isOpen);
    EXPECT_EQ(midi.DeviceID(), -1);
    EXPECT_EQ(midi.Instrument(), 0);
    EXPECT_EQ(midi.BaseNote(), 36);
    // Instrument goes back to 0 without a program change being sent to the new device.
    EXPECT_TRUE(mapper->messages.empty());
}

TEST_F(MidiLibTest, CloseWhileClosedLeavesTheResultCodeAlone) {
    MIDILib midi(clock, pump);
    // An arbitrary marker: with nothing open, CloseMIDI returns False and does not write to the
    // code.
    vb::Long r = 777;
    EXPECT_EQ(midi.CloseMIDI(-1, r), vb::False);
    EXPECT_EQ(r, 777);
}

TEST_F(MidiLibTest, FailedCloseKeepsTheDeviceOpenOnTheSameHandle) {
    MIDILib midi(clock, pump);
    ConnectLikeTheWindow(midi);
    // When the port refuses to close, the library must go on treating it as open. Otherwise the
    // note below would be lost and the second close could not succeed.
    mapper->closeResult = winmm::MMSYSERR_ERROR;
    vb::Long r = 0;
    EXPECT_EQ(midi.CloseMIDI(-1, r), vb::False);
    EXPECT_EQ(r, 1);
    EXPECT_EQ(midi.DeviceOpen(), vb::True);
    midi.PlayNote(64, 0);  // still reaches the device
    EXPECT_EQ(mapper->messages.size(), 2u);
    mapper->closeResult = 0;
    EXPECT_EQ(midi.CloseMIDI(-1, r), vb::True);
    EXPECT_EQ(r, 0);
    EXPECT_EQ(midi.DeviceOpen(), vb::False);
    EXPECT_EQ(midi.DeviceID(), -1);  // a close does not clear it
}

TEST_F(MidiLibTest, DestructionClosesTheDevice) {
    {
        MIDILib midi(clock, pump);
        ConnectLikeTheWindow(midi);
    }
    EXPECT_FALSE(mapper->isOpen);
    EXPECT_EQ(mapper->closes, 1);
}

TEST_F(MidiLibTest, WordsWithTheWindowSettings) {
    MIDILib midi(clock, pump);
    ConnectLikeTheWindow(midi);
    midi.PlayNote(64, 0);
    midi.PlayNote(40, 0);
    midi.Instrument(24);
    midi.BaseNote(36);
    midi.PlayNote(64, 0);
    // The low byte is the message kind plus the channel, then come the note and the volume.
    // 0x007F4091 is 0x90 + 1, note 64 (0x40) and volume 127 (0x7F); the note-off is 0x80 + 1 with
    // no third value. Instrument 24 gives 0x18C1, and with BaseNote 36 note 64 goes out as 100
    // (0x64).
    const std::vector<std::uint32_t> expected{0x007F4091, 0x00004081, 0x007F2891, 0x00002881,
                                              0x000018C1, 0x007F6491, 0x00006481};
    EXPECT_EQ(mapper->Words(), expected);
}

TEST_F(MidiLibTest, InstrumentAndVolumeAcceptOnlyTheMidiRange) {
    MIDILib midi(clock, pump);
    // A value outside 0 to 127 is dropped without an error, and the earlier one stays.
    for (vb::Integer bad : {vb::Integer{128}, vb::Integer{-1}, vb::Integer{32767}}) {
        midi.Instrument(bad);
        midi.Volume(bad);
    }
    EXPECT_EQ(midi.Instrument(), 0);
    EXPECT_EQ(midi.Volume(), 127);
    midi.Volume(200);
    EXPECT_EQ(midi.Volume(), 127);

    midi.Instrument(24);  // closed: kept, not sent
    EXPECT_EQ(midi.Instrument(), 24);
    ConnectLikeTheWindow(midi);
    EXPECT_TRUE(mapper->messages.empty());
    midi.Instrument(30);
    midi.Volume(0);
    midi.PlayNote(64, 0);
    // The 24 set while closed does not appear, since connecting reset it. Volume 0 still sends a
    // note-on, with a zero third byte, and its note-off.
    const std::vector<std::uint32_t> expected{0x00001EC1, 0x00004091, 0x00004081};
    EXPECT_EQ(mapper->Words(), expected);
}

TEST_F(MidiLibTest, OverflowInAWordRaisesAndSendsNothingOfIt) {
    // A vb::Integer ends at 32767 and -32768. (64 + 100) * 256 = 41984 and (92 + 36) * 256 = 32768
    // are too large, and -129 * 256 = -33024 too small. In the last case the note-off comes to 127
    // * 256 + 128 + 200 = 32840, after the note-on has already gone out.
    struct Case {
        const char* what;
        vb::Integer baseNote, channel, note;
        std::size_t wordsSent;  // by PlayNote before the error
    };
    const Case cases[] = {
        {"note + BaseNote past 127 fails the x256 step of the note-on", 100, 1, 64, 0},
        {"BaseNote 36 from note 92 up", 36, 1, 92, 0},
        {"negative below -128", 0, 1, -129, 0},
        {"channel above 127 at data 127 fails only the note-off", 0, 200, 127, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        mapper->messages.clear();
        MIDILib midi(clock, pump);
        ConnectLikeTheWindow(midi);
        midi.BaseNote(c.baseNote);
        midi.Channel(c.channel);
        // Counted so that a note-on that raises can be seen to end PlayNote before its one-second
        // hold. In the last case the hold does run, as the error comes only with the note-off.
        const int waitsBefore = pump.waits;
        EXPECT_THROW(midi.PlayNote(c.note, 1), vb::OverflowError);
        EXPECT_EQ(mapper->messages.size(), c.wordsSent);
        if (c.wordsSent == 0) {
            EXPECT_EQ(pump.waits, waitsBefore) << "no hold after a failed note-on";
        }
    }
    MIDILib midi(clock, pump);
    ConnectLikeTheWindow(midi);
    mapper->messages.clear();
    midi.Channel(63);
    midi.Instrument(127);  // 32512 + 192 + 63 = 32767 fits
    midi.Channel(64);
    // One channel higher makes the sum 32768. The setter raises before anything is sent, so the
    // recorded list keeps its single word.
    EXPECT_THROW(midi.Instrument(127), vb::OverflowError);
    EXPECT_EQ(mapper->Words(), std::vector<std::uint32_t>{0x00007FFF});
}

TEST_F(MidiLibTest, PlayingWithNoDeviceOpenIsSilentAndStillHolds) {
    MIDILib midi(clock, pump);
    const auto before = clock.Millis();
    midi.PlayNote(64, 2);
    EXPECT_TRUE(mapper->messages.empty());
    // A hold of 2 lasts more than one second wherever in a second it begins, so this bound does
    // not depend on the clock's starting point.
    EXPECT_GT(clock.Millis() - before, 1000);
}

TEST_F(MidiLibTest, DeviceListNamesEachDeviceAtFullFieldLength) {
    MIDILib midi(clock, pump);
    EXPECT_EQ(midi.GetMIDIDevices(), std::vector<std::string>{"MIDI Mapper"});
    winmm::AddMidiDevice(std::make_shared<RecordingMidiPort>("Port A"));
    winmm::AddMidiDevice(std::make_shared<RecordingMidiPort>("Second Port"));
    const auto devices = midi.GetMIDIDevices();
    ASSERT_EQ(devices.size(), 3u);
    EXPECT_EQ(devices[0], "MIDI Mapper");
    // Device names fill a field of 32 characters, padded with NULs: 6 + 26 and 11 + 21. The
    // mapper's name comes without padding.
    EXPECT_EQ(devices[1], std::string("Port A") + std::string(26, '\0'));
    EXPECT_EQ(devices[2], std::string("Second Port") + std::string(21, '\0'));
}

TEST_F(MidiLibTest, GuitarNotesRunFromTheSixthStringToTheFirst) {
    MIDILib midi(clock, pump);
    EXPECT_EQ(midi.GuitarNotes(), (std::array<vb::Integer, 6>{40, 45, 50, 55, 59, 64}));
}

// The hold, on a fake clock.
class HoldTest : public MidiLibTest {
protected:
    void SetUp() override {
        MidiLibTest::SetUp();
        // Must come after the base SetUp, which installs the recording port as the mapper.
        winmm::SetMidiMapperPort(timed);
    }
    // Returns the fake milliseconds between the note-on and the note-off. The log is cleared after
    // connecting, so entries 0 and 1 are those two words; at() throws if one of them was not sent.
    std::int64_t Hold(vb::Integer seconds) {
        MIDILib midi(clock, pump);
        ConnectLikeTheWindow(midi);
        timed->log.clear();
        midi.PlayNote(64, seconds);
        return timed->log.at(1).ms - timed->log.at(0).ms;
    }
    std::shared_ptr<TimedPort> timed = std::make_shared<TimedPort>(clock);
};

TEST_F(HoldTest, EndsAtTheNthWholeSecondBoundary) {
    // The hold counts second boundaries, not elapsed time. Two seconds from +300 ms end at the
    // 2000 ms mark, 1700 ms later; from +999 ms the first boundary is 1 ms away, so the hold lasts
    // 1001 ms. Starting exactly on a boundary does not count that one, which gives the full 2000
    // ms.
    struct Case { vb::Integer seconds; int startMs; std::int64_t heldMs; };
    const Case cases[] = {
        {2, 0, 2000}, {2, 300, 1700}, {2, 999, 1001}, {1, 300, 700}, {1, 0, 1000}, {9, 500, 8500},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.seconds << " s from +" << c.startMs << " ms");
        // Assigns into the same clock object, so the pump and the port that refer to it follow the
        // new time.
        clock = FakeClock({2026, 12, 15, 10, 0, 0}, c.startMs);
        EXPECT_EQ(Hold(c.seconds), c.heldMs);
    }
}

TEST_F(HoldTest, ZeroOrLessReturnsAtOnceWithoutProcessingEvents) {
    for (vb::Integer seconds : {vb::Integer{0}, vb::Integer{-1}, vb::Integer{-32768}}) {
        const int calls = pump.doEventsCalls;
        EXPECT_EQ(Hold(seconds), 0);
        // No events are processed, so no other handler can run between the note-on and the
        // note-off.
        EXPECT_EQ(pump.doEventsCalls, calls);
    }
}

TEST_F(HoldTest, SleepsBetweenPassesInsteadOfSpinning) {
    pump.waits = 0;
    clock = FakeClock({2026, 12, 15, 10, 0, 0}, 250);
    Hold(9);
    EXPECT_LE(pump.waits, 10);  // one wake per second boundary
}

TEST_F(HoldTest, SpansMidnightAndTheTurnOfTheYear) {
    // Each start puts a turn inside the hold: midnight, the new year, 29 February in a leap year,
    // and noon. Three seconds from +400 ms are always 3000 - 400 = 2600 ms.
    for (runtime::CivilTime start : {runtime::CivilTime{2026, 12, 15, 23, 59, 59},
                                      runtime::CivilTime{2026, 12, 31, 23, 59, 58},
                                      runtime::CivilTime{2028, 2, 28, 23, 59, 59},
                                      runtime::CivilTime{2026, 12, 15, 11, 59, 59}}) {
        SCOPED_TRACE(runtime::FormatClockText(start));
        clock = FakeClock(start, 400);
        EXPECT_EQ(Hold(3), 2600);
    }
}

TEST_F(HoldTest, FollowsTheWallClockWhenItIsSetBackOrForward) {
    // The fake pump wakes once per second boundary, so its waits count the
    // seconds the hold lasted. A clock set back by a minute lengthens the hold
    // by a minute.
    pump.At(500, [&] { clock.Advance(-60000); });
    {
        MIDILib midi(clock, pump);
        const int before = pump.waits;
        midi.PlayNote(64, 2);
        // Woken at the jump (10:00:00.5 becomes 09:59:00.5), then at each of the
        // 62 boundaries from 09:59:01 to 10:00:02: a minute longer than two seconds.
        EXPECT_EQ(pump.waits - before, 63);
    }
    // One set forward ends it at the next pass.
    pump.At(200, [&] { clock.Advance(3600 * 1000); });
    MIDILib midi(clock, pump);
    const int before = pump.waits;
    midi.PlayNote(64, 9);
    // The single wake finds the clock an hour on, far past the end time. The hold therefore has to
    // end at or after its target, not only on the exact second.
    EXPECT_EQ(pump.waits - before, 1);
}

TEST_F(HoldTest, NestedNoteEndsBeforeTheOuterOne) {
    MIDILib midi(clock, pump);
    ConnectLikeTheWindow(midi);
    timed->log.clear();
    // Runs from inside the outer note's wait, so the inner PlayNote sits on top of it on the
    // stack. The inner hold starts at 1500 ms and ends at 3000 ms. The outer one was due at 2000
    // ms but cannot send its note-off until the inner call has returned.
    pump.At(1500, [&] { midi.PlayNote(59, 2); });
    midi.PlayNote(64, 2);
    ASSERT_EQ(timed->log.size(), 4u);
    EXPECT_EQ(timed->log[0].word, 0x007F4091u);
    EXPECT_EQ(timed->log[1].word, 0x007F3B91u);
    EXPECT_EQ(timed->log[2].word, 0x00003B81u);
    EXPECT_EQ(timed->log[3].word, 0x00004081u);
    EXPECT_EQ(timed->log[1].ms - timed->log[0].ms, 1500);
    EXPECT_EQ(timed->log[2].ms - timed->log[1].ms, 1500);  // the inner hold started .5 s into a second
    EXPECT_GE(timed->log[3].ms, timed->log[2].ms);
    EXPECT_GE(timed->log[3].ms - timed->log[0].ms, 2000);
}

TEST_F(HoldTest, SameNoteTwiceSendsTwoNoteOnsAndTwoNoteOffs) {
    MIDILib midi(clock, pump);
    ConnectLikeTheWindow(midi);
    timed->log.clear();
    // Both holds are due at the same boundary, 1000 ms. Notes are not counted or merged, so the
    // first note-off goes out while the outer call is still to send its own.
    pump.At(700, [&] { midi.PlayNote(64, 1); });
    midi.PlayNote(64, 1);
    std::vector<std::uint32_t> words;
    for (const auto& e : timed->log) words.push_back(e.word);
    EXPECT_EQ(words, (std::vector<std::uint32_t>{0x007F4091, 0x007F4091, 0x00004081, 0x00004081}));
}

TEST_F(HoldTest, NoteOffUsesTheSettingsAsTheyStandWhenTheHoldEnds) {
    MIDILib midi(clock, pump);
    ConnectLikeTheWindow(midi);
    timed->log.clear();
    pump.At(300, [&] { midi.Channel(2); midi.BaseNote(12); });
    midi.PlayNote(64, 1);
    ASSERT_EQ(timed->log.size(), 2u);
    // The note-off is built after the hold: 64 + 12 = 76 (0x4C) and 0x80 + 2. It therefore differs
    // from the note-on, which went out as note 64 on channel 1.
    EXPECT_EQ(timed->log[1].word, 0x00004C82u);
}

// The real clock and the Qt event pump: the hold lasts between n-1 and n
// seconds, keeps the event loop running, and costs almost no processor time.
TEST(HoldRealTime, KeepsEventsFlowingWithoutBurningTheProcessor) {
    auto port = std::make_shared<RecordingMidiPort>();
    winmm::SetMidiMapperPort(port);
    int ticks = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
    timer.start(100);
    {
        // Without arguments MIDILib uses the real clock and event pump. The block closes the
        // device before the mapper port is taken away.
        MIDILib midi;
        vb::Long r = 0;
        ASSERT_EQ(midi.ConnectMIDI(-1, r), vb::True);
        const double before = ProcessCpuMicroseconds();
        midi.PlayNote(64, 2);
        const double after = ProcessCpuMicroseconds();
        ASSERT_EQ(port->messages.size(), 2u);
        const auto held = port->messages[1].at - port->messages[0].at;
        // A hold of 2 lasts between one and two seconds, depending on where in a second the test
        // begins. The bounds add a margin for timer and scheduling error.
        EXPECT_GT(held, std::chrono::milliseconds(950));
        EXPECT_LT(held, std::chrono::milliseconds(2150));
        // Both sides are in microseconds: a hold of 1.5 s may use up to 0.15 s of processor time.
        EXPECT_LT(after - before, 0.1 * std::chrono::duration_cast<std::chrono::microseconds>(held).count())
            << "the hold must sleep, not spin";
        // The shortest hold, about one second, has room for some ten ticks of the 100 ms timer;
        // eight leaves slack.
        EXPECT_GE(ticks, 8) << "timers keep firing during the hold";
    }
    winmm::SetMidiMapperPort(nullptr);
}

}  // namespace
