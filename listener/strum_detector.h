// SPDX-License-Identifier: GPL-3.0-or-later
// Hearing a strum: the pitch of each string of the chosen tuning at once.
//
// The detector knows the six notes it should hear and looks for exactly
// those: for each string it searches within a semitone of its note for the
// stiff-string series (partial k at k f0 sqrt(1 + B k^2)) that the spectrum
// holds, fits f0 and the inharmonicity B on the partials' reassigned
// frequencies, and then lets the strings compete for the partials they
// share (an octave or a fifth apart): a string is heard only when partials
// that no other string's series explains stand clearly above the noise.
// A muted string reads "not heard", never a neighbour's or an octave's
// pitch. Strings tuned to the same note (unisons) share their partials and
// read the same pitch. Free of Qt.
#pragma once

#include "tuning/catalogue.h"
#include "tuning/temperament.h"

#include <array>
#include <cstddef>
#include <functional>
#include <memory>
#include <vector>

namespace listener {

struct StringPitch {
    bool heard = false;
    double hz = 0;     // the first partial's frequency; 0 when not heard
    double cents = 0;  // from the string's note at the reference pitch
    double inharmonicity = 0;  // B as fitted
    double level = 0;  // the string's own partials above the noise floor, dB
};

// One reading: index 0 the first (thinnest) string, 5 the sixth, as in
// tuning::Tuning::notes.
struct StrumReading {
    double seconds = 0;  // end of the audio the reading covers
    std::array<StringPitch, tuning::kStrings> strings;
    int Heard() const;
};

struct StrumOptions {
    // The analysis window: long enough to tell apart partials of strings a
    // few cents off an octave (about 0.34 s at 48 kHz).
    double windowSeconds = 0.34;
    // A reading every hop.
    double hopSeconds = 0.1;
    // Partials above this are not looked at.
    double maxPartialHz = 5000;
    // A string's own partials must stand this far above the noise floor.
    double heardDb = 18;
    // ... and no further than this under the loudest partial of the strum.
    double belowLoudestDb = 40;
    // Below this level (RMS of the window) nothing is read.
    double silenceDb = -60;
};

class StrumDetector {
public:
    // `notes` as in tuning::Tuning (first string first), A4 = `referenceHz`.
    StrumDetector(double sampleRate, const std::array<int, tuning::kStrings>& notes,
                  double referenceHz = tuning::kStandardReferenceHz, StrumOptions options = StrumOptions());
    ~StrumDetector();
    StrumDetector(const StrumDetector&) = delete;
    StrumDetector& operator=(const StrumDetector&) = delete;

    using Sink = std::function<void(const StrumReading&)>;
    // Feeds samples; `sink` gets one reading per completed hop once a whole
    // window has arrived.
    void Push(const float* samples, std::size_t count, const Sink& sink);

    // One reading of the last WindowSize() samples ending at `samples +
    // count` (fewer: zero before them).
    StrumReading Read(const float* samples, std::size_t count) const;

    std::size_t WindowSize() const;
    std::size_t HopSize() const;

    // The readings of a whole recording, one per hop.
    static std::vector<StrumReading> Analyse(const std::vector<float>& samples, double sampleRate,
                                             const std::array<int, tuning::kStrings>& notes,
                                             double referenceHz = tuning::kStandardReferenceHz,
                                             StrumOptions options = StrumOptions());

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

// What a reading holds: nothing, one string (the single-string needle
// shows it best) or a strum (several strings: the six lanes).
enum class Texture { Silence, Single, Strum };
Texture Classify(const StrumReading& reading);

}  // namespace listener
