// SPDX-License-Identifier: GPL-3.0-or-later
// Note names and equal temperament at any reference pitch (the frequency of
// A4), and the distance between two pitches in cents. The one place these
// formulas are written.
#pragma once

#include <string>

namespace tuning {

constexpr double kStandardReferenceHz = 440.0;
// The reference pitches the user may choose, in tenths of a hertz.
constexpr int kMinReferenceTenths = 4150;
constexpr int kMaxReferenceTenths = 4660;
constexpr int kStandardReferenceTenths = 4400;

// "C", "C#", ... "B" with the octave in scientific pitch notation:
// MIDI 40 is "E2", 54 is "F#3", 69 is "A4".
std::string NoteName(int midiNote);

// Frequency of a MIDI note in equal temperament.
double NoteHz(int midiNote, double referenceHz = kStandardReferenceHz);

// Signed distance from `fromHz` to `hz` in cents.
double CentsBetween(double hz, double fromHz);

struct NearestNote {
    int midiNote = 0;
    double cents = 0;  // from that note, -50 < cents <= +50
};
// The equal-tempered note nearest to `hz` (> 0).
NearestNote Nearest(double hz, double referenceHz = kStandardReferenceHz);

}  // namespace tuning
