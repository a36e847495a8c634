// SPDX-License-Identifier: GPL-3.0-or-later
// When a string stops, the meter holds the pitch it settled on (the middle
// of the last steady stretch of readings), not the last reading taken as
// the sound died, and says that the value is held.
#include "listener/notes.h"
#include "listener/pitch_detector.h"
#include "meter/meter_window.h"
#include "meter/settled_pitch.h"
#include "tests/listener/rendered_notes.h"
#include "tests/listener/tone_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

using meter::MeterWindow;

// A cent is 1/1200 of an octave, so the offset multiplies the frequency by 2^(cents/1200).
// Detuned(45, -12) is 110 Hz times 2^(-0.01), about 109.24 Hz. The reference is fixed at 440, so
// expected values in these tests must be measured from NoteHz at 440 as well.
double Detuned(int midi, double cents) { return listener::NoteHz(midi, 440) * std::exp2(cents / 1200); }

// Readings `n` long at `cents` from A2, one after another.
void Append(std::vector<double>& readings, int n, double cents, double wobble = 0) {
    // Readings alternate below and above the centre, starting below, so an even count averages to
    // the centre. A single reading lands at cents - wobble, which is the centre itself only with
    // the default wobble of 0.
    for (int i = 0; i < n; ++i)
        readings.push_back(Detuned(45, cents + (i % 2 ? wobble : -wobble)));
}

// Each case hands Settle a list of pitches in Hz, oldest first, and checks both whether it found a
// steady stretch and where that stretch lies.
TEST(SettledPitch, TheMiddleOfTheLastSteadyStretch) {
    // The cents field is compared only when settled is true; the unsettled cases just fill it with
    // 0.
    struct Case {
        const char* what;
        std::vector<double> readings;
        bool settled;
        double cents;  // from A2
    };
    std::vector<Case> cases;
    {
        // Sixty readings near +7 are followed by eight that climb 0.6 cents at a time, up to
        // +11.8. The climb must neither pull the result upward nor count as a stretch of its own.
        Case c{"steady, then wandering sharp as it dies", {}, true, 7.0};
        Append(c.readings, 60, 7.0, 0.05);
        for (int i = 1; i <= 8; ++i)
            Append(c.readings, 1, 7.0 + 0.6 * i);
        cases.push_back(c);
    }
    {
        // The wobble of 0.3 is wider than the 0.15 allowed below, so an answer taken from either
        // edge, -12.3 or -11.7, fails. So does the stray last reading at -4.3.
        Case c{"steady, then a last reading far off", {}, true, -12.0};
        Append(c.readings, 30, -12.0, 0.3);
        Append(c.readings, 1, -4.3);
        cases.push_back(c);
    }
    {
        // The first stretch is four times as long as the second, yet the second must win: the
        // latest steady stretch counts, not the longest. The ten steps of 1.9 between them lead
        // from -20 to -1, and the three readings at +3 are too few to replace it.
        Case c{"tuned up while ringing: the pitch it was left at", {}, true, -1.0};
        Append(c.readings, 80, -20.0, 0.1);
        for (int i = 1; i <= 10; ++i)
            Append(c.readings, 1, -20.0 + 1.9 * i);
        Append(c.readings, 20, -1.0, 0.1);
        Append(c.readings, 3, 3.0);
        cases.push_back(c);
    }
    {
        // Six readings at +4.5 are steady among themselves, but too few to displace the forty
        // before them.
        Case c{"a wobble too short to count at the end", {}, true, 2.0};
        Append(c.readings, 40, 2.0, 0.2);
        Append(c.readings, 6, 4.5, 0.1);
        cases.push_back(c);
    }
    {
        // These four readings are identical, so only their number can make Settle refuse them.
        Case c{"too short to have settled", {}, false, 0};
        Append(c.readings, 4, 0.0);
        cases.push_back(c);
    }
    {
        // There are plenty of readings here and they average 0, but neighbours lie 6 cents apart.
        // An average alone would wrongly pass for a settled pitch.
        Case c{"never steady", {}, false, 0};
        for (int i = 0; i < 30; ++i)
            Append(c.readings, 1, (i % 2 ? 3.0 : -3.0));
        cases.push_back(c);
    }
    // An empty list must come back as not settled, without a first or last reading being looked
    // for.
    cases.push_back({"nothing heard", {}, false, 0});
    for (const Case& c : cases) {
        const meter::SettledPitch settled = meter::Settle(c.readings);
        EXPECT_EQ(settled.settled, c.settled) << c.what;
        // The pitch is compared only if Settle reported one, so a failed expectation above doesn't
        // go on to take the logarithm of a meaningless frequency.
        if (c.settled && settled.settled) {
            EXPECT_NEAR(1200 * std::log2(settled.hz / listener::NoteHz(45, 440)), c.cents, 0.15) << c.what;
        }
    }
}

// A default reading stands for a moment in which no pitch was heard.
listener::PitchReading Silence() { return listener::PitchReading(); }

// A plucked string: steady in pitch, dying away into the noise, then
// silence. The detector's readings go to the window one by one.
TEST(MeterHolds, TheSettledPitchOfADecayingString) {
    // A muteSeconds of 0 skips the damping step, so the string simply decays until the samples
    // end.
    struct Case {
        const char* what;
        int midi;
        double cents;
        double decayPerSecond;
        double seconds;
        double noiseDb;
        double muteSeconds;  // the string damped at the end: faded out over this long
    };
    const Case cases[] = {
        {"E2 -12, rings out into the noise", 40, -12.0, 1.4, 5.0, -62, 0},
        {"E2 -12, noisy room", 40, -12.0, 1.0, 4.0, -40, 0},
        {"E2 -12, damped", 40, -12.0, 0.8, 3.0, -62, 0.12},
        {"E2 -12, damped in a noisy room", 40, -12.0, 0.8, 3.0, -45, 0.25},
        {"A2 +7, rings out", 45, 7.0, 1.6, 4.5, -62, 0},
        {"A2 +7, damped in a noisy room", 45, 7.0, 0.8, 3.0, -45, 0.25},
        {"D3 -3.5, dying quickly", 50, -3.5, 3.0, 2.5, -62, 0},
        {"E4 in tune, damped", 64, 0.0, 2.0, 2.0, -55, 0.1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        listener_test::Tone tone;
        tone.hz = Detuned(c.midi, c.cents);
        tone.partials = {1, 0.8, 0.6, 0.45, 0.3, 0.2, 0.12};
        tone.inharmonicity = 0.00005;
        tone.decayPerSecond = c.decayPerSecond;
        tone.seconds = c.seconds;
        tone.noiseDb = c.noiseDb;
        std::vector<float> samples = listener_test::MakeTone(tone);
        // A hand on the strings: the tone fades out; the room's noise stays.
        const std::size_t fade = static_cast<std::size_t>(c.muteSeconds * 48000);
        if (fade > 0) {
            // The same tone is made again with its noise turned down to next to nothing, which
            // gives the string alone. All other settings must stay as they were, because the two
            // renderings are subtracted sample by sample below.
            tone.noiseDb = -200;
            const std::vector<float> clean = listener_test::MakeTone(tone);
            // The fade covers the end of the tone: 0.12 s is 5760 samples. It must be shorter than
            // the tone, since the start index is unsigned and would wrap around.
            for (std::size_t i = samples.size() - fade; i < samples.size(); ++i) {
                // The gain runs from 1 down to nearly 0 and is squared. Halfway it is 0.5, so a
                // quarter of the string is left and three quarters of the clean copy are taken
                // away, while the noise keeps its full strength.
                const double gain = static_cast<double>(samples.size() - i) / fade;
                samples[i] = static_cast<float>(samples[i] - clean[i] * (1 - gain * gain));
            }
        }
        samples.resize(samples.size() + 48000, 0.0f);  // the string stopped
        const std::vector<listener::PitchReading> readings = listener::PitchDetector::Analyse(samples, 48000);

        MeterWindow meter;
        meter.SetStrings("Acoustic Guitar (Steel)", "Standard Tuning", {64, 59, 55, 50, 45, 40});
        // Kept only for the printout, to compare the held value with the last pitched reading. It
        // stays NAN if no pitch was heard.
        double last = NAN;
        for (const listener::PitchReading& r : readings) {
            meter.ShowReading(r);
            if (r.hz > 0)
                last = 1200 * std::log2(r.hz / listener::NoteHz(c.midi, 440));
        }
        for (int i = 0; i < 40; ++i)  // well past the pause a note is kept for
            meter.ShowReading(Silence());
        // A failure here leaves the whole test, so the remaining cases don't run; the checks below
        // mean nothing without a held value.
        ASSERT_TRUE(meter.Held()) << meter.FiguresText().toStdString();
        std::printf("  %-42s true %+6.2f  held %+7.3f  last reading %+7.3f cents\n", c.what, c.cents,
                    meter.HeldCents(), last);
        EXPECT_NEAR(meter.HeldCents(), c.cents, 0.5);
        EXPECT_EQ(meter.NoteText(), QString::fromStdString(listener::NoteName(c.midi)));
        EXPECT_TRUE(meter.FiguresText().endsWith("held")) << meter.FiguresText().toStdString();
        // The figure is rebuilt as the window writes it, with two decimals. A value such as -0.004
        // rounds to negative zero, which compares equal to 0 and is replaced by a plain 0, so that
        // no minus sign can follow the plus.
        double shown = std::round(meter.HeldCents() * 100) / 100;
        if (shown == 0)
            shown = 0;
        // QString::number writes a minus but no plus, so the plus is added by hand: 7 becomes
        // "+7.00" and -3.5 becomes "-3.50".
        const QString figure = (shown >= 0 ? QStringLiteral("+") : QString()) + QString::number(shown, 'f', 2);
        EXPECT_TRUE(meter.FiguresText().contains(figure + " cents")) << meter.FiguresText().toStdString();

        // The next note takes over at once, not held.
        listener::PitchReading next;
        // The new pitch is five semitones higher and 1 cent sharp. A needle at 1 shows that it is
        // measured from the new note; from the old one it would be 501 cents away.
        next.hz = Detuned(c.midi + 5, 1.0);
        meter.ShowReading(next);
        EXPECT_FALSE(meter.Held());
        EXPECT_FALSE(meter.FiguresText().contains("held"));
        EXPECT_NEAR(meter.NeedleCents(), 1.0, 1e-6);
    }
}

// Guitar notes of the program's own synthesizer, bent by a known amount,
// held for a while and let go: the release dies away into silence.
TEST(MeterHolds, TheSettledPitchOfAGuitarNoteLetGo) {
    // The cents here are the bend asked for. The held value is judged against the pitch measured
    // in the rendering instead.
    struct Case {
        int program, key;
        double cents, heldSeconds;
    };
    const Case cases[] = {{25, 40, -12.0, 2.5}, {25, 45, 7.0, 2.5}, {24, 40, -12.0, 1.2}, {27, 50, -3.5, 2.0}};
    for (const Case& c : cases) {
        const double rate = 48000, before = 0.3;
        const int bend = listener_test::BendValue(c.cents);
        // Each message is packed with its status in the lowest byte and its data bytes above. Key
        // 40 struck at velocity 127 is 0x7F2891. The bend is split into its low and high seven
        // bits, and program and bend are sent at time 0 so that both are in force when the note
        // starts at 0.3 s.
        const std::vector<synth::TimedShortMessage> messages = {
            {0.0, 0xC1u | static_cast<std::uint32_t>(c.program) << 8},
            {0.0, 0xE1u | static_cast<std::uint32_t>(bend & 0x7F) << 8 | static_cast<std::uint32_t>(bend >> 7) << 16},
            {before, 0x007F0091u | static_cast<std::uint32_t>(c.key) << 8},
            {before + c.heldSeconds, 0x00000081u | static_cast<std::uint32_t>(c.key) << 8},
        };
        std::string error;
        // Two seconds are rendered past the release so that the dying sound is included. An empty
        // result skips the test with the renderer's message.
        std::vector<float> samples = synth::RenderMessagesOffline(messages, before + c.heldSeconds + 2.0,
                                                                  static_cast<int>(rate), synth::DefaultSynthConfig(),
                                                                  &error);
        if (samples.empty())
            GTEST_SKIP() << "no guitar notes to render: " << error;
        // The truth: the settled part, measured offline.
        const double bent = (bend - 8192) * 200.0 / 8192;
        // The measured part starts 0.6 s after the attack and ends 0.05 s before the release. A
        // note held for 1.2 s leaves 0.9 s to 1.45 s, so heldSeconds must stay above 0.65.
        const auto from = static_cast<std::size_t>((before + 0.6) * rate);
        const auto to = static_cast<std::size_t>((before + c.heldSeconds - 0.05) * rate);
        const auto truth = synth::pitch::EstimateFundamental(samples.data() + from, to - from, rate,
                                                             listener::NoteHz(c.key, 440) * std::exp2(bent / 1200));
        ASSERT_TRUE(truth.ok) << truth.why;
        const double truthCents = 1200 * std::log2(truth.hz / listener::NoteHz(c.key, 440));
        // A second of pure silence follows the release. No silent readings are fed by hand in this
        // test, so the meter must come to hold from the analysed samples alone.
        samples.resize(samples.size() + static_cast<std::size_t>(rate), 0.0f);

        MeterWindow meter;
        meter.SetStrings("Acoustic Guitar (Steel)", "Standard Tuning", {64, 59, 55, 50, 45, 40});
        double last = NAN;
        for (const listener::PitchReading& r : listener::PitchDetector::Analyse(samples, rate)) {
            meter.ShowReading(r);
            if (r.hz > 0)
                last = 1200 * std::log2(r.hz / listener::NoteHz(c.key, 440));
        }
        ASSERT_TRUE(meter.Held()) << meter.FiguresText().toStdString();
        std::printf("  program %d key %d bent %+6.2f: truth %+7.3f  held %+7.3f  last reading %+7.3f cents\n",
                    c.program, c.key, bent, truthCents, meter.HeldCents(), last);
        EXPECT_NEAR(meter.HeldCents(), truthCents, 0.5);
        EXPECT_TRUE(meter.FiguresText().endsWith("held"));
    }
}

// Three readings are too few to settle, so the note has no held value to leave behind. It outlasts
// the first silent reading and is gone after twenty more, whereas a held pitch stays on through
// forty.
TEST(MeterHolds, NothingForAPluckTooShortToSettle) {
    MeterWindow meter;
    meter.SetStrings("Acoustic Guitar (Steel)", "Standard Tuning", {64, 59, 55, 50, 45, 40});
    listener::PitchReading r;
    r.hz = Detuned(45, 4);
    for (int i = 0; i < 3; ++i)
        meter.ShowReading(r);
    meter.ShowReading(Silence());
    EXPECT_FALSE(meter.Held());
    EXPECT_EQ(meter.NoteText(), "A2");  // a moment, greyed
    for (int i = 0; i < 20; ++i)
        meter.ShowReading(Silence());
    EXPECT_EQ(meter.NoteText(), "-");
    EXPECT_EQ(meter.FiguresText(), "No pitch heard");
}

}  // namespace
