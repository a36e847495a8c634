// SPDX-License-Identifier: GPL-3.0-or-later
// Synthetic tones for the listening tests: pure, harmonic (with a weak or
// missing fundamental and stiff-string partials), with an attack, a decay
// and white noise, all at exactly known frequencies.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace listener_test {

struct Tone {
    double hz = 110;
    double seconds = 1.0;
    double rate = 48000;
    // Amplitude of partial k (1-based); empty: a pure tone.
    std::vector<double> partials;
    double inharmonicity = 0;  // B: partial k at k f0 sqrt(1 + B k^2)
    double decayPerSecond = 0; // exponential decay rate of the amplitude
    double noiseDb = -200;     // white noise, relative to the tone's RMS at the start
    double silenceBefore = 0;  // seconds of silence before the tone starts
    double peak = 0.3;
    std::uint32_t seed = 1;
};

inline std::vector<float> MakeTone(const Tone& t) {
    const std::size_t lead = static_cast<std::size_t>(t.silenceBefore * t.rate);
    const std::size_t n = static_cast<std::size_t>(t.seconds * t.rate);
    std::vector<double> amps = t.partials.empty() ? std::vector<double>{1.0} : t.partials;
    double norm = 0, power = 0;
    for (double a : amps) {
        norm += std::fabs(a);
        power += a * a / 2;
    }
    const double scale = t.peak / norm;
    const double noiseRms = std::sqrt(power) * scale * std::pow(10.0, t.noiseDb / 20.0);
    std::mt19937 random(t.seed);
    std::normal_distribution<double> gauss(0.0, 1.0);
    std::vector<float> out(lead + n, 0.0f);
    const double kTwoPi = 6.283185307179586;
    for (std::size_t i = 0; i < n; ++i) {
        const double time = static_cast<double>(i) / t.rate;
        const double envelope = std::exp(-t.decayPerSecond * time);
        double v = 0;
        for (std::size_t k = 1; k <= amps.size(); ++k) {
            const double fk = k * t.hz * std::sqrt(1 + t.inharmonicity * k * k);
            v += amps[k - 1] * std::sin(kTwoPi * fk * time + 0.3 * k);
        }
        out[lead + i] = static_cast<float>(scale * envelope * v + noiseRms * gauss(random));
    }
    return out;
}

// Median of the values.
inline double Median(std::vector<double> v) {
    if (v.empty())
        return NAN;
    std::sort(v.begin(), v.end());
    const std::size_t m = v.size() / 2;
    return v.size() % 2 ? v[m] : 0.5 * (v[m - 1] + v[m]);
}

}  // namespace listener_test
