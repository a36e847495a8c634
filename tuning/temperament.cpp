// SPDX-License-Identifier: GPL-3.0-or-later
#include "tuning/temperament.h"

#include <cmath>

namespace tuning {

namespace {
const char* const kNames[12] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};
}

std::string NoteName(int midiNote) {
    // A C++ remainder takes the dividend's sign, so adding 12 brings negatives into 0..11: -1
    // becomes 11, a B.
    const int pitchClass = ((midiNote % 12) + 12) % 12;
    // With the pitch class taken off, the division is exact: 40 gives 36 / 12 - 1 = 2.
    const int octave = (midiNote - pitchClass) / 12 - 1;
    return kNames[pitchClass] + std::to_string(octave);
}

double NoteHz(int midiNote, double referenceHz) { return referenceHz * std::exp2((midiNote - 69) / 12.0); }

double CentsBetween(double hz, double fromHz) { return 1200.0 * std::log2(hz / fromHz); }

NearestNote Nearest(double hz, double referenceHz) {
    const double semitones = 12.0 * std::log2(hz / referenceHz) + 69.0;
    NearestNote note;
    // Halfway between two notes counts as the lower one sharp by 50.
    note.midiNote = static_cast<int>(std::ceil(semitones - 0.5));
    // At 69.5 semitones the note is 69 and this gives +50; at 69.6 it is 70 and -40.
    note.cents = (semitones - note.midiNote) * 100.0;
    return note;
}

}  // namespace tuning
