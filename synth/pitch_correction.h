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

#include <fluidsynth.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace platform::synth {

// The soundfont's corrections for one General MIDI program (bank 0), in
// whole cents for keys firstKey .. firstKey + keyCount - 1; other keys are
// left alone. FluidSynth 2.3 drops the fraction of a cent from a key's
// pitch, so whole cents are all that can be applied.
struct ProgramPitchCorrection {
    int program;
    int firstKey;
    int keyCount;
    const signed char* cents;
};

struct SoundfontPitchCorrection {
    const char* name;          // the file it was measured from (for people)
    std::uintmax_t size;       // file size in bytes
    std::uint64_t hash;        // SoundfontHash of its contents
    const char* measured;      // when and how, one line
    const ProgramPitchCorrection* programs;
    std::size_t programCount;
};

// The shipped table (pitch_correction_table.cpp, written by the tool).
extern const SoundfontPitchCorrection* const kSoundfontPitchCorrections;
extern const std::size_t kSoundfontPitchCorrectionCount;

// Size and a 64-bit hash of a file's contents; false when it cannot be read.
bool IdentifySoundfont(const std::string& path, std::uintmax_t* size, std::uint64_t* hash);

// The corrections for the soundfont file at `path`, or null.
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
int InstallPitchCorrection(fluid_synth_t* synth, const SoundfontPitchCorrection& correction,
                           double referenceHz = 440.0);

// The interval from A4 = 440 Hz to A4 = `referenceHz`, in cents.
double ReferenceOffsetCents(double referenceHz);

// Makes an equal-tempered tuning for every program: the pitch the
// corrections are measured against.
void InstallEqualTemperament(fluid_synth_t* synth, double referenceHz = 440.0);

// After a program change on `channel`: activates the tuning of the channel's
// new program when there is one and the program is a bank-0 preset, else
// returns the channel to equal temperament. Notes already sounding keep
// their pitch.
void FollowProgramTuning(fluid_synth_t* synth, int channel);

}  // namespace platform::synth
