// SPDX-License-Identifier: GPL-3.0-or-later
// The strum detector on synthetic stiff-string strums of every tuning in
// the catalogue, with exact truth: random detunes up to +-50 cents, 0-3
// muted strings, 5-40 ms between strings, clean and with white noise at 30
// and 20 dB. Per condition: the error of each sounding string (its median
// over the steady part, 0.6 to 1.4 s after the last string is struck; and
// the worst reading), how often a sounding string is not heard, the time
// from the last strike until a string stays within 2 cents of its final
// reading, how often a muted string is heard (phantoms), and the processor
// a reading takes. Beside it, the single-string detector on each string
// played alone (what the tuner could do before, one string at a time).
//
//   strum_bench [strums per tuning, default 3]
#include "listener/pitch_detector.h"
#include "listener/strum_detector.h"
#include "tests/listener/strum_support.h"
#include "tests/listener/tone_support.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

namespace {

using listener::StrumDetector;
using listener::StrumReading;
using listener_test::Strum;

double Percentile(std::vector<double> v, double p) {
    if (v.empty())
        return NAN;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<std::size_t>(p * static_cast<double>(v.size())))];
}

struct Figures {
    std::vector<double> medians;  // one a sounding string and strum
    std::vector<double> worst;    // the same, the worst steady reading
    std::vector<double> settle;   // seconds after the last strike
    int readings = 0, missed = 0, mutedReadings = 0, phantoms = 0;
    double seconds = 0;
    long analysed = 0;
};

Strum Random(int tuningIndex, int n, double noiseDb, std::mt19937& random) {
    Strum t;
    t.notes = tuning::Tunings()[tuningIndex].notes;
    std::uniform_real_distribution<double> cents(-50, 50), speed(5, 40);
    for (double& d : t.detuneCents)
        d = cents(random);
    t.strumMs = speed(random);
    const int muted = static_cast<int>(random() % 4);
    for (int m = 0; m < muted; ++m)
        t.muted[random() % tuning::kStrings] = true;
    t.noiseDb = noiseDb;
    t.seconds = 2.2;
    t.seed = static_cast<std::uint32_t>(tuningIndex * 100 + n);
    return t;
}

bool UnisonSounds(const Strum& t, int s) {
    for (int o = 0; o < tuning::kStrings; ++o)
        if (o != s && t.notes[o] == t.notes[s] && !t.muted[o])
            return true;
    return false;
}

double Error(const Strum& t, int s, double cents) {
    double e = std::fabs(cents - t.Cents(s));
    for (int o = 0; o < tuning::kStrings; ++o)
        if (o != s && t.notes[o] == t.notes[s] && !t.muted[o])
            e = std::min(e, std::fabs(cents - t.Cents(o)));
    return e;
}

void Measure(const Strum& t, Figures& f) {
    const std::vector<float> samples = listener_test::MakeStrum(t);
    const auto start = std::chrono::steady_clock::now();
    const auto readings = StrumDetector::Analyse(samples, t.rate, t.notes, t.referenceHz);
    f.seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    f.analysed += static_cast<long>(readings.size());
    const double last = t.LastOnset();
    for (int s = 0; s < tuning::kStrings; ++s) {
        std::vector<double> errors;
        std::vector<std::pair<double, double>> track;  // seconds, cents
        for (const StrumReading& r : readings) {
            const bool steady = r.seconds >= last + 0.6 && r.seconds <= last + 1.4;
            if (t.muted[s]) {
                if (steady && !UnisonSounds(t, s)) {
                    ++f.mutedReadings;
                    f.phantoms += r.strings[s].heard;
                }
                continue;
            }
            if (r.seconds > last)
                track.push_back({r.seconds, r.strings[s].heard ? r.strings[s].cents : NAN});
            if (!steady)
                continue;
            ++f.readings;
            if (!r.strings[s].heard) {
                ++f.missed;
                continue;
            }
            errors.push_back(Error(t, s, r.strings[s].cents));
        }
        if (t.muted[s] || errors.empty())
            continue;
        f.medians.push_back(listener_test::Median(errors));
        f.worst.push_back(*std::max_element(errors.begin(), errors.end()));
        // Settled: from this reading on, every steady-part reading within 2
        // cents of the truth.
        double settled = NAN;
        for (std::size_t i = track.size(); i-- > 0;) {
            if (track[i].first > last + 1.4)
                continue;
            if (std::isnan(track[i].second) || Error(t, s, track[i].second) > 2.0)
                break;
            settled = track[i].first - last;
        }
        f.settle.push_back(std::isnan(settled) ? 9.9 : settled);
    }
}

// The single-string detector on each string alone, its steady readings.
void MeasureAlone(const Strum& t, std::vector<double>& medians, int& readings, int& missed) {
    for (int s = 0; s < tuning::kStrings; ++s) {
        if (t.muted[s])
            continue;
        Strum alone = t;
        alone.muted.fill(true);
        alone.muted[s] = false;
        const std::vector<float> samples = listener_test::MakeStrum(alone);
        std::vector<double> errors;
        const double onset = alone.Onset(s);
        for (const listener::PitchReading& r : listener::PitchDetector::Analyse(samples, alone.rate)) {
            if (r.seconds < onset + 0.6 || r.seconds > onset + 1.4)
                continue;
            ++readings;
            if (!(r.hz > 0)) {
                ++missed;
                continue;
            }
            errors.push_back(std::fabs(tuning::CentsBetween(r.hz, alone.Hz(s))));
        }
        if (!errors.empty())
            medians.push_back(listener_test::Median(errors));
    }
}

}  // namespace

int main(int argc, char** argv) {
    const int perTuning = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    std::printf("Strums: %d per tuning x %d tunings; steady stretch from 0.6 to 1.4 s after the last strike.\n\n", perTuning,
                tuning::kTuningCount);
    std::printf("%-8s | %-44s | %-24s | %s\n", "noise", "strum detector: cents median p50/p90/max, worst",
                "missed, phantoms", "settle p50/p90 s, ms/reading | alone (single-string): p50/p90 cents, missed");
    for (const double noise : {-200.0, -30.0, -20.0}) {
        Figures f;
        std::vector<double> alone;
        int aloneReadings = 0, aloneMissed = 0;
        std::mt19937 random(7);
        for (int ti = 0; ti < tuning::kTuningCount; ++ti)
            for (int n = 0; n < perTuning; ++n) {
                const Strum t = Random(ti, n, noise, random);
                Measure(t, f);
                if (n == 0)
                    MeasureAlone(t, alone, aloneReadings, aloneMissed);
            }
        char label[16];
        std::snprintf(label, sizeof label, noise < -100 ? "clean" : "%.0f dB", -noise);
        std::printf("%-8s | %5.3f / %5.3f / %6.2f, worst p99 %6.2f max %6.2f | %5.1f %% of %5d, %4.2f %% of %4d | "
                    "%4.2f / %4.2f s, %4.2f ms | %5.3f / %5.3f, %4.1f %%\n",
                    label, Percentile(f.medians, 0.5), Percentile(f.medians, 0.9), Percentile(f.medians, 1.0),
                    Percentile(f.worst, 0.99), Percentile(f.worst, 1.0), 100.0 * f.missed / std::max(1, f.readings),
                    f.readings, 100.0 * f.phantoms / std::max(1, f.mutedReadings), f.mutedReadings,
                    Percentile(f.settle, 0.5), Percentile(f.settle, 0.9), 1000 * f.seconds / std::max(1L, f.analysed),
                    Percentile(alone, 0.5), Percentile(alone, 0.9), 100.0 * aloneMissed / std::max(1, aloneReadings));
        std::fflush(stdout);
    }
    std::printf("\nA reading every 0.1 s: the processor of one core the strum detector takes is ms/reading / 100.\n");
    return 0;
}
