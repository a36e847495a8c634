// Note names and cents against equal temperament. The reference pitch (the
// frequency of A4) is a parameter; 440 Hz unless the user chose another.
#pragma once

#include <string>

namespace listener {

constexpr double kDefaultReferenceHz = 440.0;

// "C", "C#", ... "B" with the octave in scientific pitch notation:
// MIDI 40 is "E2", 54 is "F#3", 69 is "A4".
std::string NoteName(int midiNote);

// Frequency of a MIDI note in equal temperament.
double NoteHz(int midiNote, double referenceHz = kDefaultReferenceHz);

// Signed distance from `referenceHz` to `hz` in cents.
double CentsBetween(double hz, double referenceHz);

struct NearestNote {
    int midiNote = 0;
    double cents = 0;  // from that note, -50 < cents <= +50
};
// The equal-tempered note nearest to `hz` (> 0).
NearestNote Nearest(double hz, double referenceHz = kDefaultReferenceHz);

}  // namespace listener
