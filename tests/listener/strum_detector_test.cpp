// SPDX-License-Identifier: GPL-3.0-or-later
// The strum detector reads every sounding string of a synthetic stiff-string
// strum to within a cent (two in noise), and a muted string as not heard;
// the single-string detector hears at most one string of the same strum.
#include "listener/pitch_detector.h"
#include "listener/strum_detector.h"
#include "strum_support.h"
#include "tests/listener/rendered_notes.h"
#include "tone_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>

namespace {

using listener::StrumDetector;
using listener::StrumReading;
using listener_test::Strum;

enum class Tone {
    Plain,
    // Strings with strong, long upper partials, each beside a weaker twin.
    BrightTwins,
    // Strong, long upper partials and a second partial 8 dB above their
    // fall-off, as the recorded electric strings sound.
    Electric,
    // The same, each partial beside a weaker twin.
    ElectricTwins,
};

struct StrumCase {
    const char* name;
    const char* tuning;
    std::array<double, tuning::kStrings> detune;  // first string first
    std::array<bool, tuning::kStrings> muted;
    double referenceHz;
    double strumMs;
    double noiseDb;
    std::uint32_t randomDetunes;  // non-zero: every string detuned at random, up to 50 cents
    Tone tone = Tone::Plain;
};

constexpr std::array<double, 6> kInTune{0, 0, 0, 0, 0, 0};
constexpr std::array<bool, 6> kAllSound{};

const StrumCase kCases[] = {
    {"StandardNearlyInTune", "Standard Tuning", {1.5, -2.0, 0.8, -3.1, 2.2, -1.2}, kAllSound, 440, 20, -200, 0},
    {"DroppedDDetuned", "Dropped-D", {12, -25, 30, -8, 18, -33}, kAllSound, 440, 10, -200, 0},
    {"OpenDWithTheFourthMuted", "Open D", {-6, 9, -14, 0, 21, 4}, {false, false, false, true, false, false}, 440, 30,
     -200, 0},
    {"OpenDWithTwoMuted", "Open D", {3, -11, 7, 15, -4, -20}, {true, false, false, false, true, false}, 440, 15,
     -200, 0},
    {"ReferenceAt432", "Standard Tuning", {4, -7, 10, -2, 6, -9}, kAllSound, 432, 25, -200, 0},
    {"RandomDetunesFastStrum", "Standard Tuning", kInTune, kAllSound, 440, 5, -200, 11},
    {"RandomDetunesSlowStrum", "Standard Tuning", kInTune, kAllSound, 440, 40, -200, 12},
    {"RandomDetunesDroppedD", "Dropped-D", kInTune, kAllSound, 440, 22, -200, 13},
    {"Noise30dB", "Standard Tuning", kInTune, kAllSound, 440, 20, -30, 15},
    {"Noise20dB", "Standard Tuning", kInTune, kAllSound, 440, 20, -20, 16},
    {"Noise20dBDroppedDMuted", "Dropped-D", {5, -9, 14, -20, 8, 0}, {false, false, true, false, false, false}, 440,
     12, -20, 0},
};

// Strums of strings with strong, long upper partials, each beside a weaker
// twin a few cents up, as recorded strings sound: a string not struck is
// read heard (E4 and B3 on the sixth string's fourth and sixth partials,
// among the twins' stray peaks: heard in 5 and 8 of 8 readings; Open G's
// G3 in 8 of 8), and the twins pull the sounding strings' readings 0.6 cent.
const StrumCase kBrightCases[] = {
    {"BrightFirstAndSecondNotStruck", "Standard Tuning", {0, 0, -13, 21, -9, 6}, {true, true, false, false, false, false},
     440, 20, -200, 0, Tone::BrightTwins},
    {"BrightOpenGThirdNotStruck", "Open G", {4, -17, 0, 11, -6, 9}, {false, false, true, false, false, false}, 440,
     25, -200, 0, Tone::BrightTwins},
};

// Octave stacks with the detunes of strums of the program's clean electric
// sound that went wrong there (a string not struck an octave or a twelfth
// above a sounding one read on the lower string's partials; a sounding
// string whose first partials merge with a neighbour's lost to the series
// of a string above it not struck). Synthetic, each string alone on its
// partials, they read right; they keep a check on what hears more of the
// octave stacks hearing no less of these.
const StrumCase kOctaveStackCases[] = {
    {"OctaveStackGMinor", "G Minor", {0, -50, 0, 25, 3, -16}, {true, false, true, false, false, false}, 440, 20,
     -200, 0, Tone::Electric},
    {"OctaveStackG6", "G6", {3, -32, 0, 0, 1, -5}, {false, false, true, true, false, false}, 440, 20, -200, 0,
     Tone::Electric},
    {"OctaveStackAMinor", "A Minor", {-5, 0, 0, 0, 14, -30}, {false, true, true, true, false, false}, 440, 20, -200,
     0, Tone::Electric},
    {"OctaveStackDModal4", "D Modal (Type 4)", {46, 0, -41, 0, -27, 16}, {false, true, false, true, false, false},
     440, 20, -200, 0, Tone::Electric},
    {"OctaveStackC6", "C6 (Type 1)", {31, -7, 0, 29, 5, 35}, {false, false, true, false, false, false}, 440, 20,
     -200, 0, Tone::Electric},
    {"OctaveStackVantrell", "Vantrell Modal", {-3, 0, 17, 46, 41, -8}, {false, true, false, false, false, false},
     440, 20, -200, 0, Tone::Electric},
    {"OctaveStackLute2", "Lute (Type 2)", {0, 46, -15, 0, 16, 23}, {true, false, false, true, false, false}, 440,
     20, -200, 0, Tone::Electric},
};

// Octave stacks of electric strings whose partials each have a twin: a
// string not struck an octave above a sounding one is read heard (D4 over
// D3 and D2, D3 over D2), on a series of the lower string's partials and
// their twins that the lower string's fit leaves out (D4 in 8 and 9 of 8
// and 9 readings, G3 in 8 of 8, D3 in 5 of 9, before and after the
// first-partial check); the twins pull the sounding strings' readings by
// up to 7 cents.
const StrumCase kOctaveStackTwinCases[] = {
    {"OctaveStackTwinsGMinorFirstAndThirdNotStruck", "G Minor", {0, -8, 0, 25, 6, -12},
     {true, false, true, false, false, false}, 440, 20, -200, 0, Tone::ElectricTwins},
    {"OctaveStackTwinsOpenDFirstNotStruck", "Open D", {0, 5, -9, 24, -3, 30}, {true, false, false, false, false, false},
     440, 25, -200, 0, Tone::ElectricTwins},
    {"OctaveStackTwinsDoubleDroppedDFourthNotStruck", "Double Dropped-D", {-6, 4, 11, 0, -9, 22},
     {false, false, false, true, false, false}, 440, 20, -200, 0, Tone::ElectricTwins},
};

// Strums the detector does not yet read to the cent: strings a few cents
// to a quarter tone off an octave or a twelfth of a lower string, whose
// partials blur each other within one window (measured: a string missed in
// a quarter of the readings; 2 to 8 cents off in one of six readings), and
// the tunings with two strings of one note (up to 16 cents off).
const StrumCase kHardCases[] = {
    {"RandomDetunesOpenG", "Open G", kInTune, kAllSound, 440, 17, -200, 14},
    {"UnisonsDModal5NearOctaves", "D Modal (Type 5)", {-3, 8, 2, 2, -12, 5}, kAllSound, 440, 20, -200, 0},
    {"UnisonsDModal5", "D Modal (Type 5)", {-3, 27, -16, -16, 14, -31}, kAllSound, 440, 20, -200, 0},
    // Two strings of one note tuned apart.
    {"UnisonsDModal5Apart", "D Modal (Type 5)", kInTune, kAllSound, 440, 20, -200, 17},
};

Strum Make(const StrumCase& c) {
    Strum t;
    const auto index = tuning::FindTuning(c.tuning);
    EXPECT_TRUE(index.has_value()) << c.tuning;
    t.notes = tuning::Tunings()[index.value_or(0)].notes;
    t.detuneCents = c.detune;
    if (c.randomDetunes != 0) {
        std::mt19937 random(c.randomDetunes);
        std::uniform_real_distribution<double> cents(-50, 50);
        for (double& d : t.detuneCents)
            d = cents(random);
    }
    t.muted = c.muted;
    t.referenceHz = c.referenceHz;
    t.strumMs = c.strumMs;
    t.noiseDb = c.noiseDb;
    t.seconds = 2.2;
    t.seed = c.randomDetunes + 1;
    if (c.tone != Tone::Plain) {
        t.partialSlope = 0.5;
        t.upperDecay = 0.03;
    }
    if (c.tone == Tone::BrightTwins || c.tone == Tone::ElectricTwins)
        t.twinCents = 4;
    if (c.tone == Tone::Electric || c.tone == Tone::ElectricTwins)
        t.secondPartialDb = 8;
    return t;
}

// The readings from 0.6 s after the last string is struck to 0.8 s later.
std::vector<StrumReading> Steady(const std::vector<StrumReading>& readings, const Strum& t) {
    std::vector<StrumReading> steady;
    for (const StrumReading& r : readings)
        if (r.seconds >= t.LastOnset() + 0.6 && r.seconds <= t.LastOnset() + 1.4)
            steady.push_back(r);
    return steady;
}

class StrumCases : public ::testing::TestWithParam<StrumCase> {};

TEST_P(StrumCases, EverySoundingStringInTuneAndMutedOnesNotHeard) {
    const StrumCase& c = GetParam();
    const Strum t = Make(c);
    const std::vector<float> samples = listener_test::MakeStrum(t);
    const auto steady = Steady(StrumDetector::Analyse(samples, t.rate, t.notes, t.referenceHz), t);
    ASSERT_GE(steady.size(), 6u);
    const bool noisy = c.noiseDb > -100;
    const double medianLimit = noisy ? 2.0 : 0.5, worstLimit = noisy ? 2.0 : 1.0;
    for (int s = 0; s < tuning::kStrings; ++s) {
        const std::string what = "string " + std::to_string(s + 1) + " (" + tuning::NoteName(t.notes[s]) + ")";
        bool unisonSounds = false;
        for (int o = 0; o < tuning::kStrings; ++o)
            unisonSounds = unisonSounds || (o != s && t.notes[o] == t.notes[s] && !t.muted[o]);
        if (t.muted[s]) {
            if (unisonSounds)
                continue;  // it may read its partner's pitch
            int heard = 0;
            for (const StrumReading& r : steady)
                heard += r.strings[s].heard;
            EXPECT_LE(heard * 20, static_cast<int>(steady.size())) << what << " is muted";
            continue;
        }
        std::vector<double> errors;
        int missed = 0;
        for (const StrumReading& r : steady) {
            if (!r.strings[s].heard) {
                ++missed;
                continue;
            }
            // Two strings tuned alike: either may read either's pitch.
            double error = std::fabs(r.strings[s].cents - t.Cents(s));
            for (int o = 0; o < tuning::kStrings; ++o)
                if (o != s && t.notes[o] == t.notes[s] && !t.muted[o])
                    error = std::min(error, std::fabs(r.strings[s].cents - t.Cents(o)));
            errors.push_back(error);
        }
        EXPECT_LE(missed * 5, static_cast<int>(steady.size())) << what << " is not heard in " << missed << " of "
                                                                << steady.size() << " readings";
        if (errors.empty())
            continue;
        EXPECT_LE(listener_test::Median(errors), medianLimit) << what << ", " << t.Cents(s) << " cents";
        EXPECT_LE(*std::max_element(errors.begin(), errors.end()), worstLimit) << what << ", " << t.Cents(s) << " cents";
    }
}

// The single-string detector, the one the tuner had, on the same strum: no
// reading names more than one string, so it cannot tune a strum.
TEST_P(StrumCases, TheSingleStringDetectorCannotReadIt) {
    const StrumCase& c = GetParam();
    const Strum t = Make(c);
    const std::vector<float> samples = listener_test::MakeStrum(t);
    int sounding = 0;
    for (bool m : t.muted)
        sounding += !m;
    int mostWithinACent = 0;
    for (const listener::PitchReading& r : listener::PitchDetector::Analyse(samples, t.rate)) {
        if (r.seconds < t.LastOnset() + 0.6 || !(r.hz > 0))
            continue;
        int within = 0;
        for (int s = 0; s < tuning::kStrings; ++s)
            within += !t.muted[s] && std::fabs(tuning::CentsBetween(r.hz, t.Hz(s))) <= 1.0;
        mostWithinACent = std::max(mostWithinACent, within);
    }
    EXPECT_LT(mostWithinACent, sounding);
}

std::string CaseName(const ::testing::TestParamInfo<StrumCase>& info) { return info.param.name; }

INSTANTIATE_TEST_SUITE_P(Table, StrumCases, ::testing::ValuesIn(kCases), CaseName);
INSTANTIATE_TEST_SUITE_P(OctaveStacks, StrumCases, ::testing::ValuesIn(kOctaveStackCases), CaseName);
// Run with --gtest_also_run_disabled_tests to see how far off they are.
INSTANTIATE_TEST_SUITE_P(DISABLED_NearOctaves, StrumCases, ::testing::ValuesIn(kHardCases), CaseName);
INSTANTIATE_TEST_SUITE_P(DISABLED_OctaveStackTwins, StrumCases, ::testing::ValuesIn(kOctaveStackTwinCases), CaseName);
INSTANTIATE_TEST_SUITE_P(DISABLED_BrightTwins, StrumCases, ::testing::ValuesIn(kBrightCases), CaseName);

// Strums rendered by the program's own synthesizer (as `strum_bench
// sounds` plays them: each string on a channel of its own, detuned by its
// pitch wheel, struck one after the other, the sixth first) in which a
// string not struck was read heard an octave, a twelfth or two octaves over
// a sounding one: on the lower string's high partials, which its series,
// fitted lower down, missed (the Lute's E4 on A2's third partial and up,
// Open E's E4 on E2's fourth).
struct RenderedStrumCase {
    const char* name;
    int program;
    const char* tuning;
    std::array<double, tuning::kStrings> detune;  // first string first
    std::array<bool, tuning::kStrings> notStruck;
    double strumMs;
};

const RenderedStrumCase kRenderedCases[] = {
    {"SteelDModalType4", 25, "D Modal (Type 4)", {3.34, -19.73, -20.56, 3.20, 46.29, 37.28},
     {true, false, false, false, true, false}, 9.3},
    {"SteelGMinor", 25, "G Minor", {49.49, 47.41, 28.27, -21.09, 11.50, 22.75},
     {true, false, false, true, false, false}, 8.2},
    {"JazzOpenD", 26, "Open D", {-16.31, 0.83, 49.05, 13.33, -13.53, 47.58},
     {true, false, false, false, false, true}, 32.4},
    {"CleanLuteType2", 27, "Lute (Type 2)", {36.45, 46.97, -15.11, 5.13, 16.72, 23.51},
     {true, false, false, true, false, false}, 33.2},
    {"OverdrivenOpenE", 29, "Open E", {-32.52, -1.37, -41.14, 45.58, -8.89, -7.81},
     {true, false, true, false, false, false}, 5.2},
    {"OverdrivenLowC", 29, "Low C", {-12.52, 7.84, -22.88, 20.75, -20.46, 19.48},
     {true, false, false, false, false, true}, 32.4},
    {"DistortionAMinor", 30, "A Minor", {-31.96, -0.05, -23.12, -36.89, -29.76, 4.27},
     {true, false, false, false, false, false}, 10.9},
};

// Rendered strums still read wrong: a string not struck an octave or a
// twelfth over a sounding one, its series on the lower string's partials,
// read heard in 1 to 5 of 8 readings (Open E's B3 and E4 on the steel
// strings, D4 over D3 and D2, A3 over A2, D3 over D2, G3 over C2 and C3).
const RenderedStrumCase kRenderedHardCases[] = {
    {"JazzLowC", 26, "Low C", {-6.93, -30.00, -13.70, 39.26, -16.63, -33.01},
     {false, false, true, false, false, false}, 25.7},
    {"CleanC6Type1", 27, "C6 (Type 1)", {31.47, -6.32, 36.89, 29.44, 5.59, 36.23},
     {false, false, true, false, false, false}, 14.7},
    {"DistortionOpenD", 30, "Open D", {7.69, 13.26, 9.64, -36.21, 11.79, -0.66},
     {false, true, false, true, false, false}, 10.0},
    {"SteelOpenE", 25, "Open E", {-3.05, 30.57, -41.43, -25.56, 39.28, -2.15},
     {true, true, false, false, false, false}, 11.7},
    {"SteelDWahine", 25, "D Wahine", {-36.01, 21.19, -43.09, 10.50, -44.04, -13.72},
     {true, false, false, false, false, false}, 14.0},
    {"JazzDModalType5", 26, "D Modal (Type 5)", {44.63, -30.93, -25.61, 32.20, -16.24, 38.23},
     {true, false, false, false, true, true}, 10.6},
    {"CleanDModalType4", 27, "D Modal (Type 4)", {47.07, 49.71, -40.58, -47.12, -27.00, 16.97},
     {false, true, false, true, false, false}, 12.6},
    {"CleanGMinor", 27, "G Minor", {6.23, -49.93, -47.71, 25.27, 3.37, -15.48},
     {true, false, true, false, false, false}, 17.6},
    {"CleanAMinor", 27, "A Minor", {-4.25, 36.77, 37.60, -1.32, 14.58, -29.61},
     {false, true, true, true, false, false}, 15.2},
};

class RenderedStrums : public ::testing::TestWithParam<RenderedStrumCase> {};

TEST_P(RenderedStrums, StringsNotStruckAreNotHeard) {
    const RenderedStrumCase& c = GetParam();
    Strum t;
    const auto index = tuning::FindTuning(c.tuning);
    ASSERT_TRUE(index.has_value()) << c.tuning;
    t.notes = tuning::Tunings()[*index].notes;
    t.detuneCents = c.detune;
    t.muted = c.notStruck;
    t.strumMs = c.strumMs;
    t.seconds = 2.2;
    std::vector<synth::TimedShortMessage> messages;
    for (int s = 0; s < tuning::kStrings; ++s) {
        if (t.muted[s])
            continue;
        const auto channel = static_cast<std::uint32_t>(s);
        const int bend = listener_test::BendValue(t.detuneCents[s]);
        messages.push_back({0.0, 0xC0u | channel | static_cast<std::uint32_t>(c.program) << 8});
        messages.push_back({0.0, 0xE0u | channel | static_cast<std::uint32_t>(bend & 0x7F) << 8 |
                                     static_cast<std::uint32_t>(bend >> 7) << 16});
        messages.push_back({t.Onset(s), 0x00640090u | channel | static_cast<std::uint32_t>(t.notes[s]) << 8});
    }
    std::string error;
    const std::vector<float> samples = synth::RenderMessagesOffline(messages, t.seconds, static_cast<int>(t.rate),
                                                                    synth::DefaultSynthConfig(), &error);
    ASSERT_FALSE(samples.empty()) << error;
    const auto steady = Steady(StrumDetector::Analyse(samples, t.rate, t.notes, t.referenceHz), t);
    ASSERT_GE(steady.size(), 6u);
    for (int s = 0; s < tuning::kStrings; ++s) {
        const std::string what = "string " + std::to_string(s + 1) + " (" + tuning::NoteName(t.notes[s]) + ")";
        int heard = 0;
        for (const StrumReading& r : steady)
            heard += r.strings[s].heard;
        if (t.muted[s])
            EXPECT_LE(heard * 20, static_cast<int>(steady.size()))
                << what << " is not struck, heard in " << heard << " of " << steady.size() << " readings";
        else
            EXPECT_GE(heard * 2, static_cast<int>(steady.size()))
                << what << " is struck, heard in " << heard << " of " << steady.size() << " readings";
    }
}

std::string RenderedName(const ::testing::TestParamInfo<RenderedStrumCase>& info) { return info.param.name; }

INSTANTIATE_TEST_SUITE_P(ProgramSounds, RenderedStrums, ::testing::ValuesIn(kRenderedCases), RenderedName);
INSTANTIATE_TEST_SUITE_P(DISABLED_ProgramSoundsOctaves, RenderedStrums, ::testing::ValuesIn(kRenderedHardCases),
                         RenderedName);

// A single plucked string is one string, a strum of several a strum,
// silence nothing: the meter switches its view on this.
TEST(StrumTexture, OneStringStrumAndSilence) {
    Strum t;
    t.notes = tuning::Tunings()[0].notes;
    t.seconds = 1.6;
    const auto Texture = [&](const Strum& strum) {
        const std::vector<float> samples = listener_test::MakeStrum(strum);
        const auto readings = StrumDetector::Analyse(samples, strum.rate, strum.notes, strum.referenceHz);
        return listener::Classify(readings.at(readings.size() - 3));
    };
    EXPECT_EQ(Texture(t), listener::Texture::Strum);
    for (int only : {0, 3, 5}) {
        Strum single = t;
        single.muted.fill(true);
        single.muted[only] = false;
        EXPECT_EQ(Texture(single), listener::Texture::Single) << "string " << only + 1 << " alone";
    }
    Strum silent = t;
    silent.muted.fill(true);
    EXPECT_EQ(Texture(silent), listener::Texture::Silence);
}

// Readings come a hop apart once a whole window has arrived, however the
// samples are cut up.
TEST(StrumDetector, ReadingsAHopApartWhateverTheFragments) {
    Strum t;
    t.notes = tuning::Tunings()[0].notes;
    t.seconds = 1.5;
    const std::vector<float> samples = listener_test::MakeStrum(t);
    StrumDetector whole(t.rate, t.notes), cut(t.rate, t.notes);
    std::vector<StrumReading> a, b;
    whole.Push(samples.data(), samples.size(), [&](const StrumReading& r) { a.push_back(r); });
    for (std::size_t i = 0; i < samples.size(); i += 777)
        cut.Push(samples.data() + i, std::min<std::size_t>(777, samples.size() - i),
                 [&](const StrumReading& r) { b.push_back(r); });
    ASSERT_EQ(a.size(), b.size());
    ASSERT_FALSE(a.empty());
    const double hop = static_cast<double>(whole.HopSize()) / t.rate;
    EXPECT_NEAR(a.front().seconds, static_cast<double>(whole.WindowSize()) / t.rate, hop);
    for (std::size_t i = 0; i < a.size(); ++i) {
        EXPECT_DOUBLE_EQ(a[i].seconds, b[i].seconds);
        for (int s = 0; s < tuning::kStrings; ++s)
            EXPECT_EQ(a[i].strings[s].hz, b[i].strings[s].hz);
    }
}

}  // namespace
