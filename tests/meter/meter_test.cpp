// SPDX-License-Identifier: GPL-3.0-or-later
// The listening meter: which string a pitch belongs to, what the window
// shows for readings and failures, and the window listening for real to a
// private PulseAudio server while a note plays.
#include "listener/notes.h"
#include "listener/wav_file.h"
#include "meter/meter_window.h"
#include "tests/meter/meter_readings.h"
#include "meter/string_match.h"
#include "support/private_pulse.h"
#include "support/pulse_environment.h"
#include "tests/listener/tone_support.h"

#include <QProcess>
#include <QStandardPaths>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

namespace {

using meter::MeterWindow;
using meter::NearestString;

// Gives the frequency `cents` away from a MIDI note. The ratio is 2^(cents/1200), so 1200 cents
// double the frequency and -400 cents lie four semitones down. A case built with it expects the
// same cents back, measured from whichever string is matched.
double Detuned(int midi, double cents, double reference = 440.0) {
    return listener::NoteHz(midi, reference) * std::pow(2.0, cents / 1200);
}

TEST(MeterStrings, NearestStringOfTheTuning) {
    // Index 0 is the first string and index 5 the sixth, so the expected string number is the
    // index plus one.
    const std::array<int, 6> standard{64, 59, 55, 50, 45, 40};
    const std::array<int, 6> openE{64, 59, 56, 52, 47, 40};
    const std::array<int, 6> modal5{62, 57, 50, 50, 45, 38};  // two strings on D3
    const std::array<int, 6> none{0, 0, 0, 0, 0, 0};
    // `cents` counts from the matched string's note, not from the nearest semitone. 60 cents above
    // note 53 is 53.6: 3.6 semitones over D3 (50) but 1.4 under G3 (55), so string 3 at -140.
    // String 0 with note 0 means that nothing matched.
    const struct {
        const char* what;
        std::array<int, 6> notes;
        double hz, reference;
        int string, midi;
        double cents;
    } cases[] = {
        {"low E in tune", standard, Detuned(40, 0), 440, 6, 40, 0},
        {"A string sharp", standard, Detuned(45, 12.5), 440, 5, 45, 12.5},
        {"far below the low E", standard, Detuned(36, 0), 440, 6, 40, -400},
        {"between D and G, nearer G", standard, Detuned(53, 60), 440, 3, 55, -140},
        {"high E an octave up is still the first string", standard, Detuned(76, 0), 440, 1, 64, 1200},
        {"open E's third string", openE, Detuned(56, -3), 440, 3, 56, -3},
        {"tie between D3 strings keeps the thicker", modal5, Detuned(50, 1), 440, 4, 50, 1},
        {"halfway between A2 and D3: the thicker", standard, Detuned(45, 250), 440, 5, 45, 250},
        {"reference 442", standard, Detuned(45, 0, 442), 442, 5, 45, 0},
        {"no strings", none, 110.0, 440, 0, 0, 0},
        {"no pitch", standard, 0.0, 440, 0, 0, 0},
    };
    for (const auto& c : cases) {
        const auto m = NearestString(c.hz, c.notes, c.reference);
        EXPECT_EQ(m.string, c.string) << c.what;
        EXPECT_EQ(m.midiNote, c.midi) << c.what;
        EXPECT_NEAR(m.cents, c.cents, 1e-6) << c.what;
    }
}

using meter_tests::Reading;

TEST(MeterWindowShows, NoteStringNeedleAndFigures) {
    MeterWindow meter;
    meter.SetStrings("Acoustic Guitar (Steel)", "Standard Tuning", {64, 59, 55, 50, 45, 40});
    // The needle keeps the unrounded value, while the figures round cents to two decimals and the
    // string line to one.
    meter.ShowReading(Reading(Detuned(45, 0.73)));
    EXPECT_EQ(meter.NoteText(), "A2");
    EXPECT_EQ(meter.FiguresText(), "110.046 Hz   +0.73 cents");
    EXPECT_EQ(meter.StringText(), "5th string (A2): +0.7 cents");
    EXPECT_NEAR(meter.NeedleCents(), 0.73, 1e-9);

    // A new tuning: the same pitch now belongs to another string.
    meter.SetStrings("Acoustic Guitar (Steel)", "Open A", {64, 61, 57, 52, 49, 45});
    // No reading came in between, so SetStrings itself has to match the last pitch again. Note 45
    // is now the sixth string's own note.
    EXPECT_EQ(meter.StringText(), "6th string (A2): +0.7 cents");
    meter.SetReferencePitch(442);
    meter.ShowReading(Reading(Detuned(40, -20.0)));  // measured at 440, shown against 442
    EXPECT_EQ(meter.NoteText(), "E2");
    // Against 442 the pitch sinks by 1200 * log2(442/440), about 7.85 cents, to -27.85 from E2.
    // The nearest string is A2, five semitones higher, which gives -500 - 27.85, shown as -527.9.
    EXPECT_EQ(meter.StringText(), "6th string (A2): -527.9 cents");
    EXPECT_NEAR(meter.NeedleCents(), -20.0 - 1200 * std::log2(442.0 / 440.0), 1e-6);

    // A short gap keeps the last note; a long one clears it.
    meter.ShowReading(Reading(0));
    EXPECT_EQ(meter.NoteText(), "E2");
    // The needle goes at the first reading without a pitch, while the note text stays. NaN stands
    // for no needle position.
    EXPECT_TRUE(std::isnan(meter.NeedleCents()));
    // With the one above this makes 21 empty readings in a row. The test fixes only that the text
    // is cleared by then, not at which reading.
    for (int i = 0; i < 20; ++i)
        meter.ShowReading(Reading(0));
    EXPECT_EQ(meter.NoteText(), "-");
    EXPECT_EQ(meter.FiguresText(), "No pitch heard");
    EXPECT_EQ(meter.StringText(), "");
}

TEST(MeterWindowShows, ACaptureThatCannotStartAsAClearLine) {
    // The path names no socket, so the connection is refused without a server taking part. It has
    // to be set before the window is shown, because showing starts the capture.
    qputenv("PULSE_SERVER", "unix:/nonexistent/strumlight/native");
    {
        MeterWindow meter;
        meter.show();
        // The window counts as listening from the moment it is shown. The failure arrives later
        // through the event loop, which the next line keeps running for up to ten seconds.
        EXPECT_TRUE(meter.Listening());
        QTRY_VERIFY_WITH_TIMEOUT(meter.StatusText().startsWith("Cannot capture"), 10000);
        EXPECT_EQ(meter.StatusText(), "Cannot capture: Connection refused.");
        EXPECT_FALSE(meter.Listening());
        EXPECT_EQ(meter.NoteText(), "-");
    }
    // The environment belongs to the whole process, so later tests would inherit the dead address.
    // The block above destroys the window first.
    qunsetenv("PULSE_SERVER");
}

TEST(MeterWindowListens, ToANotePlayedThroughTheAudioServer) {
    testing_support::PrivatePulse pulse;
    if (!pulse.Running())
        GTEST_SKIP() << "private PulseAudio server did not start: " << pulse.Why();
    const QString paplay = QStandardPaths::findExecutable(QStringLiteral("paplay"));
    ASSERT_FALSE(paplay.isEmpty()) << "paplay is not installed (pulseaudio-utils)";
    listener_test::Tone t;
    t.hz = Detuned(50, -8.0);  // D3, 8 cents flat
    t.partials = {1, 0.7, 0.5, 0.3, 0.2};
    // The tone has to be still sounding after the note is recognised and the further second of
    // waiting below.
    t.seconds = 4.0;
    const QString wav = QString::fromStdString(pulse.Folder()) + "/d3.wav";
    ASSERT_TRUE(listener::WriteWavFloat(wav.toStdString(), listener_test::MakeTone(t), 48000));

    qputenv("PULSE_SERVER", QByteArray::fromStdString(pulse.Server()));
    {
        MeterWindow meter;
        // Whatever is played into the null sink can be captured from its monitor, so the test
        // needs no sound hardware.
        meter.SetSource("nullsink.monitor");
        meter.SetStrings("Acoustic Guitar (Steel)", "Standard Tuning", {64, 59, 55, 50, 45, 40});
        meter.show();
        QProcess player;
        player.setProcessEnvironment(testing_support::PulseEnvironment(pulse));
        player.start(paplay, {"--device=nullsink", wav});
        QTRY_COMPARE_WITH_TIMEOUT(meter.NoteText(), QString("D3"), 5000);
        // Another second of readings lets the test check that the note holds and the pitch has
        // settled, not just that D3 was shown once.
        QTest::qWait(1000);
        EXPECT_EQ(meter.NoteText(), "D3");
        EXPECT_NEAR(meter.NeedleCents(), -8.0, 0.5);
        EXPECT_TRUE(meter.StringText().startsWith("4th string (D3): -8.")) << meter.StringText().toStdString();
        EXPECT_EQ(meter.StatusText(), "Listening to nullsink.monitor.");
        // Closing stops the capture.
        meter.close();
        EXPECT_FALSE(meter.Listening());
        // Gives a reading already on its way time to arrive; it must not bring the note back after
        // the close.
        QTest::qWait(300);
        EXPECT_EQ(meter.NoteText(), "-");
        player.kill();
        player.waitForFinished(3000);
    }
    qunsetenv("PULSE_SERVER");
}

}  // namespace
