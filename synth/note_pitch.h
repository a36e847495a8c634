// SPDX-License-Identifier: GPL-3.0-or-later
// The pitch of the guitar notes as the program sounds them: each note is
// rendered offline through the program's own synthesizer set-up, sent the
// way the window sends it (program change, then a note-on at velocity 127 on
// channel 1), and its fundamental measured once the sound has settled.
//
// Used by the program's calibration (synth/calibration.h), the pitch test
// and bench/calibrate_pitch, so that the shipped
// corrections are measured exactly as they are checked.
#pragma once

#include "synth/synth_port.h"
#include "synth/pitch_measure.h"
#include "tuning/catalogue.h"

#include <string>
#include <vector>

namespace synth::pitch {

// The keys the tuning catalogue can ask for, and the guitar programs.
constexpr int kLowestKey = tuning::kLowestKey;
constexpr int kHighestKey = tuning::kHighestKey;
constexpr int kFirstGuitarProgram = tuning::kFirstProgram;
constexpr int kLastGuitarProgram = tuning::kLastProgram;

// Each note sounds this long. The first few tenths of a second of a sample
// are its recorded attack, whose pitch wanders by up to a few cents in this
// soundfont; the note then settles on its loop, which is what sounds for
// the rest of any note the program holds (one second or more). The pitch is
// measured over the settled part.
constexpr double kNoteSeconds = 1.0;
constexpr double kSettledFrom = 0.55;
constexpr double kSettledTo = 0.95;

struct NotePitch {
    int program = 0;
    int key = 0;
    Estimate estimate;
    double cents = 0;  // from equal temperament, A4 = the configuration's referencePitch
    float peak = 0;    // loudest sample of the settled part
};

// Every key from `firstKey` to `lastKey` on `program`, one after another in
// one rendering (each note silenced before the next). Empty with `error`
// set when the synthesizer cannot be made.
std::vector<NotePitch> MeasureProgram(int program, int firstKey, int lastKey,
                                      const synth::SynthConfig& config, std::string* error);

// Like MeasureProgram, but each key gets a program change of its own from
// `programs` (cycled), so the programs keep changing on the one channel.
std::vector<NotePitch> MeasureAlternating(const std::vector<int>& programs, int firstKey,
                                          int lastKey, const synth::SynthConfig& config,
                                          std::string* error);

}  // namespace synth::pitch
