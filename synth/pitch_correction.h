// SPDX-License-Identifier: GPL-3.0-or-later
// Per-key pitch corrections for the soundfonts whose samples we have
// measured. The samples of a distribution's General MIDI soundfont are
// tuned to within a few cents, which a tuner cannot afford: every guitar note
// the program plays is measured (bench/calibrate_pitch) and the synthesizer
// is retuned key by key through its tuning tables.
//
// A correction belongs to one soundfont file, recognised by its size and a
// hash of its contents, whatever name or link it was loaded through; any
// other soundfont is left as it is.
#pragma once

#include "tuning/temperament.h"

#include <fluidsynth.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

namespace synth {

// The soundfont's corrections for one General MIDI program (bank 0), in
// whole cents for keys firstKey .. firstKey + keyCount - 1; other keys are
// left alone. FluidSynth 2.3 drops the fraction of a cent from a key's
// pitch, so the tables hold whole cents; the fraction goes into the rates
// of the samples (SoundfontPitchCorrection::rates, synth/calibration.h).
struct ProgramPitchCorrection {
    int program;
    int firstKey;
    int keyCount;
    const signed char* cents;
};

// A sample rate written into the loaded part of the soundfont
// (synth/soundfont_subset.h): the sample's index in the file, and hertz.
struct ShippedSampleRate {
    int sample;
    std::uint32_t rate;
};

struct SoundfontPitchCorrection {
    const char* name;          // the file it was measured from (for people)
    std::uintmax_t size;       // file size in bytes
    std::uint64_t hash;        // SoundfontHash of its contents
    const char* measured;      // when and how, one line
    const ProgramPitchCorrection* programs;  // with the samples' recorded rates
    std::size_t programCount;
    // The rates that take each sample's fraction of a cent, and the
    // corrections measured with them (one per program of `programs`).
    const ShippedSampleRate* rates = nullptr;
    std::size_t rateCount = 0;
    const ProgramPitchCorrection* ratedPrograms = nullptr;
};

// The shipped table (pitch_correction_table.cpp, written by the tool).
extern const SoundfontPitchCorrection* const kSoundfontPitchCorrections;
extern const std::size_t kSoundfontPitchCorrectionCount;

// Size and a 64-bit hash of a file's contents; false when it cannot be read.
bool IdentifySoundfont(const std::string& path, std::uintmax_t* size, std::uint64_t* hash);

// The corrections for the soundfont file at `path`, or null. The answer is
// remembered for the file's path, size and modification time.
const SoundfontPitchCorrection* FindPitchCorrection(const std::string& path);

// The tuning tables used: bank kTuningBank, program = the General MIDI program.
constexpr int kTuningBank = 0;

// Makes one tuning per corrected program in `synth` (none is active yet).
// Returns the number of programs it made tunings for.
//
// A tuned key sounds at exactly its table's whole cents. (FluidSynth's own
// arithmetic for an untuned key can land a hair under a whole cent, which
// it then drops: on some keys of TimGM6mb a cent flat. The corrections are
// therefore measured through equal-tempered tables, not without tables.)
// `rated`: the loaded part of the soundfont has the correction's sample rates.
int InstallPitchCorrection(fluid_synth_t* synth, const SoundfontPitchCorrection& correction,
                           double referenceHz = tuning::kStandardReferenceHz, bool rated = false);

// The correction's sample rates, by sample index.
std::map<int, std::uint32_t> ShippedSampleRates(const SoundfontPitchCorrection& correction);

// The interval from A4 = 440 Hz to A4 = `referenceHz`, in cents.
double ReferenceOffsetCents(double referenceHz);

// Makes an equal-tempered tuning for every program: the pitch the
// corrections are measured against.
void InstallEqualTemperament(fluid_synth_t* synth, double referenceHz = tuning::kStandardReferenceHz);

// After a program change on `channel`: activates the tuning of the channel's
// new program when there is one and the program is a bank-0 preset, else
// returns the channel to equal temperament. Notes already sounding keep
// their pitch.
void FollowProgramTuning(fluid_synth_t* synth, int channel);

}  // namespace synth
