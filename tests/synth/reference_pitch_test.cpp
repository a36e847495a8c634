// SPDX-License-Identifier: GPL-3.0-or-later
// Other reference pitches, and the pitch of a soundfont measured on this
// computer: every note the catalogue can play on every guitar preset,
// rendered offline as the program sounds it.
#include "synth/calibration.h"
#include "synth/note_pitch.h"
#include "synth/pitch_correction.h"
#include "synth/synth_port.h"
#include "support/soundfont.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <algorithm>
#include <array>
#include <cstdio>
#include <map>
#include <filesystem>
#include <iterator>
#include <vector>
#include <fstream>

namespace {

using synth::PitchCalibration;
using synth::SynthConfig;

const std::vector<int> kGuitarPrograms{24, 25, 26, 27, 28, 29, 30};
const double kReferences[] = {415.3, 432.0, 440.0, 446.0};

// Keys 28..69, the programs taking turns, at A4 = `reference`.
double WorstCents(const SynthConfig& base, double reference, std::string* where) {
    SynthConfig config = base;
    config.referencePitch = reference;
    std::string error;
    const auto notes = synth::pitch::MeasureAlternating(kGuitarPrograms, synth::pitch::kLowestKey, synth::pitch::kHighestKey, config, &error);
    EXPECT_EQ(notes.size(), 42u) << error;
    double worst = 0;
    for (const auto& n : notes) {
        EXPECT_TRUE(n.estimate.ok) << "program " << n.program << " key " << n.key << ": " << n.estimate.why;
        if (n.estimate.ok && std::fabs(n.cents) > std::fabs(worst)) {
            worst = n.cents;
            *where = "program " + std::to_string(n.program) + " key " + std::to_string(n.key);
        }
    }
    return worst;
}

TEST(ReferencePitch, OffsetIsTheIntervalFrom440) {
    EXPECT_DOUBLE_EQ(synth::ReferenceOffsetCents(440), 0);
    EXPECT_NEAR(synth::ReferenceOffsetCents(432), -31.767, 0.001);
    EXPECT_NEAR(synth::ReferenceOffsetCents(415.3), -100.02, 0.01);
    EXPECT_NEAR(synth::ReferenceOffsetCents(880), 1200, 1e-9);
    EXPECT_EQ(synth::ReferenceOffsetCents(0), 0);
    EXPECT_EQ(synth::ReferenceOffsetCents(NAN), 0);
}

// Every note within a fifth of a cent: the whole cents of the tables and
// each key's sample rate. The shipped table serves 440; another reference
// is measured as any other soundfont is.
constexpr double kBoundCents = 0.2;
TEST(ReferencePitch, EveryNoteOfTheShippedSoundfontFollowsA4) {
    REQUIRE_SOUNDFONT();
    const SynthConfig config = synth::MidiMapperConfig(kGuitarPrograms);
    const std::string font = testing_support::InstalledSoundfont();
    for (double reference : kReferences) {
        if (reference != 440.0) {
            EXPECT_NE(synth::PitchCalibrationOf(font, reference).kind, PitchCalibration::Kind::Shipped);
            synth::StartPitchCalibration(font, reference);
            ASSERT_TRUE(synth::WaitForPitchCalibration(font, std::chrono::minutes(5), reference));
            ASSERT_EQ(synth::PitchCalibrationOf(font, reference).kind, PitchCalibration::Kind::Measured);
        } else {
            EXPECT_EQ(synth::PitchCalibrationOf(font, reference).kind, PitchCalibration::Kind::Shipped);
        }
        std::string where;
        const double worst = WorstCents(config, reference, &where);
        std::printf("[ pitch    ] A4 = %g Hz: worst %+.3f cents (%s)\n", reference, worst, where.c_str());
        EXPECT_LE(std::fabs(worst), kBoundCents) << "A4 = " << reference << ", " << where;
    }
}

// Every catalogue note (keys 28..69) on every guitar preset of each
// Debian General MIDI soundfont, at each reference: once the soundfont is
// measured (the shipped table serves TimGM6mb at 440), each key's sample
// rate takes its fraction of a cent and whole-cent tables the rest.
//
// A note whose sound has died away before the part measured (FluidR3's and
// MuseScore General's muted guitar above key 48, peaks of 0.002 to 0.011
// where every other note peaks above 0.02) is counted and left out: there
// is nothing left to tune, and the estimate of such a note moves by most of
// a cent with its pitch.
constexpr float kAudiblePeak = 0.015f;

// The overdriven and distortion guitars (programs 29 and 30) are clipped
// tones whose partials stray from any harmonic series by 10 to 40 cents; the
// estimate of such a note moves by up to half a cent when the note itself
// moves by a whole cent (measured: the second measurement of the
// calibration against the same keys with their tables), so a reading of
// theirs is good to half a cent, not to a fifth.
constexpr double kClippedBoundCents = 0.5;
bool Clipped(int program) { return program == 29 || program == 30; }

struct Tally {
    int silent = 0;
    double worst = 0;  // but the clipped guitars
    double clippedWorst = 0;
    std::string where;
    std::vector<double> all;  // |cents| of every audible note
    double Quantile(double q) {
        if (all.empty())
            return 0;
        std::sort(all.begin(), all.end());
        return all[std::min(all.size() - 1, static_cast<std::size_t>(q * all.size()))];
    }
};

Tally CheckEveryNote(const std::string& font, double reference) {
    Tally tally;
    SynthConfig config = synth::MidiMapperConfig(kGuitarPrograms);
    config.soundfonts = {font};
    config.referencePitch = reference;
    for (int program : kGuitarPrograms) {
        SynthConfig one = config;
        one.programsAtStart = {program};
        std::string error;
        const auto notes = synth::pitch::MeasureProgram(program, synth::pitch::kLowestKey, synth::pitch::kHighestKey, one, &error);
        EXPECT_EQ(notes.size(), 42u) << error;
        for (const auto& n : notes) {
            const std::string where = "program " + std::to_string(n.program) + " key " + std::to_string(n.key);
            if (n.peak < kAudiblePeak) {
                ++tally.silent;
                continue;
            }
            EXPECT_TRUE(n.estimate.ok) << font << " A4 = " << reference << " " << where << ": " << n.estimate.why;
            if (!n.estimate.ok)
                continue;
            tally.all.push_back(std::fabs(n.cents));
            if (Clipped(n.program)) {
                EXPECT_LE(std::fabs(n.cents), kClippedBoundCents) << font << " A4 = " << reference << " " << where;
                tally.clippedWorst = std::max(tally.clippedWorst, std::fabs(n.cents));
                continue;
            }
            EXPECT_LE(std::fabs(n.cents), kBoundCents) << font << " A4 = " << reference << " " << where;
            if (std::fabs(n.cents) > std::fabs(tally.worst)) {
                tally.worst = n.cents;
                tally.where = where;
            }
        }
    }
    return tally;
}

// Built with AddressSanitizer the measurements run ten times slower: that
// build checks the code's memory, not the soundfonts' pitch, on one
// soundfont (the one cut into a zone per key) at one reference.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

// One test a soundfont, so that ctest measures them side by side.
class EachSoundfont : public testing::TestWithParam<const char*> {};

TEST_P(EachSoundfont, EveryNoteIsWithinAFifthOfACentAtEachReference) {
    const char* font = GetParam();
    if (!std::filesystem::is_regular_file(font))
        GTEST_SKIP() << font << " is not installed (scripts/install-deps installs it)";
    std::vector<double> references(std::begin(kReferences), std::end(kReferences));
    if (kSanitized)
        references = {432.0};
    for (double reference : references) {
        if (synth::PitchCalibrationOf(font, reference).kind != PitchCalibration::Kind::Shipped) {
            synth::StartPitchCalibration(font, reference);
            ASSERT_TRUE(synth::WaitForPitchCalibration(font, std::chrono::minutes(5), reference));
            const auto done = synth::PitchCalibrationOf(font, reference);
            ASSERT_EQ(done.kind, PitchCalibration::Kind::Measured) << font << ": " << done.error;
        }
        Tally t = CheckEveryNote(font, reference);
        std::printf("[ pitch    ] %s A4 = %g Hz: worst %+.3f cents (%s), clipped guitars %.3f; of %zu notes, "
                    "median %.3f, 95th %.3f; %d died away\n",
                    std::filesystem::path(font).filename().c_str(), reference, t.worst, t.where.c_str(),
                    t.clippedWorst, t.all.size(), t.Quantile(0.5), t.Quantile(0.95), t.silent);
        EXPECT_GE(t.all.size(), 260u) << font << ": all but the muted guitar's high keys are measured";
        std::fflush(stdout);
    }
}

const char* const kDebianSoundfonts[] = {"/usr/share/sounds/sf2/TimGM6mb.sf2", "/usr/share/sounds/sf2/FluidR3_GM.sf2",
                                         "/usr/share/sounds/sf3/MuseScore_General.sf3"};
const char* const kSanitizedSoundfonts[] = {"/usr/share/sounds/sf2/FluidR3_GM.sf2"};

INSTANTIATE_TEST_SUITE_P(ReferencePitch, EachSoundfont,
                         kSanitized ? testing::ValuesIn(kSanitizedSoundfonts) : testing::ValuesIn(kDebianSoundfonts),
                         [](const testing::TestParamInfo<const char*>& info) {
                             std::string name = std::filesystem::path(info.param).stem().string();
                             std::replace_if(
                                 name.begin(), name.end(),
                                 [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); }, '_');
                             return name;
                         });

TEST(SoundfontCalibration, TheCacheFileReadsBackAndRefusesAnythingElse) {
    QTemporaryDir dir;
    const std::string file = dir.filePath("pitch.txt").toStdString();
    synth::MeasuredPitch measured;
    measured.cents[24] = std::vector<double>(42, 1.25);
    measured.cents[24][3] = NAN;
    measured.cents[30] = std::vector<double>(42, -0.5);
    measured.sampleRates = {{285, 44103}, {374, 22049}};
    measured.ratedCents[24] = std::vector<double>(42, 2.0125);
    ASSERT_TRUE(synth::WriteMeasuredPitch(file, measured));
    const auto back = synth::ReadMeasuredPitch(file);
    ASSERT_TRUE(back);
    ASSERT_EQ(back->cents.size(), 2u);
    EXPECT_DOUBLE_EQ(back->cents.at(24)[0], 1.25);
    EXPECT_TRUE(std::isnan(back->cents.at(24)[3]));
    EXPECT_DOUBLE_EQ(back->cents.at(30)[41], -0.5);
    EXPECT_EQ(back->sampleRates, measured.sampleRates);
    ASSERT_EQ(back->ratedCents.size(), 1u);
    EXPECT_DOUBLE_EQ(back->ratedCents.at(24)[41], 2.0125);

    std::string keys;
    for (int i = 0; i < 42; ++i)
        keys += " 0.5";
    const std::string junk[] = {
        "",
        "Strumlight pitch 2\n",                       // nothing measured
        "Strumlight pitch 1\n24" + keys + "\n",       // the layout before the rates
        "Strumlight pitch 2\n24 1 2 3\n",             // too few keys
        "Strumlight pitch 2\n200 " /* program */,     // no such program
        "Strumlight pitch 2\nx 1\n",
        "Strumlight pitch 2\n24" + keys + "\nrate 3 44100\n",               // rates without their measurement
        "Strumlight pitch 2\n24" + keys + "\nrated 24" + keys + "\n",        // and the other way round
        "Strumlight pitch 2\n24" + keys + "\nrated 25" + keys + "\nrate 3 44100\n",  // a program not measured
        "Strumlight pitch 2\n24" + keys + "\nrated 24" + keys + "\nrate 3 10\n",     // no such rate
        "Strumlight pitch 2\n24" + keys + "\nrated 24" + keys + "\nrate 3 44100 7\n",
    };
    for (const std::string& text : junk) {
        std::ofstream(file, std::ios::trunc) << text;
        EXPECT_FALSE(synth::ReadMeasuredPitch(file)) << text;
    }
    std::string wide = "Strumlight pitch 2\n24";
    for (int i = 0; i < 42; ++i)
        wide += i == 7 ? " 1e9" : " 0.5";
    std::ofstream(file, std::ios::trunc) << wide << "\n";
    EXPECT_FALSE(synth::ReadMeasuredPitch(file)) << "a deviation no soundfont has";
}

// Each sample gets, key by key, the rate that takes that key's fraction of a
// cent (as a circular mean: -0.48 and +0.52 are the same fraction); a key
// sounding two samples counts for both; programs sharing an instrument
// share its keys' rates (their mean); a scaled sample keeps its rate; the
// zones are looked up `zoneShift` keys over.
TEST(SoundfontCalibration, EachSampleGetsTheRateThatTakesItsFractionKeyByKey) {
    using synth::KeyRateId;
    using synth::KeySamples;
    using synth::SampleUse;
    auto keysOf = [](std::initializer_list<std::pair<int, std::vector<SampleUse>>> ranges) {
        std::array<std::vector<SampleUse>, 128> keys{};
        for (int key = 0; key < 128; ++key)
            for (const auto& [first, uses] : ranges)
                if (key >= first)
                    keys[static_cast<std::size_t>(key)] = uses;
        return keys;
    };
    KeySamples map;
    // Program 24: sample 1 on keys ..47, the pair 2 + 3 on 48..60, sample 4
    // (22050 Hz) on 61..; program 25: sample 5, scaled; programs 26 and 27
    // share sample 6.
    map.byProgram[24] = keysOf({{0, {{1, 44100, false}}},
                                {48, {{2, 44100, false}, {3, 44100, false}}},
                                {61, {{4, 22050, false}}}});
    map.byProgram[25] = keysOf({{0, {{5, 44100, true}}}});
    map.byProgram[26] = keysOf({{0, {{6, 44100, false}}}});
    map.byProgram[27] = map.byProgram[26];
    std::map<int, std::vector<double>> cents;
    cents[24] = std::vector<double>(42);
    for (int i = 0; i < 42; ++i) {
        const int key = 28 + i;
        cents[24][i] = key < 48 ? 2.30 + 0.01 * (i % 3)  // +0.30, +0.31, +0.32, ...
                       : key < 61 ? (i % 2 ? -1.48 : 3.52)  // -0.48 either way
                                  : -0.25;
    }
    cents[24][5] = NAN;  // key 33 not measured: left out
    cents[25] = std::vector<double>(42, 0.3);
    cents[26] = std::vector<double>(42, 0.1);
    cents[27] = std::vector<double>(42, 0.3);
    const auto rates = synth::DeriveSampleRates(cents, map);
    auto expect = [](double rate, double fraction) { return std::nearbyint(rate * std::exp2(-fraction / 1200)); };
    EXPECT_EQ(rates.size(), 19u + 2 * 13 + 9 + 42);
    EXPECT_EQ(rates.at(KeyRateId(1, 28)), expect(44100, 0.30));
    EXPECT_EQ(rates.at(KeyRateId(1, 29)), expect(44100, 0.31));
    EXPECT_EQ(rates.at(KeyRateId(1, 47)), expect(44100, 0.31));
    EXPECT_EQ(rates.count(KeyRateId(1, 33)), 0u) << "not measured";
    EXPECT_EQ(rates.count(1), 0u) << "no rate for every key of the sample";
    for (int key : {48, 49, 60}) {
        EXPECT_EQ(rates.at(KeyRateId(2, key)), expect(44100, -0.48)) << key;
        EXPECT_EQ(rates.at(KeyRateId(3, key)), rates.at(KeyRateId(2, key))) << "the pair keeps together";
    }
    EXPECT_EQ(rates.at(KeyRateId(4, 69)), expect(22050, -0.25));
    for (int key = 28; key <= 69; ++key)
        EXPECT_EQ(rates.count(KeyRateId(5, key)), 0u) << "scaled";
    EXPECT_EQ(rates.at(KeyRateId(6, 50)), expect(44100, 0.2)) << "the mean of the programs sharing it";
    // One semitone down (A4 = 415.3): key k sounds the zones of key k - 1.
    EXPECT_EQ(synth::ZoneShift(415.3), -1);
    EXPECT_EQ(synth::ZoneShift(432), 0);
    EXPECT_EQ(synth::ZoneShift(446), 0);
    const auto shifted = synth::DeriveSampleRates(cents, map, -1);
    EXPECT_EQ(shifted.at(KeyRateId(1, 47)), expect(44100, -0.48)) << "key 48 sounds sample 1's key 47";
    EXPECT_EQ(shifted.at(KeyRateId(1, 27)), expect(44100, 0.30));
    EXPECT_EQ(shifted.count(KeyRateId(4, 69)), 0u);
}

// A key's table: the equal-tempered table's whole cents (the reference's
// interval rounded) moved by the whole cents of the deviation measured
// through it. At 446 Hz (+23.45 cents) a key measured 5.061 cents flat goes
// to +23 + 5, not to the nearest of 23.45 + 5.061.
TEST(SoundfontCalibration, TablesMoveTheEqualTemperedWholeCentsByTheDeviation) {
    fluid_settings_t* settings = new_fluid_settings();
    fluid_synth_t* synth = new_fluid_synth(settings);
    ASSERT_NE(synth, nullptr);
    struct Case {
        double reference, deviation, expected;  // expected: table minus 100 x key
    };
    const Case cases[] = {{446, -5.061, 28}, {446, 5.061, 18}, {432, 2.49, -34}, {415.3, -0.51, -99},
                          {440, 0.5001, -1}, {440, NAN, 0}};
    for (const Case& c : cases) {
        synth::MeasuredPitch measured;
        measured.cents[24] = std::vector<double>(42, c.deviation);
        ASSERT_EQ(synth::InstallMeasuredPitch(synth, measured, c.reference), 1);
        double pitch[128];
        ASSERT_EQ(fluid_synth_tuning_dump(synth, synth::kTuningBank, 24, nullptr, 0, pitch), FLUID_OK);
        for (int key : {28, 50, 69})
            EXPECT_DOUBLE_EQ(pitch[key] - 100.0 * key, c.expected) << c.reference << " Hz, " << c.deviation;
        EXPECT_DOUBLE_EQ(pitch[100] - 10000.0, std::nearbyint(synth::ReferenceOffsetCents(c.reference)))
            << "a key not measured";
    }
    delete_fluid_synth(synth);
    delete_fluid_settings(settings);
}

// A soundfont we ship nothing for (a copy of the default one with one
// sample byte changed) plays uncorrected until measured; measured on a
// helper thread, kept in the cache, it is then in tune at every reference.
TEST(SoundfontCalibration, ASoundfontMeasuredOnceIsInTuneFromTheCache) {
    REQUIRE_SOUNDFONT();
    QTemporaryDir dir;
    const std::string font = dir.filePath("other.sf2").toStdString();
    std::filesystem::copy_file(testing_support::InstalledSoundfont(), font);
    {
        std::fstream f(font, std::ios::in | std::ios::out | std::ios::binary);
        const auto at = static_cast<std::streamoff>(std::filesystem::file_size(font) / 3);
        char c = 0;
        f.seekg(at);
        f.read(&c, 1);
        c = static_cast<char>(c ^ 0x01);
        f.seekp(at);
        f.write(&c, 1);
    }
    constexpr double kReference = 432.0;
    EXPECT_EQ(synth::PitchCalibrationOf(font, kReference).kind, PitchCalibration::Kind::NotMeasured);
    synth::StartPitchCalibration(font, kReference);
    const auto running = synth::PitchCalibrationOf(font, kReference);
    EXPECT_TRUE(running.kind == PitchCalibration::Kind::Running || running.kind == PitchCalibration::Kind::Measured);
    ASSERT_TRUE(synth::WaitForPitchCalibration(font, std::chrono::minutes(5), kReference));
    const auto done = synth::PitchCalibrationOf(font, kReference);
    ASSERT_EQ(done.kind, PitchCalibration::Kind::Measured) << done.error;
    const auto cached = synth::CachedPitch(font, kReference);
    ASSERT_TRUE(cached);
    EXPECT_EQ(cached->cents.size(), 7u);
    EXPECT_FALSE(synth::CachedPitch(font, 440.0)) << "each reference is measured for itself";

    SynthConfig config = synth::MidiMapperConfig(kGuitarPrograms);
    config.soundfonts = {font};
    for (double reference : {kReference}) {
        std::string where;
        const double worst = WorstCents(config, reference, &where);
        std::printf("[ pitch    ] measured copy, A4 = %g Hz: worst %+.3f cents (%s)\n", reference, worst,
                    where.c_str());
        EXPECT_LE(std::fabs(worst), kBoundCents) << "A4 = " << reference << ", " << where;
    }
}

}  // namespace
