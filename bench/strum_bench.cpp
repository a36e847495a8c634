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
//   strum_bench sounds [strums per tuning and sound, default 1]
//       the same figures on strums rendered by the program's own synthesizer:
//       every guitar sound (programs 24-30) and every tuning, each string
//       detuned by the pitch wheel on a channel of its own, the truth of each
//       string measured on it rendered alone.
//   strum_bench sounds [n] [explain] [program=P]
//       `explain` prints, for each strum, the strings not struck but heard
//       and the sounding strings read more than a cent off, with the
//       partial of a sounding string that lies at the pitch read;
//       `program=P` plays one sound only (24-30).
#include "listener/pitch_detector.h"
#include "listener/strum_detector.h"
#include "tests/listener/rendered_notes.h"
#include "tests/listener/strum_support.h"
#include "tests/listener/tone_support.h"
#include "tuning/catalogue.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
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

// Each string's true cents from its note (NAN: not known).
using Truth = std::array<double, tuning::kStrings>;

Truth TruthOf(const Strum& t) {
    Truth truth{};
    for (int s = 0; s < tuning::kStrings; ++s)
        truth[s] = t.Cents(s);
    return truth;
}

double Error(const Strum& t, const Truth& truth, int s, double cents) {
    double e = std::fabs(cents - truth[s]);
    for (int o = 0; o < tuning::kStrings; ++o)
        if (o != s && t.notes[o] == t.notes[s] && !t.muted[o] && !std::isnan(truth[o]))
            e = std::min(e, std::fabs(cents - truth[o]));
    return e;
}

std::vector<StrumReading> Measure(const Strum& t, const std::vector<float>& samples, const Truth& truth, Figures& f) {
    const auto start = std::chrono::steady_clock::now();
    auto readings = StrumDetector::Analyse(samples, t.rate, t.notes, t.referenceHz);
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
            errors.push_back(Error(t, truth, s, r.strings[s].cents));
        }
        if (t.muted[s] || errors.empty() || std::isnan(truth[s]))
            continue;
        f.medians.push_back(listener_test::Median(errors));
        f.worst.push_back(*std::max_element(errors.begin(), errors.end()));
        // Settled: from this reading on, every steady-part reading within 2
        // cents of the truth.
        double settled = NAN;
        for (std::size_t i = track.size(); i-- > 0;) {
            if (track[i].first > last + 1.4)
                continue;
            if (std::isnan(track[i].second) || Error(t, truth, s, track[i].second) > 2.0)
                break;
            settled = track[i].first - last;
        }
        f.settle.push_back(std::isnan(settled) ? 9.9 : settled);
    }
    return readings;
}

// What lies at `hz` among the sounding strings' partials: "E2 x4 +0.3c"
// (string, partial number, cents of `hz` from that partial).
std::string Nearest(const Strum& t, const Truth& truth, double hz) {
    std::string best = "-";
    double bestCents = 60;
    for (int o = 0; o < tuning::kStrings; ++o) {
        if (t.muted[o])
            continue;
        const double f0 = tuning::NoteHz(t.notes[o], t.referenceHz) *
                          std::pow(2.0, (std::isnan(truth[o]) ? t.detuneCents[o] : truth[o]) / 1200);
        for (int k = 1; k <= 12; ++k) {
            const double c = tuning::CentsBetween(hz, k * f0);
            if (std::fabs(c) < std::fabs(bestCents)) {
                bestCents = c;
                char text[48];
                std::snprintf(text, sizeof text, "%s(%d) x%d %+.1fc", tuning::NoteName(t.notes[o]).c_str(), o + 1, k,
                              c);
                best = text;
            }
        }
    }
    return best;
}

// For a strum gone wrong: each string not struck but heard, and each
// sounding string read more than `offCents` from its truth (median over the
// steady part), with what the sounding strings hold at the pitch read.
void Explain(const char* label, const Strum& t, const Truth& truth, const std::vector<StrumReading>& readings,
             double offCents) {
    const double last = t.LastOnset();
    std::string lines;
    for (int s = 0; s < tuning::kStrings; ++s) {
        std::vector<double> hz, cents, below;
        int steady = 0;
        for (const StrumReading& r : readings) {
            if (r.seconds < last + 0.6 || r.seconds > last + 1.4)
                continue;
            ++steady;
            if (!r.strings[s].heard)
                continue;
            hz.push_back(r.strings[s].hz), cents.push_back(r.strings[s].cents);
            double loudest = 0;
            for (const listener::StringPitch& o : r.strings)
                loudest = std::max(loudest, o.heard ? o.level : 0.0);
            below.push_back(loudest - r.strings[s].level);
        }
        if (!t.muted[s] && hz.size() * 4 < static_cast<std::size_t>(steady) * 3) {
            char text[120];
            std::snprintf(text, sizeof text, "  string %d %-3s at %+7.2fc heard in %d/%d only\n", s + 1,
                          tuning::NoteName(t.notes[s]).c_str(), truth[s], static_cast<int>(hz.size()), steady);
            lines += text;
        }
        if (hz.empty())
            continue;
        const double medianHz = listener_test::Median(hz), medianCents = listener_test::Median(cents);
        char text[200];
        if (t.muted[s]) {
            if (UnisonSounds(t, s))
                continue;
            std::snprintf(text, sizeof text, "  string %d %-3s not struck, heard %d/%d at %+7.2fc, %4.1f dB under the loudest = %s\n",
                          s + 1, tuning::NoteName(t.notes[s]).c_str(), static_cast<int>(hz.size()), steady,
                          medianCents, listener_test::Median(below), Nearest(t, truth, medianHz).c_str());
        } else {
            if (std::isnan(truth[s]) || Error(t, truth, s, medianCents) <= offCents)
                continue;
            Strum without = t;
            without.muted[s] = true;
            std::snprintf(text, sizeof text, "  string %d %-3s at %+7.2fc read %+7.2fc (%d/%d), %4.1f dB under the loudest = %s\n",
                          s + 1, tuning::NoteName(t.notes[s]).c_str(), truth[s], medianCents,
                          static_cast<int>(hz.size()), steady, listener_test::Median(below),
                          Nearest(without, truth, medianHz).c_str());
        }
        lines += text;
    }
    if (lines.empty())
        return;
    // The strum itself, to be played again (a test's table row).
    std::string strum = "  strum: detunes";
    for (int s = 0; s < tuning::kStrings; ++s) {
        char text[32];
        std::snprintf(text, sizeof text, " %+.2f%s", t.detuneCents[s], t.muted[s] ? " (not struck)" : "");
        strum += text;
    }
    char pace[48];
    std::snprintf(pace, sizeof pace, ", %.1f ms apart\n", t.strumMs);
    std::printf("%s:\n%s%s", label, (strum + pace).c_str(), lines.c_str());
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

// ------------------------------------------------ the program's own sounds

// The strum through the synthesizer: string s on channel s (its own pitch
// wheel), struck at its onset, the sixth first; only the strings in `play`.
std::vector<float> RenderStrum(const Strum& t, int program, const std::array<bool, tuning::kStrings>& play,
                               std::string* error) {
    std::vector<synth::TimedShortMessage> messages;
    for (int s = 0; s < tuning::kStrings; ++s) {
        if (!play[s])
            continue;
        const auto channel = static_cast<std::uint32_t>(s);
        const int bend = listener_test::BendValue(t.detuneCents[s]);
        messages.push_back({0.0, 0xC0u | channel | static_cast<std::uint32_t>(program) << 8});
        messages.push_back({0.0, 0xE0u | channel | static_cast<std::uint32_t>(bend & 0x7F) << 8 |
                                     static_cast<std::uint32_t>(bend >> 7) << 16});
        messages.push_back({t.Onset(s), 0x00640090u | channel | static_cast<std::uint32_t>(t.notes[s]) << 8});
    }
    return synth::RenderMessagesOffline(messages, t.seconds, static_cast<int>(t.rate), synth::DefaultSynthConfig(),
                                        error);
}

double WheelCents(double cents) { return (listener_test::BendValue(cents) - 8192) * 200.0 / 8192; }

struct Row {
    Figures f;
    std::vector<double> alone;
    int aloneReadings = 0, aloneMissed = 0;
};

void PrintRow(const char* label, const Row& r) {
    const Figures& f = r.f;
    std::printf("%-26s | %5.3f / %5.3f / %6.2f, worst max %6.2f | %5.1f %% of %5d, %4.2f %% of %4d | %4.2f / %4.2f s | "
                "%5.3f / %5.3f, %4.1f %%\n",
                label, Percentile(f.medians, 0.5), Percentile(f.medians, 0.9), Percentile(f.medians, 1.0),
                Percentile(f.worst, 1.0), 100.0 * f.missed / std::max(1, f.readings), f.readings,
                100.0 * f.phantoms / std::max(1, f.mutedReadings), f.mutedReadings, Percentile(f.settle, 0.5),
                Percentile(f.settle, 0.9), Percentile(r.alone, 0.5), Percentile(r.alone, 0.9),
                100.0 * r.aloneMissed / std::max(1, r.aloneReadings));
    std::fflush(stdout);
}

// `explain`: the strings gone wrong in each strum, instead of the tables;
// `only`: one sound (its program), or all when negative.
int Sounds(int perTuning, bool explain, int only) {
    static const char* const kSounds[] = {"Nylon",     "Steel",      "Jazz",      "Clean",
                                          "Muted",     "Overdriven", "Distortion"};
    std::printf("Strums rendered by the program's synthesizer: %d per tuning x %d tunings x 7 sounds; steady "
                "stretch 0.6 to 1.4 s after the last strike; truth: each string rendered alone.\n\n",
                perTuning, tuning::kTuningCount);
    std::printf("%-26s | %-44s | %-24s | %-15s | %s\n", "sound / tuning", "strum detector: cents median p50/p90/max, worst",
                "missed, phantoms", "settle p50/p90", "alone: p50/p90 cents, missed");
    std::vector<Row> byTuning(tuning::kTuningCount);
    Row all;
    int unknown = 0;
    for (int program = 24; program <= 30; ++program) {
        if (only >= 0 && program != only)
            continue;
        Row sound;
        std::mt19937 random(static_cast<std::uint32_t>(program));
        for (int ti = 0; ti < tuning::kTuningCount; ++ti)
            for (int n = 0; n < perTuning; ++n) {
                Strum t = Random(ti, n, -200, random);
                for (double& d : t.detuneCents)
                    d = WheelCents(d);
                std::array<bool, tuning::kStrings> play{};
                for (int s = 0; s < tuning::kStrings; ++s)
                    play[s] = !t.muted[s];
                std::string error;
                const std::vector<float> samples = RenderStrum(t, program, play, &error);
                if (samples.empty()) {
                    std::printf("cannot render: %s\n", error.c_str());
                    return 1;
                }
                // Each sounding string alone: its truth, and the single-string detector on it.
                Truth truth{};
                truth.fill(NAN);
                for (int s = 0; s < tuning::kStrings; ++s) {
                    if (!play[s])
                        continue;
                    std::array<bool, tuning::kStrings> one{};
                    one[s] = true;
                    const std::vector<float> alone = RenderStrum(t, program, one, &error);
                    const double from = t.Onset(s) + 0.6, to = t.seconds - 0.05;
                    const double expected = tuning::NoteHz(t.notes[s]) * std::pow(2.0, t.detuneCents[s] / 1200);
                    const auto estimate = synth::pitch::EstimateFundamental(
                        alone.data() + static_cast<std::size_t>(from * t.rate),
                        static_cast<std::size_t>((to - from) * t.rate), t.rate, expected);
                    if (!estimate.ok) {
                        ++unknown;
                        continue;
                    }
                    truth[s] = tuning::CentsBetween(estimate.hz, tuning::NoteHz(t.notes[s]));
                    std::vector<double> errors;
                    for (const listener::PitchReading& r : listener::PitchDetector::Analyse(alone, t.rate)) {
                        if (r.seconds < t.Onset(s) + 0.6 || r.seconds > t.Onset(s) + 1.4)
                            continue;
                        for (Row* row : {&sound, &byTuning[static_cast<std::size_t>(ti)], &all}) {
                            ++row->aloneReadings;
                            row->aloneMissed += !(r.hz > 0);
                        }
                        if (r.hz > 0)
                            errors.push_back(std::fabs(tuning::CentsBetween(r.hz, estimate.hz)));
                    }
                    if (!errors.empty())
                        for (Row* row : {&sound, &byTuning[static_cast<std::size_t>(ti)], &all})
                            row->alone.push_back(listener_test::Median(errors));
                }
                std::vector<StrumReading> readings;
                for (Row* row : {&sound, &byTuning[static_cast<std::size_t>(ti)], &all})
                    readings = Measure(t, samples, truth, row->f);
                if (explain) {
                    char label[120];
                    std::snprintf(label, sizeof label, "%d %s, %s #%d", program, kSounds[program - 24],
                                  tuning::Tunings()[ti].name, n);
                    Explain(label, t, truth, readings, 1.0);
                }
            }
        char label[40];
        std::snprintf(label, sizeof label, "%d %s", program, kSounds[program - 24]);
        PrintRow(label, sound);
    }
    std::printf("\n");
    for (int ti = 0; ti < tuning::kTuningCount; ++ti)
        PrintRow(tuning::Tunings()[ti].name, byTuning[static_cast<std::size_t>(ti)]);
    std::printf("\n");
    PrintRow("all", all);
    if (unknown > 0)
        std::printf("%d strings left out: their pitch alone could not be measured\n", unknown);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::string(argv[1]) == "sounds") {
        int perTuning = 1, only = -1;
        bool explain = false;
        for (int i = 2; i < argc; ++i) {
            const std::string a = argv[i];
            if (a == "explain")
                explain = true;
            else if (a.rfind("program=", 0) == 0)
                only = std::atoi(a.c_str() + 8);
            else
                perTuning = std::max(1, std::atoi(a.c_str()));
        }
        return Sounds(perTuning, explain, only);
    }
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
                Measure(t, listener_test::MakeStrum(t), TruthOf(t), f);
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
