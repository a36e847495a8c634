// SPDX-License-Identifier: GPL-3.0-or-later
// Measures the fundamental frequency of a sustained, nearly harmonic tone
// whose pitch is known to within a semitone: a rendered guitar note, say.
//
// The tone's partials are located one by one and each is measured to a
// small fraction of a millihertz; the fundamental then follows from a
// weighted fit of the stiff-string model f_k = k f0 sqrt(1 + B k^2), so a
// weak or missing fundamental and slightly sharp upper partials do not pull
// the result. Restricting the search to a semitone around the expected pitch
// rules out octave errors by construction; two checks then tell whether the
// tone really is in that octave (and not one above or below it).
//
// Used by the program's calibration of a soundfont, the pitch test and the
// calibration tool, which must agree.
#pragma once

#include "tuning/temperament.h"

#include <cstddef>
#include <string>
#include <vector>

namespace synth::pitch {

struct Partial {
    int k = 0;             // partial number
    double hz = 0;         // measured frequency
    double amplitude = 0;  // relative, as seen through the analysis window
};

struct Estimate {
    bool ok = false;
    std::string why;        // when not ok
    double hz = 0;          // the fundamental f0 of the fitted model
    double inharmonicity = 0;  // B of the fitted model
    std::vector<Partial> partials;
    // Share of the partials' energy in the odd partials: near 0 when the
    // tone is really an octave above the expected pitch.
    double oddShare = 0;
    // Energy found halfway between the partials, relative to the partials':
    // large when the tone is really an octave below.
    double betweenShare = 0;
    double worstFitCents = 0;  // largest deviation of a partial from the model
};

struct Options {
    int maxPartials = 16;
    double maxHz = 6000;        // partials above this are not used
    double floorDb = -60;       // partials weaker than the strongest by more are not used
    bool fitInharmonicity = true;
};

// `samples` should hold only the sustained part of the tone (a few dozen
// periods or more). The result is not ok when fewer than two partials are
// found or the tone is an octave off; `why` says which.
Estimate EstimateFundamental(const float* samples, std::size_t count, double sampleRate,
                             double expectedHz, const Options& options = Options());

inline Estimate EstimateFundamental(const std::vector<float>& samples, double sampleRate,
                                    double expectedHz, const Options& options = Options()) {
    return EstimateFundamental(samples.data(), samples.size(), sampleRate, expectedHz, options);
}

// Equal temperament, A4 = 440 Hz.
inline double EqualTemperedHz(int midiNote) { return tuning::NoteHz(midiNote); }
// Signed distance in cents.
inline double Cents(double hz, double referenceHz) { return tuning::CentsBetween(hz, referenceHz); }

}  // namespace synth::pitch
