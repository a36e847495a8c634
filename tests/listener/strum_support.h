// SPDX-License-Identifier: GPL-3.0-or-later
// Synthetic strums for the listening tests: stiff strings (partial k at
// k f0 sqrt(1 + B k^2)), each struck a little after the one before, decaying
// faster in its upper partials, with white noise; every pitch exactly known.
#pragma once

#include "tuning/catalogue.h"
#include "tuning/temperament.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace listener_test {

struct Strum {
    std::array<int, tuning::kStrings> notes{};  // first string first
    std::array<double, tuning::kStrings> detuneCents{};
    std::array<bool, tuning::kStrings> muted{};
    double referenceHz = 440;
    double strumMs = 20;     // between one string and the next, sixth to first
    double seconds = 2.0;
    double noiseDb = -200;   // white noise, relative to the strum's RMS
    double rate = 48000;
    std::uint32_t seed = 1;
    // Partial k at 1/k^partialSlope of the first, dying (1 + upperDecay k)
    // times as fast; a recorded string holds its upper partials longer and
    // stronger than the defaults.
    double partialSlope = 1.1;
    double upperDecay = 0.12;
    // Each partial beside a weaker twin this many cents above it (0: none),
    // as a string swinging in two planes sounds.
    double twinCents = 0;
    // The second partial this many dB above the smooth fall-off, as the
    // recorded electric strings sound it (an octave string's first partial
    // lies there).
    double secondPartialDb = 0;

    // The first partial of string `s` as sounded.
    double Hz(int s) const {
        const double f0 = tuning::NoteHz(notes[s], referenceHz) * std::pow(2.0, detuneCents[s] / 1200);
        return f0 * std::sqrt(1 + Inharmonicity(s));
    }
    double Cents(int s) const { return tuning::CentsBetween(Hz(s), tuning::NoteHz(notes[s], referenceHz)); }
    // Wound strings are stiffer for their pitch than the plain ones.
    double Inharmonicity(int s) const { return s >= 3 ? 1.2e-4 - 1.5e-5 * (s - 3) : 4e-5 + 1e-5 * s; }
    // When string `s` is struck.
    double Onset(int s) const { return (tuning::kStrings - 1 - s) * strumMs / 1000.0; }
    double LastOnset() const {
        double last = 0;
        for (int s = 0; s < tuning::kStrings; ++s)
            if (!muted[s])
                last = std::max(last, Onset(s));
        return last;
    }
};

inline std::vector<float> MakeStrum(const Strum& t) {
    const std::size_t n = static_cast<std::size_t>(t.seconds * t.rate);
    std::vector<double> out(n, 0.0);
    std::mt19937 random(t.seed);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    const double kTwoPi = 6.283185307179586;
    for (int s = 0; s < tuning::kStrings; ++s) {
        if (t.muted[s])
            continue;
        const double b = t.Inharmonicity(s);
        const double f0 = t.Hz(s) / std::sqrt(1 + b);
        const double decay = 1.0 + 0.25 * (tuning::kStrings - 1 - s);  // thinner strings die sooner
        const std::size_t start = static_cast<std::size_t>(t.Onset(s) * t.rate);
        const double level = 0.6 + 0.4 * unit(random);
        for (int k = 1; k <= 40; ++k) {
            const double fk = k * f0 * std::sqrt(1 + b * k * k);
            if (fk > 5000)
                break;
            double amp = level * (0.7 + 0.6 * unit(random)) / std::pow(k, t.partialSlope);
            if (k == 2)
                amp *= std::pow(10.0, t.secondPartialDb / 20.0);
            const double rateK = decay * (1 + t.upperDecay * k);
            const double phase = kTwoPi * unit(random);
            const double w = kTwoPi * fk / t.rate;
            const double twinPhase = t.twinCents != 0 ? kTwoPi * unit(random) : 0.0;
            const double twinW = w * std::pow(2.0, t.twinCents / 1200);
            // A few milliseconds of attack, then the decay.
            for (std::size_t i = start; i < n; ++i) {
                const double time = static_cast<double>(i - start) / t.rate;
                const double attack = time < 0.004 ? time / 0.004 : 1.0;
                const double x = static_cast<double>(i - start);
                double v = std::sin(w * x + phase);
                if (t.twinCents != 0)
                    v += 0.3 * std::sin(twinW * x + twinPhase);
                out[i] += amp * attack * std::exp(-rateK * time) * v;
            }
        }
    }
    double power = 0, peak = 0;
    for (double v : out)
        power += v * v, peak = std::max(peak, std::fabs(v));
    const double rms = std::sqrt(power / static_cast<double>(n));
    const double noiseRms = rms * std::pow(10.0, t.noiseDb / 20.0);
    std::normal_distribution<double> gauss(0.0, 1.0);
    const double scale = peak > 0 ? 0.5 / peak : 1.0;
    std::vector<float> samples(n);
    for (std::size_t i = 0; i < n; ++i)
        samples[i] = static_cast<float>(scale * (out[i] + noiseRms * gauss(random)));
    return samples;
}

}  // namespace listener_test
