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

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>

namespace {

using platform::PitchCalibration;
using platform::SynthConfig;

const std::vector<int> kGuitarPrograms{24, 25, 26, 27, 28, 29, 30};
const double kReferences[] = {415.3, 432.0, 440.0, 446.0};

// Keys 28..69, the programs taking turns, at A4 = `reference`.
double WorstCents(const SynthConfig& base, double reference, std::string* where) {
    SynthConfig config = base;
    config.referencePitch = reference;
    std::string error;
    const auto notes = pitch::MeasureAlternating(kGuitarPrograms, pitch::kLowestKey, pitch::kHighestKey, config, &error);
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
    EXPECT_DOUBLE_EQ(platform::synth::ReferenceOffsetCents(440), 0);
    EXPECT_NEAR(platform::synth::ReferenceOffsetCents(432), -31.767, 0.001);
    EXPECT_NEAR(platform::synth::ReferenceOffsetCents(415.3), -100.02, 0.01);
    EXPECT_NEAR(platform::synth::ReferenceOffsetCents(880), 1200, 1e-9);
    EXPECT_EQ(platform::synth::ReferenceOffsetCents(0), 0);
    EXPECT_EQ(platform::synth::ReferenceOffsetCents(NAN), 0);
}

// FluidSynth 2.3 keeps whole cents of a key's pitch, so a key can be half a
// cent off, plus what one measurement of a note differs from the next (up
// to 0.45 cent on the distorted guitars): the same cent the catalogue test
// allows. The shipped table serves 440; another reference is measured as
// any other soundfont is.
constexpr double kBoundCents = 1.0;
TEST(ReferencePitch, EveryNoteOfTheShippedSoundfontFollowsA4) {
    REQUIRE_SOUNDFONT();
    const SynthConfig config = platform::MidiMapperConfig(kGuitarPrograms);
    const std::string font = testing_support::InstalledSoundfont();
    for (double reference : kReferences) {
        if (reference != 440.0) {
            EXPECT_NE(platform::PitchCalibrationOf(font, reference).kind, PitchCalibration::Kind::Shipped);
            platform::StartPitchCalibration(font, reference);
            ASSERT_TRUE(platform::WaitForPitchCalibration(font, std::chrono::minutes(5), reference));
            ASSERT_EQ(platform::PitchCalibrationOf(font, reference).kind, PitchCalibration::Kind::Measured);
        } else {
            EXPECT_EQ(platform::PitchCalibrationOf(font, reference).kind, PitchCalibration::Kind::Shipped);
        }
        std::string where;
        const double worst = WorstCents(config, reference, &where);
        std::printf("[ pitch    ] A4 = %g Hz: worst %+.3f cents (%s)\n", reference, worst, where.c_str());
        EXPECT_LE(std::fabs(worst), kBoundCents) << "A4 = " << reference << ", " << where;
    }
}

TEST(SoundfontCalibration, TheCacheFileReadsBackAndRefusesAnythingElse) {
    QTemporaryDir dir;
    const std::string file = dir.filePath("pitch.txt").toStdString();
    platform::synth::MeasuredPitch measured;
    measured.cents[24] = std::vector<double>(42, 1.25);
    measured.cents[24][3] = NAN;
    measured.cents[30] = std::vector<double>(42, -0.5);
    ASSERT_TRUE(platform::synth::WriteMeasuredPitch(file, measured));
    const auto back = platform::synth::ReadMeasuredPitch(file);
    ASSERT_TRUE(back);
    ASSERT_EQ(back->cents.size(), 2u);
    EXPECT_DOUBLE_EQ(back->cents.at(24)[0], 1.25);
    EXPECT_TRUE(std::isnan(back->cents.at(24)[3]));
    EXPECT_DOUBLE_EQ(back->cents.at(30)[41], -0.5);

    const char* junk[] = {
        "",
        "Strumlight pitch 1\n",                       // nothing measured
        "Strumlight pitch 2\n24 1 2 3\n",             // another layout
        "Strumlight pitch 1\n24 1 2 3\n",             // too few keys
        "Strumlight pitch 1\n200 " /* program */,     // no such program
        "Strumlight pitch 1\nx 1\n",
    };
    for (const char* text : junk) {
        std::ofstream(file, std::ios::trunc) << text;
        EXPECT_FALSE(platform::synth::ReadMeasuredPitch(file)) << text;
    }
    std::string wide = "Strumlight pitch 1\n24";
    for (int i = 0; i < 42; ++i)
        wide += i == 7 ? " 1e9" : " 0.5";
    std::ofstream(file, std::ios::trunc) << wide << "\n";
    EXPECT_FALSE(platform::synth::ReadMeasuredPitch(file)) << "a deviation no soundfont has";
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
    EXPECT_EQ(platform::PitchCalibrationOf(font, kReference).kind, PitchCalibration::Kind::NotMeasured);
    platform::StartPitchCalibration(font, kReference);
    const auto running = platform::PitchCalibrationOf(font, kReference);
    EXPECT_TRUE(running.kind == PitchCalibration::Kind::Running || running.kind == PitchCalibration::Kind::Measured);
    ASSERT_TRUE(platform::WaitForPitchCalibration(font, std::chrono::minutes(5), kReference));
    const auto done = platform::PitchCalibrationOf(font, kReference);
    ASSERT_EQ(done.kind, PitchCalibration::Kind::Measured) << done.error;
    const auto cached = platform::synth::CachedPitch(font, kReference);
    ASSERT_TRUE(cached);
    EXPECT_EQ(cached->cents.size(), 7u);
    EXPECT_FALSE(platform::synth::CachedPitch(font, 440.0)) << "each reference is measured for itself";

    SynthConfig config = platform::MidiMapperConfig(kGuitarPrograms);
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
