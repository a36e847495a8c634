// SPDX-License-Identifier: GPL-3.0-or-later
// The pitch detector on tones of exactly known pitch across the catalogue's
// range, and on guitar notes rendered through the program's synthesizer.
#include "listener/pitch_detector.h"
#include "tests/listener/rendered_notes.h"
#include "tests/listener/tone_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>

namespace {

using listener::PitchDetector;
using listener::PitchReading;
using namespace listener_test;

double Cents(double hz, double truth) { return 1200.0 * std::log2(hz / truth); }

struct Outcome {
    double medianCents = NAN;  // over the steady part
    std::size_t steadyReadings = 0;
    std::size_t octaveErrors = 0;  // readings off by more than 6 semitones
    std::size_t offReadings = 0;   // readings after the start off by 50 cents or more
    double firstSeconds = NAN;     // first reading after the start, within 50 cents
};

Outcome Measure(const std::vector<PitchReading>& readings, double truth, double start, double steadyFrom,
                double steadyTo) {
    Outcome o;
    std::vector<double> steady;
    for (const auto& r : readings) {
        if (!(r.hz > 0))
            continue;
        const double c = Cents(r.hz, truth);
        if (std::fabs(c) > 600)
            ++o.octaveErrors;
        if (r.seconds >= start && std::fabs(c) >= 50)
            ++o.offReadings;
        if (std::isnan(o.firstSeconds) && r.seconds >= start && std::fabs(c) < 50)
            o.firstSeconds = r.seconds - start;
        if (r.seconds >= steadyFrom && r.seconds <= steadyTo) {
            steady.push_back(c);
        }
    }
    o.steadyReadings = steady.size();
    o.medianCents = Median(steady);
    return o;
}

// From E1 to A5, each a little off its note.
const double kNotes[] = {41.2034, 46.2493, 55.0, 73.4162, 82.4069, 110.0, 146.832,
                         196.0,   246.942, 329.628, 440.0,  587.33, 880.0};

TEST(ListenerPitch, SyntheticTonesToATenthOfACent) {
    const struct {
        const char* what;
        std::vector<double> partials;
        double inharmonicity, decay, noiseDb;
        double boundCents;
    } kinds[] = {
        {"pure", {}, 0, 0, -200, 0.1},
        {"harmonic", {1, 0.8, 0.6, 0.5, 0.4, 0.3, 0.25, 0.2, 0.15, 0.1}, 0, 0, -200, 0.1},
        {"weak fundamental, stiff", {0.05, 1, 0.7, 0.6, 0.4, 0.3, 0.25, 0.2}, 2e-4, 0, -200, 0.1},
        {"no fundamental, stiff, decaying", {0, 1, 0.8, 0.6, 0.4, 0.3, 0.2}, 1e-4, 1.5, -200, 0.1},
        {"harmonic in white noise at 20 dB", {1, 0.6, 0.4, 0.3, 0.2}, 0, 0.3, -20, 1.0},
    };
    for (const auto& kind : kinds)
        for (double note : kNotes)
            for (double offCents : {-23.4, 7.7}) {
                Tone t;
                t.hz = note * std::pow(2.0, offCents / 1200);
                t.partials = kind.partials;
                t.inharmonicity = kind.inharmonicity;
                t.decayPerSecond = kind.decay;
                t.noiseDb = kind.noiseDb;
                t.seconds = 1.5;
                t.silenceBefore = 0.3;
                // The model's f0: what a stiff string is tuned by.
                const auto readings = PitchDetector::Analyse(MakeTone(t), t.rate);
                const Outcome o = Measure(readings, t.hz, 0.3, 0.8, 1.8);
                char what[160];
                std::snprintf(what, sizeof what, "%s, %.3f Hz", kind.what, t.hz);
                EXPECT_EQ(o.octaveErrors, 0u) << what;
                EXPECT_GE(o.steadyReadings, 20u) << what;
                EXPECT_LE(std::fabs(o.medianCents), kind.boundCents) << what;
                // First reading within 0.2 s of the start, 0.4 s below 80 Hz.
                EXPECT_LE(o.firstSeconds, t.hz > 80 ? 0.2 : 0.4) << what;
            }
}

// A harmonic tone at `rate`, its partials kept below the Nyquist frequency
// (an aliased partial would land beside a real one and move the truth).
std::vector<float> HarmonicTone(double hz, double rate, double noiseDb = -200, double seconds = 1.5) {
    Tone t;
    t.hz = hz;
    t.rate = rate;
    t.partials = {1, 0.6, 0.4, 0.3, 0.2};
    while (t.partials.size() > 1 && t.partials.size() * hz > 0.45 * rate)
        t.partials.pop_back();
    t.noiseDb = noiseDb;
    t.seconds = seconds;
    t.silenceBefore = 0.3;
    return MakeTone(t);
}

// From a five-string bass's low B to past the high E string's 24th fret, at
// every common sample rate: the note itself on nearly every hop, never
// another, to a tenth of a cent.
TEST(ListenerPitch, EveryNoteOfTheNeckAtEveryRate) {
    const struct {
        const char* what;
        double hz, rate;
    } cases[] = {
        {"B0, a five-string bass's low string", 30.87, 48000},
        {"D1", 36.71, 44100},
        {"A#5 a little sharp, above the old range", 958.7, 48000},
        // aubio answers three periods of it, which holds only a third partial.
        {"D6 sharp", 1209.5, 48000},
        {"E6, the high E string's 24th fret", 1318.51, 48000},
        {"F6", 1396.91, 44100},
        {"E6 at 22.05 kHz", 1318.51, 22050},
        {"E6 at 8 kHz", 1318.51, 8000},
        {"D6 at 11.025 kHz", 1174.66, 11025},
        {"E6 at 192 kHz", 1318.51, 192000},
        {"B0 at 192 kHz", 30.87, 192000},
    };
    for (const auto& c : cases) {
        const auto readings = PitchDetector::Analyse(HarmonicTone(c.hz, c.rate), c.rate);
        const Outcome o = Measure(readings, c.hz, 0.3, 0.8, 1.8);
        char what[160];
        std::snprintf(what, sizeof what, "%s, %.2f Hz at %.0f Hz", c.what, c.hz, c.rate);
        EXPECT_EQ(o.offReadings, 0u) << what;
        // Of the 1.0 s steady part's hops, all but one or two.
        EXPECT_GE(static_cast<double>(o.steadyReadings), 0.9 * c.rate / PitchDetector(c.rate).HopSize()) << what;
        EXPECT_LE(std::fabs(o.medianCents), 0.1) << what;
        EXPECT_LE(o.firstSeconds, c.hz > 80 ? 0.2 : 0.4) << what;
    }
    // Across the neck at each rate.
    for (double rate : {8000.0, 11025.0, 16000.0, 22050.0, 32000.0, 44100.0, 48000.0, 88200.0, 96000.0, 176400.0,
                        192000.0})
        for (double hz : {30.87, 82.41, 329.63, 659.26, 987.77, 1318.51}) {
            const auto readings = PitchDetector::Analyse(HarmonicTone(hz, rate), rate);
            const Outcome o = Measure(readings, hz, 0.3, 0.8, 1.8);
            char what[80];
            std::snprintf(what, sizeof what, "%.2f Hz at %.0f Hz", hz, rate);
            EXPECT_EQ(o.offReadings, 0u) << what;
            EXPECT_GE(static_cast<double>(o.steadyReadings), 0.9 * rate / PitchDetector(rate).HopSize()) << what;
            EXPECT_LE(std::fabs(o.medianCents), 0.1) << what;
        }
}

// An overdriven or distorted guitar through its cabinet: every partial up
// to 7 kHz, the strongest around 3 kHz, so that the first dozen partials
// hold a small share of the energy (the rest sits far above them).
TEST(ListenerPitch, DistortedTonesAreRead) {
    const struct {
        double hz, rate;
    } cases[] = {{82.41, 44100}, {110.0, 22050}, {146.83, 44100}, {196.0, 48000}, {146.83, 96000}};
    for (const auto& c : cases) {
        Tone t;
        t.hz = c.hz;
        t.rate = c.rate;
        t.seconds = 1.5;
        t.silenceBefore = 0.3;
        t.decayPerSecond = 0.5;
        for (double f = c.hz; f < std::min(7000.0, 0.45 * c.rate); f += c.hz)
            t.partials.push_back(0.6 + std::exp(-std::pow((f - 3000) / 1000, 2)));
        const auto readings = PitchDetector::Analyse(MakeTone(t), c.rate);
        const Outcome o = Measure(readings, c.hz, 0.3, 0.8, 1.8);
        char what[80];
        std::snprintf(what, sizeof what, "distorted %.2f Hz at %.0f Hz", c.hz, c.rate);
        EXPECT_EQ(o.offReadings, 0u) << what;
        EXPECT_GE(static_cast<double>(o.steadyReadings), 0.9 * c.rate / PitchDetector(c.rate).HopSize()) << what;
        EXPECT_LE(std::fabs(o.medianCents), 0.1) << what;
        EXPECT_LE(o.firstSeconds, c.hz > 80 ? 0.2 : 0.4) << what;
    }
}

// A plucked string whose partials fade each at its own rate: `amplitudes`
// and `decays` (per second) of partials 1, 2, ...; a little stiff, with
// white noise `noiseDb` under the tone's start.
std::vector<float> FadingPartials(double hz, double rate, const std::vector<double>& amplitudes,
                                  const std::vector<double>& decays, double noiseDb) {
    const auto lead = static_cast<std::size_t>(0.3 * rate);
    const auto n = static_cast<std::size_t>(2.0 * rate);
    double sum = 0, power = 0;
    for (double a : amplitudes) {
        sum += a;
        power += a * a / 2;
    }
    const double scale = 0.3 / sum;
    const double noise = std::sqrt(power) * scale * std::pow(10.0, noiseDb / 20);
    std::mt19937 random(3);
    std::normal_distribution<double> gauss(0.0, 1.0);
    std::vector<float> out(lead + n, 0.0f);
    for (std::size_t i = 0; i < n; ++i) {
        const double time = static_cast<double>(i) / rate;
        double v = 0;
        for (std::size_t k = 1; k <= amplitudes.size(); ++k)
            v += amplitudes[k - 1] * std::exp(-decays[k - 1] * time) *
                 std::sin(2 * 3.141592653589793 * k * hz * std::sqrt(1 + 1e-4 * k * k) * time + 0.3 * k);
        out[lead + i] = static_cast<float>(scale * v + noise * gauss(random));
    }
    return out;
}

// Notes whose first and third partials hold under a hundredth of partials
// 1..4 (the octave check alone reads the octave above), with their fifth
// and seventh partials still there. While a string rings its fundamental
// and third partial can fade far below its second and fourth (a recorded
// low E does so within a second); some notes have them faint from the
// attack on (a recorded distorted E5). Either stays the note, never the
// octave above. Once every odd partial has gone, the sound is the octave
// above (as when the string is touched at its middle) and so is the
// reading.
TEST(ListenerPitch, FaintFirstAndThirdPartialsKeepTheOctave) {
    const std::vector<double> ringing = {1, 0.8, 0.6, 0.5, 0.15, 0.25, 0.1, 0.1};
    const std::vector<double> firstAndThirdFade = {6, 0.5, 6, 0.5, 0.5, 0.5, 0.5, 0.5};
    const std::vector<double> faint = {0.09, 1, 0.06, 0.7, 0.25, 0.6, 0.05, 0.3};
    const std::vector<double> slow(8, 0.5);
    const struct {
        const char* what;
        double hz, rate;
        const std::vector<double>& amplitudes;
        const std::vector<double>& decays;
        double noiseDb;
    } cases[] = {
        {"first and third fade", 82.41, 48000, ringing, firstAndThirdFade, -200},
        {"first and third fade", 110.0, 44100, ringing, firstAndThirdFade, -200},
        {"first and third fade, noise at 20 dB", 146.83, 48000, ringing, firstAndThirdFade, -20},
        {"first and third fade", 196.0, 22050, ringing, firstAndThirdFade, -200},
        {"first and third faint", 659.26, 30000, faint, slow, -200},
        {"first and third faint, noise at 20 dB", 659.26, 48000, faint, slow, -20},
        {"first and third faint", 440.0, 44100, faint, slow, -200},
        {"first and third faint", 196.0, 44100, faint, slow, -200},
    };
    for (const auto& c : cases) {
        const auto readings =
            PitchDetector::Analyse(FadingPartials(c.hz, c.rate, c.amplitudes, c.decays, c.noiseDb), c.rate);
        const Outcome o = Measure(readings, c.hz, 0.3, 0.8, 2.3);
        char what[120];
        std::snprintf(what, sizeof what, "%s, %.2f Hz at %.0f Hz", c.what, c.hz, c.rate);
        EXPECT_EQ(o.offReadings, 0u) << what;
        EXPECT_GE(static_cast<double>(o.steadyReadings), 1.3 * c.rate / PitchDetector(c.rate).HopSize()) << what;
        EXPECT_LE(std::fabs(o.medianCents), 0.5) << what;
        EXPECT_LE(o.firstSeconds, 0.2) << what;
    }
    const std::vector<double> everyOddFades = {6, 0.5, 6, 0.5, 6, 0.5, 6, 0.5};
    const auto readings = PitchDetector::Analyse(FadingPartials(82.41, 48000, ringing, everyOddFades, -200), 48000);
    const Outcome late = Measure(readings, 2 * 82.41, 1.3, 1.3, 2.3);
    EXPECT_EQ(late.offReadings, 0u) << "every odd partial gone";
    EXPECT_GE(late.steadyReadings, 15u) << "every odd partial gone";
}

// FluidR3 GM's clean electric guitar at E5 and B4 (its recorded samples
// "Clean F612" and "Clean F67"), rendered through our synthesizer, with
// white noise 20 dB under the note's first 2 s: their third partial is the
// strongest, and aubio's answer is the pitch a twelfth below, whose first,
// second and fourth partials are only noise. They lost their readings once
// the noise came within about 19 dB of them. Read on 95 % of the hops
// while the note stands 10 dB or more above the noise, and never a twelfth
// low.
TEST(ListenerPitch, AStrongThirdPartialInNoiseKeepsTheNote) {
    const std::string soundfont = "/usr/share/sounds/sf2/FluidR3_GM.sf2";
    if (!std::filesystem::exists(soundfont))
        GTEST_SKIP() << soundfont << " is not installed (Debian's fluid-soundfont-gm)";
    synth::SynthConfig config = synth::DefaultSynthConfig();
    config.soundfonts = {soundfont};
    const struct {
        int key;
        double rate;
    } cases[] = {{76, 22050}, {76, 48000}, {71, 22050}, {71, 44100}};
    for (const auto& c : cases) {
        const double lead = 0.3;
        const RenderedNote note = RenderNote(27, c.key, 0, 2.0, lead, c.rate, config);
        ASSERT_FALSE(note.samples.empty()) << note.error;
        const std::vector<float>& clean = note.samples;
        // The note's power from the pluck on, and the noise 20 dB under it.
        const auto pluck = static_cast<std::size_t>(lead * c.rate);
        double power = 0;
        for (std::size_t i = pluck; i < clean.size(); ++i)
            power += static_cast<double>(clean[i]) * clean[i];
        power /= static_cast<double>(clean.size() - pluck);
        const double noise = std::sqrt(power / 100);
        std::mt19937 random(5);
        std::normal_distribution<double> gauss(0.0, noise);
        auto noisy = clean;
        for (auto& v : noisy)
            v += static_cast<float>(gauss(random));
        const double truth = 440.0 * std::pow(2.0, (c.key - 69) / 12.0);
        std::size_t hops = 0, read = 0, off = 0;
        for (const auto& r : PitchDetector::Analyse(noisy, c.rate)) {
            if (r.hz > 0 && r.seconds >= lead && std::fabs(Cents(r.hz, truth)) >= 50)
                ++off;
            // Hops from 0.2 s after the pluck where the last 0.1 s of the
            // note stood 10 dB or more above the noise.
            const auto end = std::min(clean.size(), static_cast<std::size_t>(r.seconds * c.rate));
            const auto begin = end - std::min(end, static_cast<std::size_t>(0.1 * c.rate));
            double local = 0;
            for (std::size_t i = begin; i < end; ++i)
                local += static_cast<double>(clean[i]) * clean[i];
            local /= static_cast<double>(std::max<std::size_t>(1, end - begin));
            if (r.seconds < lead + 0.2 || local < 10 * noise * noise)
                continue;
            ++hops;
            read += r.hz > 0 && std::fabs(Cents(r.hz, truth)) < 50;
        }
        char what[80];
        std::snprintf(what, sizeof what, "FluidR3 GM program 27 key %d at %.0f Hz", c.key, c.rate);
        EXPECT_EQ(off, 0u) << what;
        EXPECT_GE(hops, 10u) << what;
        EXPECT_GE(read, hops * 95 / 100) << what << ": " << read << " of " << hops << " hops read";
    }
}

// A new pluck an octave above or below a note that still rings is read as
// the new note: the ringing one holds its octave only until the sound rises.
TEST(ListenerPitch, ANewPluckAnOctaveAwayIsRead) {
    const std::vector<double> amplitudes = {1, 0.6, 0.4, 0.3, 0.2};
    const std::vector<double> decays(5, 1.5);
    for (const double ratio : {2.0, 0.5}) {
        const double first = 110.0, second = first * ratio;
        auto samples = FadingPartials(first, 48000, amplitudes, decays, -200);
        // The second pluck 0.7 s into the first note, whose level has
        // fallen by 9 dB by then; the new one is struck 10 dB harder than
        // the first was.
        const auto later = FadingPartials(second, 48000, amplitudes, decays, -200);
        const auto offset = static_cast<std::size_t>(0.7 * 48000);
        samples.resize(samples.size() + offset, 0.0f);
        for (std::size_t i = 0; i + offset < samples.size() && i < later.size(); ++i)
            samples[i + offset] += 3 * later[i];
        const auto readings = PitchDetector::Analyse(samples, 48000);
        const Outcome before = Measure(readings, first, 0.3, 0.5, 0.95);
        const Outcome after = Measure(readings, second, 1.3, 1.3, 2.9);
        char what[80];
        std::snprintf(what, sizeof what, "%.2f Hz plucked while %.2f Hz rings", second, first);
        EXPECT_LE(std::fabs(before.medianCents), 0.5) << what;
        EXPECT_EQ(after.offReadings, 0u) << what;
        EXPECT_GE(after.steadyReadings, 30u) << what;
        EXPECT_LE(std::fabs(after.medianCents), 0.5) << what;
    }
}

// Pink noise (-3 dB an octave, Paul Kellet's filter of white noise) at
// `snrDb` under the samples' power from `from` on.
void AddPinkNoise(std::vector<float>& samples, double rate, double from, double snrDb, unsigned seed) {
    const auto first = static_cast<std::size_t>(from * rate);
    double power = 0;
    for (std::size_t i = first; i < samples.size(); ++i)
        power += static_cast<double>(samples[i]) * samples[i];
    power /= static_cast<double>(samples.size() - first);
    std::mt19937 random(seed);
    std::normal_distribution<double> gauss(0.0, 1.0);
    std::vector<double> noise(samples.size());
    double b[7] = {};
    double noisePower = 0;
    for (auto& n : noise) {
        const double w = gauss(random);
        b[0] = 0.99886 * b[0] + w * 0.0555179;
        b[1] = 0.99332 * b[1] + w * 0.0750759;
        b[2] = 0.96900 * b[2] + w * 0.1538520;
        b[3] = 0.86650 * b[3] + w * 0.3104856;
        b[4] = 0.55000 * b[4] + w * 0.5329522;
        b[5] = -0.7616 * b[5] - w * 0.0168980;
        n = b[0] + b[1] + b[2] + b[3] + b[4] + b[5] + b[6] + w * 0.5362;
        b[6] = w * 0.115926;
        noisePower += n * n;
    }
    noisePower /= static_cast<double>(noise.size());
    const double scale = std::sqrt(power / noisePower * std::pow(10.0, -snrDb / 10));
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] += static_cast<float>(scale * noise[i]);
}

// Low notes in white and pink noise at 10 dB: aubio finds no period in many
// of their hops, the note is read on nearly all of them all the same.
TEST(ListenerPitch, LowNotesInNoise) {
    const struct {
        double hz;
        bool pink;
    } cases[] = {{30.87, false}, {32.7, false}, {30.87, true}, {41.2, true}, {55.0, true}, {82.41, true}};
    for (const auto& c : cases) {
        auto samples = HarmonicTone(c.hz, 48000);
        if (c.pink)
            AddPinkNoise(samples, 48000, 0.3, 10, 5);
        else {
            Tone t;
            t.hz = c.hz;
            t.partials = {1, 0.6, 0.4, 0.3, 0.2};
            t.noiseDb = -10;
            t.seconds = 1.5;
            t.silenceBefore = 0.3;
            samples = MakeTone(t);
        }
        const auto readings = PitchDetector::Analyse(samples, 48000);
        const Outcome o = Measure(readings, c.hz, 0.3, 0.8, 1.8);
        char what[80];
        std::snprintf(what, sizeof what, "%.2f Hz in %s noise at 10 dB", c.hz, c.pink ? "pink" : "white");
        EXPECT_EQ(o.offReadings, 0u) << what;
        EXPECT_GE(static_cast<double>(o.steadyReadings), 0.9 * 48000 / PitchDetector(48000).HopSize()) << what;
        // Pink noise is strongest down where these fundamentals are.
        EXPECT_LE(std::fabs(o.medianCents), c.pink ? 2.0 : 0.5) << what;
    }
}

// A low string over 50 or 60 Hz mains hum 20 dB under it: the hum sits by
// its fundamental, and its phase drifts against the note's; the readings
// must hold still all the same.
TEST(ListenerPitch, LowStringsOverMainsHumHoldStill) {
    for (double mains : {50.0, 60.0})
        for (double hz : {41.2, 46.25, 55.0, 58.27, 65.41}) {
            Tone t;
            t.hz = hz;
            t.partials = {1, 0.6, 0.4, 0.3, 0.2};
            t.inharmonicity = 1e-4;
            t.seconds = 1.5;
            t.silenceBefore = 0.3;
            auto samples = MakeTone(t);
            double power = 0;
            const auto first = static_cast<std::size_t>(t.silenceBefore * t.rate);
            for (std::size_t i = first; i < samples.size(); ++i)
                power += static_cast<double>(samples[i]) * samples[i];
            const double amplitude = std::sqrt(2 * power / static_cast<double>(samples.size() - first)) * 0.1;
            for (std::size_t i = 0; i < samples.size(); ++i)
                samples[i] += static_cast<float>(amplitude * std::sin(2 * 3.141592653589793 * mains * i / t.rate + 0.2));
            const auto readings = PitchDetector::Analyse(samples, t.rate);
            const Outcome o = Measure(readings, hz, 0.3, 0.8, 1.8);
            double swing = 0;
            for (const auto& r : readings)
                if (r.seconds >= 0.8 && r.hz > 0)
                    swing = std::max(swing, std::fabs(Cents(r.hz, hz) - o.medianCents));
            char what[80];
            std::snprintf(what, sizeof what, "%.2f Hz over %.0f Hz hum at -20 dB", hz, mains);
            EXPECT_EQ(o.offReadings, 0u) << what;
            EXPECT_GE(o.steadyReadings, 20u) << what;
            EXPECT_LE(std::fabs(o.medianCents), 0.1) << what;
            EXPECT_LE(swing, 3.0) << what;
        }
}

// Above the range nothing is read, rather than the note an octave (or a
// twelfth) down with a confident name.
TEST(ListenerPitch, AboveTheRangeNothingIsRead) {
    for (double rate : {22050.0, 48000.0})
        for (double hz : {1567.98, 1760.0, 2093.0, 2637.0}) {
            const auto readings = PitchDetector::Analyse(HarmonicTone(hz, rate), rate);
            for (const auto& r : readings)
                EXPECT_EQ(r.hz, 0.0) << hz << " Hz at " << rate << " Hz, at " << r.seconds << " s";
        }
}

TEST(ListenerPitch, SilenceAndNoiseGiveNoReading) {
    std::vector<float> silence(48000, 0.0f);
    std::vector<float> noise(48000);
    std::mt19937 random(7);
    std::normal_distribution<float> gauss(0.0f, 0.1f);
    for (auto& s : noise)
        s = gauss(random);
    for (const std::vector<float>* samples : {&silence, &noise}) {
        const auto readings = PitchDetector::Analyse(*samples, 48000);
        ASSERT_FALSE(readings.empty());
        for (const auto& r : readings)
            EXPECT_EQ(r.hz, 0.0) << (samples == &silence ? "silence" : "noise") << " at " << r.seconds;
    }
}

// A note after a pause is read as if nothing had been played before the
// pause: what a loud note left in the detector (its windows, aubio's
// buffer, the pitch held) is gone once the pause is longer than the longest
// window, and the readings of the note that follows are the same, bit for
// bit, as after silence alone. (A silent hop is not given to aubio, which
// would answer nothing for it; it has to hear the silence its buffer holds
// all the same when sound comes back.)
TEST(ListenerPitch, ANoteAfterAPauseReadsAsIfNothingCameBefore) {
    struct Case {
        double rate;
        double pauseSeconds;  // beyond the longest window and aubio's buffer
        double firstHz, nextHz;
    };
    const Case cases[] = {
        {48000, 0.40, 196.0, 110.0}, {48000, 0.47, 82.41, 82.41}, {48000, 0.60, 329.63, 41.2},
        {8000, 0.40, 146.83, 98.0},  {8000, 0.55, 55.0, 55.0},    {96000, 0.45, 440.0, 73.42},
    };
    for (const Case& c : cases) {
        Tone first;
        first.hz = c.firstHz;
        first.rate = c.rate;
        first.partials = {1, 0.6, 0.4, 0.3};
        first.seconds = 0.9;
        const std::vector<float> before = MakeTone(first);
        Tone next = first;
        next.hz = c.nextHz;
        next.decayPerSecond = 3;
        next.seconds = 1.2;
        next.silenceBefore = c.pauseSeconds;
        const std::vector<float> after = MakeTone(next);

        std::vector<float> played(before);
        played.insert(played.end(), after.begin(), after.end());
        std::vector<float> quiet(before.size(), 0.0f);
        quiet.insert(quiet.end(), after.begin(), after.end());
        // The readings from the end of the pause on.
        const double from = static_cast<double>(before.size()) / c.rate + c.pauseSeconds;
        const auto since = [&](const std::vector<float>& samples) {
            auto readings = PitchDetector::Analyse(samples, c.rate);
            readings.erase(std::remove_if(readings.begin(), readings.end(),
                                          [&](const PitchReading& r) { return r.seconds < from; }),
                           readings.end());
            return readings;
        };
        const auto heard = since(played);
        const auto alone = since(quiet);
        ASSERT_EQ(heard.size(), alone.size()) << c.rate << " Hz, " << c.firstHz << " then " << c.nextHz << " Hz";
        std::size_t read = 0;
        for (std::size_t i = 0; i < heard.size(); ++i) {
            read += alone[i].hz > 0;
            EXPECT_EQ(heard[i].seconds, alone[i].seconds) << c.rate << " Hz, reading " << i;
            EXPECT_EQ(heard[i].hz, alone[i].hz) << c.rate << " Hz, " << c.firstHz << " then " << c.nextHz
                                                << " Hz, at " << heard[i].seconds << " s";
            EXPECT_EQ(heard[i].clarity, alone[i].clarity) << c.rate << " Hz, at " << heard[i].seconds << " s";
        }
        EXPECT_GT(read, heard.size() / 2) << c.rate << " Hz: the note after the pause is read";
    }
}

TEST(ListenerPitch, ReadingsComeTenTimesASecondOrMoreAtCommonRates) {
    for (double rate : {44100.0, 48000.0, 96000.0, 22050.0}) {
        PitchDetector detector(rate);
        EXPECT_LE(detector.HopSize() / rate, 0.1) << rate;
        Tone t;
        t.hz = 146.832 * std::pow(2.0, 3.0 / 1200);
        t.rate = rate;
        t.partials = {1, 0.5, 0.3};
        const auto readings = PitchDetector::Analyse(MakeTone(t), rate);
        const Outcome o = Measure(readings, t.hz, 0, 0.4, 1.0);
        EXPECT_LE(std::fabs(o.medianCents), 0.1) << rate;
    }
}

TEST(ListenerPitch, RenderedGuitarNotesToHalfACent) {
    // The pluck comes just after a hop's end (0.3 s is 2048 * 7 + 64
    // samples at 48 kHz) unless moved.
    const struct {
        int program, key;
        double cents;
        double pluck = 0.3;
    } notes[] = {
        {25, 28, -17.3}, {25, 40, 6.2}, {24, 45, -3.9}, {27, 55, 12.5}, {25, 64, -0.4}, {29, 69, 21.0},
        // Its windows hold a clear pitch only from 0.17 s after the pluck:
        // confirmed by the next hop, the first reading came at 0.212 s.
        {27, 68, -0.68},
        // A quarter and three quarters into a hop: the first window with a
        // pitch reads the attack an octave low, and so does the window half
        // a hop before or after it; the next hop's has the note.
        {24, 69, -0.68, 0.3 + 512 / 48000.0},
        {24, 69, -0.68, 0.3 + 1536 / 48000.0},
        // Early on, the low string's third partial passes for a note of its
        // own (a twelfth up, with a high note's short window), there and
        // half a hop before.
        {27, 30, 5.71, 0.3 + 512 / 48000.0},
        // For the first two hops after the pluck the low string's short
        // windows hold mostly its third partial, and two of them agree on
        // it before the long window finds the string's own pitch; the
        // fundamental and second partial show at a third and two thirds of
        // that pitch.
        {27, 28, -0.68},
        {27, 28, -0.68, 0.3 + 1536 / 48000.0},
        {28, 28, 5.71, 0.3 + 512 / 48000.0},
    };
    for (const auto& n : notes) {
        const RenderedNote note = RenderNote(n.program, n.key, n.cents, 2.0, n.pluck);
        ASSERT_FALSE(note.samples.empty()) << note.error;
        ASSERT_GT(note.truthHz, 0) << note.error;
        const auto readings = PitchDetector::Analyse(note.samples, note.rate);
        const Outcome o = Measure(readings, note.truthHz, note.pluckSeconds, note.settledFrom + 0.2,
                                  note.settledTo);
        char what[120];
        std::snprintf(what, sizeof what, "program %d key %d bent %+.2f cents (%.3f Hz), plucked at %.3f s",
                      n.program, n.key, note.bendCents, note.truthHz, n.pluck);
        EXPECT_EQ(o.octaveErrors, 0u) << what;
        // Not even for a moment on the wrong note after the pluck.
        EXPECT_EQ(o.offReadings, 0u) << what;
        EXPECT_GE(o.steadyReadings, 10u) << what;
        EXPECT_LE(std::fabs(o.medianCents), 0.5) << what;
        EXPECT_LE(o.firstSeconds, note.truthHz > 80 ? 0.2 : 0.4) << what;
    }
}

// The first reading after the pluck: within 0.1 s above 80 Hz and 0.15 s
// below, and never on a wrong note on the way. Each of these was first read
// a hop or more later while the detector looked only at the hops' ends
// (the distortion guitar's attack, a steel or nylon string whose attack
// holds noise at the thirds of its pitch, low strings whose long window
// came a hop late).
TEST(ListenerPitch, FirstReadingComesSoonAfterThePluck) {
    const struct {
        int program, key;
        double cents;
        double pluck = 0.3;
    } notes[] = {
        {30, 50, 3.1},  {30, 59, -7.2}, {30, 61, 0.0},  {27, 61, 4.4},  {28, 66, -2.5},
        {29, 43, 1.7},  {25, 60, 18.7}, {29, 36, -5.0}, {30, 37, 2.2},  {30, 50, 3.1, 0.3 + 1024 / 48000.0},
        // Low strings whose short windows are longer than two and a half
        // hops: confirmed between hops once a hop's own reading agrees,
        // instead of at the next hop (0.159-0.169 s before).
        {24, 28, -25.43},
        {26, 31, 3.1},
        {28, 29, 18.67},
        {25, 32, -0.68, 0.3 + 512 / 48000.0},
        // The steel and distortion guitars' attack knocks below the note
        // (energy at a third and two thirds of its pitch that stands at no
        // partial there) held back notes of 73-131 Hz (0.105-0.153 s
        // before).
        {25, 38, 3.1, 0.3 + 768 / 48000.0},
        {25, 43, 3.1},
        {25, 44, 5.71, 0.3 + 1024 / 48000.0},
        {25, 42, -0.68, 0.3 + 256 / 48000.0},
        {30, 48, 3.1, 0.3 + 1536 / 48000.0},
        // The knock of the body at the attack stands an octave below this
        // note as a partial would: read as 182 Hz for one or two readings
        // between hops, 0.057-0.079 s after the pluck, before.
        {25, 66, -25.43, 0.3 + 256 / 48000.0},
        {25, 66, -25.43, 0.3 + 1792 / 48000.0},
    };
    for (const auto& n : notes) {
        const RenderedNote note = RenderNote(n.program, n.key, n.cents, 1.2, n.pluck);
        ASSERT_FALSE(note.samples.empty()) << note.error;
        ASSERT_GT(note.truthHz, 0) << note.error;
        const auto readings = PitchDetector::Analyse(note.samples, note.rate);
        const Outcome o = Measure(readings, note.truthHz, note.pluckSeconds, note.settledFrom, note.settledTo);
        char what[120];
        std::snprintf(what, sizeof what, "program %d key %d (%.3f Hz), plucked at %.3f s", n.program, n.key,
                      note.truthHz, n.pluck);
        EXPECT_EQ(o.offReadings, 0u) << what;
        EXPECT_LE(o.firstSeconds, note.truthHz > 80 ? 0.1 : 0.15) << what;
    }
}

}  // namespace
