// SPDX-License-Identifier: GPL-3.0-or-later
// Pitch: every note the tuning catalogue can ask for, on every guitar
// program, sounds within a cent of equal temperament (A4 = 440 Hz), and the
// measuring itself is checked on tones of known frequency first.
#include "app/Instruments.h"
#include "synth/pitch_correction.h"
#include "synth/synth_engine.h"
#include "synth/synth_port.h"
#include "support/soundfont.h"
#include "synth/note_pitch.h"
#include "synth/pitch_measure.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>

namespace {

using testing_support::InstalledSoundfont;

using synth::SynthConfig;
using Tuning = synth::SynthConfig::Tuning;

// A note that is 0.5 cents off fails only the tighter check in CheckAll, one 1.5 cents off fails
// both, so the failures show how far out it is.
constexpr double kBoundCents = 1.0;
constexpr double kTargetCents = 0.2;
constexpr double kPi = 3.14159265358979323846;

// ------------------------------------------------------------ the estimator

struct ToneCase {
    const char* what;
    double f0;
    double inharmonicity;  // partial k at k f0 sqrt(1 + B k^2)
    double fundamental;    // amplitude of partial 1 (partial k > 1: 1/k)
    double second;         // amplitude of partial 2
    double decay;          // per second
    double expectedOffCents;  // how far off the pitch handed to the estimator is
};

// A plucked-string-like tone with random phases and a little noise.
std::vector<float> Tone(const ToneCase& c, double rate, double seconds, unsigned seed) {
    // The seed fixes both the phases and the noise, so a failing tone comes out the same on the
    // next run.
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> phase(0, 2 * kPi);
    std::normal_distribution<double> noise(0, 1e-4);
    std::vector<double> s(static_cast<std::size_t>(seconds * rate));
    for (int k = 1; k <= 40; ++k) {
        // Stiffness pushes the higher partials sharp: with B = 1e-4, partial 10 lies at 10 f0
        // sqrt(1.01), about 8.6 cents above the plain multiple.
        const double f = k * c.f0 * std::sqrt(1 + c.inharmonicity * k * k);
        // Keeps partials clear of half the sample rate, where they would fold back as false tones.
        // At 48000 Hz the limit is 21600 Hz, so a 659.256 Hz tone stops after partial 32.
        if (f > 0.45 * rate)
            break;
        // An amplitude of 0 for partial 1 leaves the fundamental out altogether; its pitch then
        // shows only in the spacing of the partials above it.
        const double a = 0.2 * (k == 1 ? c.fundamental : k == 2 ? c.second : 1.0 / k);
        const double p = phase(random);
        for (std::size_t n = 0; n < s.size(); ++n)
            s[n] += a * std::exp(-c.decay * n / rate) * std::sin(2 * kPi * f * n / rate + p);
    }
    std::vector<float> out(s.size());
    for (std::size_t n = 0; n < s.size(); ++n)
        out[n] = static_cast<float>(s[n] + noise(random));
    return out;
}

TEST(PitchEstimator, FindsKnownFundamentalsToAHundredthOfACent) {
    // Lowest and highest catalogue notes, open strings, off-grid pitches;
    // weak and missing fundamentals; stiff-string partials; decaying notes;
    // and the expected pitch up to nearly a semitone away.
    const ToneCase cases[] = {
        {"low E", 41.2034, 0, 1, 0.5, 0, 0},
        {"low E, no fundamental", 41.2034, 0, 0, 0.05, 1.5, 0},
        {"low E, stiff, no fundamental", 41.2034, 1e-4, 0, 0.02, 1.5, 37},
        {"B1 off grid, weak fundamental", 63.1234, 3e-5, 0.01, 0.5, 2, -61},
        {"A2", 110.0, 5e-5, 1, 0.5, 1, 95},
        {"D3, no fundamental", 146.832, 0, 0, 0.5, 0, -95},
        {"G3 stiff", 195.998, 1e-4, 1, 0.5, 3, 12},
        {"E4", 329.628, 2e-5, 1, 0.5, 2, -5},
        {"A4, no fundamental", 440.0, 0, 0, 0.3, 1, 50},
        {"A4 stiff, weak fundamental", 440.0, 1e-4, 0.005, 0.3, 1, -50},
    };
    const double rate = 48000;
    unsigned seed = 1;
    for (const auto& c : cases) {
        // The tone lasts as long as the settled stretch that the rendered-note tests cut out, so
        // the accuracy shown here is for that amount of sound. Each case gets its own seed.
        const auto tone = Tone(c, rate, synth::pitch::kSettledTo - synth::pitch::kSettledFrom, seed++);
        // Moves the hint, not the tone: for A2 with 95 cents, the tone stays at 110 Hz and the
        // estimator is told about 104.13 Hz.
        const double expected = c.f0 * std::pow(2.0, -c.expectedOffCents / 1200);
        const synth::pitch::Estimate e = synth::pitch::EstimateFundamental(tone, rate, expected);
        ASSERT_TRUE(e.ok) << c.what << ": " << e.why;
        // Compared with the true f0, not with the hint. For a stiff string f0 is not partial 1's
        // own frequency: with B = 1e-4 that partial is about 0.09 cents sharp, so returning it
        // would fail this tolerance.
        EXPECT_NEAR(synth::pitch::Cents(e.hz, c.f0), 0.0, 0.01) << c.what;
        EXPECT_NEAR(e.inharmonicity, c.inharmonicity, 1e-6) << c.what;
    }
}

TEST(PitchEstimator, RejectsAToneAnOctaveAwayFromTheExpectedPitch) {
    const double rate = 48000;
    for (double f0 : {41.2034, 110.0, 329.628}) {
        // Octaves are the confusable case: the partials of 2 f0 are all multiples of f0, and every
        // second partial of f0 / 2 is one too.
        const auto above = Tone({"", 2 * f0, 0, 1, 0.5, 1, 0}, rate, 0.4, 7);
        const auto below = Tone({"", f0 / 2, 0, 1, 0.5, 1, 0}, rate, 0.4, 8);
        const synth::pitch::Estimate up = synth::pitch::EstimateFundamental(above, rate, f0);
        const synth::pitch::Estimate down = synth::pitch::EstimateFundamental(below, rate, f0);
        EXPECT_FALSE(up.ok) << f0;
        // The reason is checked as well, so that a rejection on other grounds, such as too few
        // partials, does not pass for octave detection.
        EXPECT_NE(up.why.find("octave higher"), std::string::npos) << f0 << ": " << up.why;
        EXPECT_FALSE(down.ok) << f0;
        EXPECT_NE(down.why.find("octave lower"), std::string::npos) << f0 << ": " << down.why;
    }
}

// ------------------------------------------------------------ the notes


std::string Describe(const synth::pitch::NotePitch& n) {
    // snprintf cuts the text to fit, so a long reason from the estimator is shortened rather than
    // overrunning the buffer.
    char text[160];
    std::snprintf(text, sizeof text, "program %d key %d: %+.3f cents (%s, %zu partials, peak %.3f)",
                  n.program, n.key, n.cents, n.estimate.ok ? "ok" : n.estimate.why.c_str(),
                  n.estimate.partials.size(), n.peak);
    return text;
}

// Checks every note and returns the worst.
synth::pitch::NotePitch CheckAll(const std::vector<synth::pitch::NotePitch>& notes) {
    synth::pitch::NotePitch worst;
    for (const auto& n : notes) {
        // A silent or nearly silent note has no pitch worth judging. These are EXPECTs, so one bad
        // note does not hide the ones after it.
        EXPECT_GT(n.peak, 0.01f) << Describe(n);
        EXPECT_TRUE(n.estimate.ok) << Describe(n);
        EXPECT_LE(std::fabs(n.cents), kBoundCents) << Describe(n);
        // Each key's sample rate takes its fraction of a cent.
        EXPECT_LE(std::fabs(n.cents), kTargetCents) << Describe(n);
        // Comparisons with NaN are false, so the negated form lets n take over when either value
        // is NaN. On a tie the earlier note stays.
        if (!(std::fabs(n.cents) <= std::fabs(worst.cents)))
            worst = n;
    }
    return worst;
}

TEST(Pitch, EveryCatalogueNoteOfEveryGuitarProgramIsWithinAFifthOfACent) {
    REQUIRE_SOUNDFONT();
    const SynthConfig config = synth::MidiMapperConfig(app::instruments::Programs());  // as the program sounds
    const std::string font = InstalledSoundfont();
    // A failure without a return: the notes are still measured below, which shows how far off the
    // uncorrected soundfont is.
    if (synth::FindPitchCorrection(font) == nullptr)
        ADD_FAILURE() << font << " has no measured pitch corrections: run bench/calibrate_pitch "
                                 "--write synth/pitch_correction_table.cpp and rebuild";
    for (int program = synth::pitch::kFirstGuitarProgram; program <= synth::pitch::kLastGuitarProgram; ++program) {
        std::string error;
        const auto notes = synth::pitch::MeasureProgram(program, synth::pitch::kLowestKey, synth::pitch::kHighestKey,
                                                 config, &error);
        // Both end keys are included, hence the + 1. A short result means that rendering failed,
        // and error says why.
        ASSERT_EQ(notes.size(), static_cast<std::size_t>(synth::pitch::kHighestKey - synth::pitch::kLowestKey + 1))
            << error;
        const synth::pitch::NotePitch worst = CheckAll(notes);
        std::printf("[ pitch    ] program %d worst: key %d %+.3f cents\n", program, worst.key,
                    worst.cents);
    }
}

TEST(Pitch, EachProgramChangeBringsItsOwnCorrection) {
    REQUIRE_SOUNDFONT();
    std::string error;
    // Seven programs in turn on the one channel, a different one for each key.
    const auto notes = synth::pitch::MeasureAlternating({24, 25, 26, 27, 28, 29, 30}, synth::pitch::kLowestKey,
                                                 synth::pitch::kHighestKey,
                                                 synth::MidiMapperConfig(app::instruments::Programs()), &error);
    // If a correction lingered from the previous program, the next key would be off by the
    // difference between the two, which CheckAll reports.
    ASSERT_FALSE(notes.empty()) << error;
    CheckAll(notes);
}

TEST(Pitch, ASoundingNoteKeepsItsPitchWhenTheProgramChanges) {
    REQUIRE_SOUNDFONT();
    // Key 68: Clean Guitar and Nylon Guitar get different corrections there.
    const SynthConfig config = synth::DefaultSynthConfig();
    const int rate = static_cast<int>(config.sampleRate);
    std::string error;
    // Messages are packed with the status in the lowest byte: 0x1BC1 selects program 27 on channel
    // 1, 0x7F4491 starts key 68 at velocity 127, and 0x18C1 switches to program 24 while that key
    // is held.
    const auto sound = synth::RenderMessagesOffline(
        {{0.0, 0x00001BC1u}, {0.0, 0x007F4491u}, {0.3, 0x000018C1u}}, 1.0, rate, config, &error);
    ASSERT_FALSE(sound.empty()) << error;
    // The window is given in seconds and becomes sample indices here; the render has to be at
    // least kSettledTo long for the slice to stay inside it.
    const auto from = static_cast<std::size_t>(synth::pitch::kSettledFrom * rate);
    const auto to = static_cast<std::size_t>(synth::pitch::kSettledTo * rate);
    const synth::pitch::Estimate e = synth::pitch::EstimateFundamental(sound.data() + from, to - from, rate,
                                                         synth::pitch::EqualTemperedHz(68));
    ASSERT_TRUE(e.ok) << e.why;
    const auto clean = synth::pitch::MeasureProgram(27, 68, 68, config, &error);
    ASSERT_EQ(clean.size(), 1u) << error;
    // The yardstick is the same key measured without a program change, not 0 cents, so any offset
    // the program has by itself cancels out.
    EXPECT_NEAR(synth::pitch::Cents(e.hz, synth::pitch::EqualTemperedHz(68)), clean[0].cents, 0.01);
}

TEST(Pitch, AReplacedSynthesizerGetsTheChannelsCorrectionsBack) {
    REQUIRE_SOUNDFONT();
    // The port rebuilds its synthesizer (another rate, a lost output) by
    // replaying what the channels were told.
    const SynthConfig config = synth::DefaultSynthConfig();
    synth::ChannelState channels;
    channels.Track(synth::Decode(0x00001BC1u));  // Clean Guitar on channel 1
    std::string error;
    auto fresh = synth::CreateInstance(config, config.sampleRate, &error);
    ASSERT_TRUE(fresh) << error;
    // The program change reaches this synthesizer only through the replay. It has to come before
    // the note-on, because a sounding note keeps the pitch it started with.
    channels.ReplayInto(fresh->synth);
    fluid_synth_noteon(fresh->synth, 1, 68, 127);
    const int rate = static_cast<int>(config.sampleRate);
    std::vector<float> left(static_cast<std::size_t>(rate)), right(left.size());
    // Renders one second into two separate buffers, each with offset 0 and stride 1; the loop
    // below averages them to mono for the estimator.
    fluid_synth_write_float(fresh->synth, rate, left.data(), 0, 1, right.data(), 0, 1);
    for (std::size_t i = 0; i < left.size(); ++i)
        left[i] = 0.5f * (left[i] + right[i]);
    const auto from = static_cast<std::size_t>(synth::pitch::kSettledFrom * rate);
    const auto to = static_cast<std::size_t>(synth::pitch::kSettledTo * rate);
    const synth::pitch::Estimate e = synth::pitch::EstimateFundamental(left.data() + from, to - from, rate,
                                                         synth::pitch::EqualTemperedHz(68));
    ASSERT_TRUE(e.ok) << e.why;
    EXPECT_LE(std::fabs(synth::pitch::Cents(e.hz, synth::pitch::EqualTemperedHz(68))), kTargetCents);
}

TEST(Pitch, DoesNotDependOnTheRateTheSynthesizerRunsAt) {
    REQUIRE_SOUNDFONT();
    // The port may run at a device's or a JACK server's rate instead.
    SynthConfig config = synth::DefaultSynthConfig();
    std::string error;
    // Every sixth key, half an octave apart, keeps the number of renders down while still spanning
    // the range.
    for (int key = synth::pitch::kLowestKey; key <= synth::pitch::kHighestKey; key += 6) {
        // The inner loop leaves the rate at 96000, so the reference for the next key needs it set
        // back first.
        config.sampleRate = synth::DefaultSynthConfig().sampleRate;
        const auto reference = synth::pitch::MeasureProgram(25, key, key, config, &error);
        ASSERT_EQ(reference.size(), 1u) << error;
        for (double rate : {22050.0, 44100.0, 96000.0}) {
            config.sampleRate = rate;
            const auto note = synth::pitch::MeasureProgram(25, key, key, config, &error);
            ASSERT_EQ(note.size(), 1u) << error;
            // Checks agreement with the reference as well as absolute pitch: 0.18 cents at the
            // default rate and 0.21 here agree within 0.05, yet the second check fails.
            EXPECT_NEAR(note[0].cents, reference[0].cents, 0.05) << rate << " Hz, " << Describe(note[0]);
            EXPECT_LE(std::fabs(note[0].cents), kTargetCents) << rate << " Hz, " << Describe(note[0]);
        }
    }
}

// ------------------------------------------------------------ whose corrections

class PitchCorrectionFile : public ::testing::Test {
protected:
    // A skip here also skips the test body, so the tests can rely on a font that exists and has
    // corrections.
    void SetUp() override {
        font = InstalledSoundfont();
        if (font.empty())
            GTEST_SKIP() << "no General MIDI soundfont installed";
        if (synth::FindPitchCorrection(font) == nullptr)
            GTEST_SKIP() << "the installed soundfont has no corrections";
        ASSERT_TRUE(dir.isValid());
    }

    // A copy of the soundfont, optionally with one byte of sample data changed.
    std::string Copy(const std::string& name, bool alter) {
        // copy_file throws if the target exists, so each name can be used once per test; every
        // test has a directory of its own.
        const std::string path = dir.filePath(QString::fromStdString(name)).toStdString();
        std::filesystem::copy_file(font, path);
        if (alter) {
            std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
            f.seekg(static_cast<std::streamoff>(std::filesystem::file_size(path) / 3));
            char c = 0;
            f.read(&c, 1);
            // The read moved the position on by one, and a file stream needs a seek between
            // reading and writing, so this returns to the same byte.
            f.seekp(static_cast<std::streamoff>(std::filesystem::file_size(path) / 3));
            // Flipping the lowest bit changes the byte whatever its value, for example 0x40 to
            // 0x41, and leaves the file size as it was.
            c = static_cast<char>(c ^ 0x01);
            f.write(&c, 1);
        }
        // The stream was closed at the end of the block above, so the altered byte is in the file
        // before the caller opens it.
        return path;
    }

    std::string font;
    // Deletes itself with the copies when the fixture is destroyed after each test.
    QTemporaryDir dir;
};

TEST_F(PitchCorrectionFile, BelongsToTheFileContentsNotItsName) {
    EXPECT_NE(synth::FindPitchCorrection(Copy("renamed.sf2", false)), nullptr);
    // The altered copy has the same size and a familiar soundfont name, so only a look at its
    // contents can tell it apart.
    EXPECT_EQ(synth::FindPitchCorrection(Copy("TimGM6mb.sf2", true)), nullptr);
    EXPECT_EQ(synth::FindPitchCorrection(dir.filePath("missing.sf2").toStdString()), nullptr);
}

TEST_F(PitchCorrectionFile, AnotherSoundfontSoundsAsFluidSynthPlaysIt) {
    // Clean Guitar key 68 is corrected by several cents in the measured file;
    // a file differing in one byte of its samples must not get that.
    SynthConfig config = synth::DefaultSynthConfig();
    std::string error;
    config.soundfonts = {font};
    const auto corrected = synth::pitch::MeasureProgram(27, 68, 68, config, &error);
    config.tuning = Tuning::Plain;
    const auto plain = synth::pitch::MeasureProgram(27, 68, 68, config, &error);
    // Corrections are switched on again for the altered file; left at Plain, it would match the
    // plain pitch without proving anything.
    config.tuning = Tuning::Corrected;
    config.soundfonts = {Copy("TimGM6mb.sf2", true)};
    const auto other = synth::pitch::MeasureProgram(27, 68, 68, config, &error);
    ASSERT_TRUE(corrected.size() == 1 && plain.size() == 1 && other.size() == 1) << error;
    // Makes sure the correction is large enough to notice: if plain and corrected nearly agreed,
    // the last check would pass either way.
    ASSERT_GT(std::fabs(plain[0].cents - corrected[0].cents), 1.5);
    EXPECT_NEAR(other[0].cents, plain[0].cents, 0.01);
}

}  // namespace
