// SPDX-License-Identifier: GPL-3.0-or-later
// The pitch of a plucked string, reading by reading, from a stream of mono
// samples.
//
// Two stages. aubio's YIN-FFT detector gives a first estimate every hop;
// it is quick to find a tone but is off by up to a few cents (it
// interpolates a lag between whole samples) and, on a low string whose
// fundamental is weak, sometimes by an octave. The estimate is then checked
// and refined on the spectrum of a window several periods long:
//  - octave: energy halfway between the partials means the tone is an
//    octave lower; odd partials missing (1 and 3, and 5 and 7 as well)
//    means it is an octave higher;
//    while a pitch shown lately still rings (no new pluck), it is kept
//    against the octave above as long as any of its odd partials ring,
//    and against the octave below unless that one has odd partials of
//    its own;
//  - frequency: each partial's frequency is measured exactly from the
//    window and its derivative (the reassignment estimate, exact for a
//    steady or exponentially decaying partial, whatever the estimate it
//    starts from), and the fundamental comes from a weighted fit of the
//    stiff-string law f_k / k = f0 (1 + b k^2), so partials that run sharp
//    do not pull it and a weak fundamental is not needed;
//  - voicing: the partials must hold most of the window's energy, so the
//    attack's noise and the decay into noise give no reading.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <vector>

namespace listener {

struct PitchReading {
    double seconds = 0;  // end of the audio the reading covers, from the start of the stream
    double hz = 0;       // 0: no pitch heard
    double clarity = 0;  // share of the window's energy in the partials (0..1)
    double level = 0;    // RMS of the last hop, full scale = 1
};

struct DetectorOptions {
    // A five-string bass's low B0 (30.9 Hz) to the high E string's 24th
    // fret, E6 (1318.5 Hz), with a margin of a semitone or two for strings
    // tuned well off. Above it nothing is read (rather than the note an
    // octave down).
    double minHz = 29.0;
    double maxHz = 1480.0;
    // Readings come every hop (about 43 ms, 23 a second, at 48 kHz).
    double hopSeconds = 0.04;
    // Below this level (RMS of the window) nothing is read.
    double silenceDb = -60.0;
    // Minimum share of the energy in the partials for a reading.
    double minClarity = 0.5;
    // A reading is given only when the one before agrees within this many
    // cents, which leaves out the single odd frame of an attack. The first
    // pitch after none is confirmed sooner when it plainly is the note: by
    // the window that ends half a hop earlier or, failing that, by a
    // reading half a hop later; while no pitch is shown and the sound has
    // just risen, the detector also looks every quarter of a hop, with
    // shorter windows, and gives a reading as soon as the window half a
    // hop before agrees (and, for a low string whose window is longer than
    // two and a half hops, the last hop's reading as well). A new pitch
    // is not confirmed while there is energy at a third and two thirds of
    // it (a low string's attack can be mostly its third partial), nor, at
    // the attack, while its odd partials are weak and dying away (the
    // body's knock an octave below the note).
    double confirmCents = 50.0;
};

class PitchDetector {
public:
    explicit PitchDetector(double sampleRate, DetectorOptions options = DetectorOptions());
    ~PitchDetector();
    PitchDetector(const PitchDetector&) = delete;
    PitchDetector& operator=(const PitchDetector&) = delete;

    using Sink = std::function<void(const PitchReading&)>;
    // Feeds samples; `sink` gets one reading per completed hop, and one
    // more between hops when that confirms a first pitch.
    void Push(const float* samples, std::size_t count, const Sink& sink);

    std::size_t HopSize() const;
    double SampleRate() const;

    // The readings of a whole recording, one per hop.
    static std::vector<PitchReading> Analyse(const std::vector<float>& samples, double sampleRate,
                                             DetectorOptions options = DetectorOptions());

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace listener
