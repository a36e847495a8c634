// SPDX-License-Identifier: GPL-3.0-or-later
// Listening: how exactly and how quickly the pitch detector reads a note,
// next to aubio's own detectors (`aubiopitch -p yinfft` and `-p yin`, same
// buffer and hop) on the same WAV files, and the processor the listening
// takes.
//
//   listen_bench accuracy [--programs FIRST LAST] [--keep DIR]
//       pure and harmonic synthetic tones at known frequencies; every key
//       the tuning catalogue can ask for (E1..A4), rendered through the
//       program's synthesizer on each guitar program and detuned by a known
//       amount with the pitch wheel; the same with white noise at 20 dB
//       SNR. The error of each note is the median over its steady part; the
//       truth of a rendered note is the pitch test's offline estimate of its
//       settled part. Also the time from the pluck to the first reading.
//   listen_bench response [--programs FIRST LAST] [--shift SECONDS]
//       the first reading after the pluck of the same rendered notes, and
//       the readings before they settle that are off the note, without
//       aubio's tools (half a minute for all seven programs). The pluck
//       comes 0.3 s into the recording, just after a hop's end; --shift moves
//       it (the readings' grid stays, so its delay after the pluck varies).
//   listen_bench readings PROGRAM KEY [--shift SECONDS] [--bend CENTS]
//       every reading of one rendered note (detuned as the whole accuracy
//       run detunes it, or by CENTS) from just before the pluck to 0.6 s
//       after it; the pluck moved as `response` moves it.
//   listen_bench neck [--ours]
//       harmonic tones from B0 to F6 (30.9-1397 Hz) at 48 kHz, and every
//       third key at 8, 11.025, 16, 22.05, 44.1, 96 and 192 kHz; E1..E6 in
//       white and pink noise at 20 and 10 dB SNR; E1..C2 over 50 and 60 Hz
//       mains hum at -20 dB; beside aubio's yinfft, yin, mcomb and schmitt
//       and npm's pitchy (--ours: without them).
//   listen_bench samples [--verbose] [SOUNDFONT...]
//       the recorded samples of programs 24..30 in the soundfonts (by
//       default Debian's FluidR3 GM, TimGM6mb and MuseScore General),
//       extracted at run time and read at their own sample rates, clean and
//       with white noise at 20 dB, beside the same aubio detectors, whose
//       consensus is the truth, and pitchy.
//   listen_bench cpu [SECONDS] [--source NAME]
//       processor use of `strumlight --listen --stdout` and of the meter
//       window while a note plays into the capture source, and of the
//       meter's process once the meter is closed. Needs a PulseAudio server
//       with a null sink "nullsink" (scripts/bench starts one) and a display.
//   listen_bench cpu [SECONDS] [--rounds N] --program PATH [--program PATH...]
//       the command line of each program given (this build's and an older
//       one's, say), turn about, N rounds (5 by default): each run's share
//       of a core and wake-ups a second, the medians and the ratio to the
//       first program pair by pair. No display needed.
//   listen_bench smooth [SECONDS] [--source NAME]
//       how smoothly the meter moves while one string is plucked again and
//       again (the needle) and while the six are strummed (the lanes), in
//       turns: its frames a second, the longest wait between two, how late
//       the window thread answers a 4 ms timer, and that thread's share of
//       a processor. Needs what `cpu` needs.
//
// Prints "| ... |" rows for scripts/bench and the details before them.
#include "bench/bench_util.h"
#include "bench/soundfont_samples.h"
#include "listener/pitch_detector.h"
#include "listener/wav_file.h"
#include "meter/meter_window.h"
#include "synth/note_pitch.h"
#include "synth/pitch_measure.h"
#include "synth/synth_port.h"
#include "tests/listener/rendered_notes.h"
#include "tests/listener/strum_support.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <fcntl.h>
#include <signal.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr double kRate = 48000;
constexpr double kPi = 3.14159265358979323846;

double Cents(double hz, double truth) { return 1200.0 * std::log2(hz / truth); }

double Median(std::vector<double> v) {
    if (v.empty())
        return NAN;
    std::sort(v.begin(), v.end());
    const std::size_t m = v.size() / 2;
    return v.size() % 2 ? v[m] : 0.5 * (v[m - 1] + v[m]);
}

struct Timed {
    double seconds, hz;
};

struct Score {
    double medianCents = NAN;  // over the steady part
    int octaveErrors = 0;      // readings in the steady part more than 6 semitones off
    double firstSeconds = NAN; // first reading within 50 cents after the pluck
    bool ok() const { return !std::isnan(medianCents); }
};

Score ScoreReadings(const std::vector<Timed>& readings, double truth, double pluck, double from, double to) {
    Score s;
    std::vector<double> steady;
    for (const auto& r : readings) {
        if (!(r.hz > 0))
            continue;
        const double c = Cents(r.hz, truth);
        if (std::isnan(s.firstSeconds) && r.seconds >= pluck && std::fabs(c) < 50)
            s.firstSeconds = r.seconds - pluck;
        if (r.seconds >= from && r.seconds <= to) {
            if (std::fabs(c) > 600)
                ++s.octaveErrors;
            steady.push_back(c);
        }
    }
    // A detector that reads nothing in the steady part scores as missing.
    if (steady.size() >= 3)
        s.medianCents = Median(steady);
    return s;
}

std::vector<Timed> Ours(const std::vector<float>& samples) {
    std::vector<Timed> out;
    for (const auto& r : listener::PitchDetector::Analyse(samples, kRate))
        out.push_back({r.seconds, r.hz});
    return out;
}

// aubiopitch on the file, with the detector's buffer and hop. Its time
// stamps are the start of each hop; ours the end of the audio read, so its
// are moved by the hop to compare the same audio.
std::vector<Timed> Aubio(const std::string& method, const std::string& wav, bool* ok) {
    const std::string text = bench::Run(
        {"/usr/bin/aubiopitch", "-i", wav, "-p", method, "-B", "4096", "-H", "2048", "-s", "-60"}, ok);
    std::vector<Timed> out;
    std::istringstream in(text);
    double t, hz;
    while (in >> t >> hz)
        out.push_back({t + 2048 / kRate, hz});
    return out;
}

struct Detectors {
    Score ours, yinfft, yin;
};

Detectors ScoreAll(const std::vector<float>& samples, double truth, double pluck, double from, double to,
                   const std::string& wav) {
    Detectors d;
    d.ours = ScoreReadings(Ours(samples), truth, pluck, from, to);
    if (listener::WriteWavFloat(wav, samples, static_cast<int>(kRate))) {
        bool ok = false;
        d.yinfft = ScoreReadings(Aubio("yinfft", wav, &ok), truth, pluck, from, to);
        d.yin = ScoreReadings(Aubio("yin", wav, &ok), truth, pluck, from, to);
    }
    return d;
}

// The worst |median| of a set, the median |median|, octave errors, misses.
struct Summary {
    std::vector<double> errors;
    int octaves = 0, missing = 0;
    void Add(const Score& s) {
        if (s.ok())
            errors.push_back(std::fabs(s.medianCents));
        else
            ++missing;
        octaves += s.octaveErrors;
    }
    double Worst() const { return errors.empty() ? NAN : *std::max_element(errors.begin(), errors.end()); }
    std::string Text() const {
        char t[160];
        std::snprintf(t, sizeof t, "worst %.3f, median %.3f cents, %d octave errors%s", Worst(), Median(errors),
                      octaves, missing ? (", " + std::to_string(missing) + " notes unread").c_str() : "");
        return t;
    }
};

struct Kind {
    Summary ours, yinfft, yin;
    void Add(const Detectors& d) {
        ours.Add(d.ours);
        yinfft.Add(d.yinfft);
        yin.Add(d.yin);
    }
};

std::vector<float> Tone(double hz, const std::vector<double>& partials, double seconds, double lead) {
    std::vector<float> out(static_cast<std::size_t>((seconds + lead) * kRate), 0.0f);
    double norm = 0;
    for (double a : partials)
        norm += a;
    for (std::size_t i = static_cast<std::size_t>(lead * kRate); i < out.size(); ++i) {
        const double t = static_cast<double>(i) / kRate - lead;
        double v = 0;
        for (std::size_t k = 1; k <= partials.size(); ++k)
            v += partials[k - 1] * std::sin(2 * kPi * k * hz * t + 0.4 * k);
        out[i] = static_cast<float>(0.3 * v / norm);
    }
    return out;
}

void AddNoise(std::vector<float>& samples, double from, double to, double snrDb, unsigned seed) {
    double power = 0;
    const auto a = static_cast<std::size_t>(from * kRate), b = static_cast<std::size_t>(to * kRate);
    for (std::size_t i = a; i < b; ++i)
        power += static_cast<double>(samples[i]) * samples[i];
    const double rms = std::sqrt(power / static_cast<double>(b - a)) * std::pow(10.0, -snrDb / 20);
    std::mt19937 random(seed);
    std::normal_distribution<double> gauss(0.0, rms);
    for (auto& s : samples)
        s += static_cast<float>(gauss(random));
}

// Guitar notes are rendered as the detector's tests render them
// (tests/listener/rendered_notes.h): the pluck `kLead` into the recording.
constexpr double kLead = 0.3, kNoteSeconds = 2.0;
using listener_test::RenderedNote;

RenderedNote Render(int program, int key, double asked, double lead = kLead) {
    return listener_test::RenderNote(program, key, asked, kNoteSeconds, lead, kRate);
}

// The detune the accuracy run gives the n-th rendered note (counted over
// programs, then keys).
double Detune(int n) {
    const double offsets[] = {-31.7, -4.2, 0.0, 2.9, 17.3};
    return offsets[n % 5] * 0.9 + 3.1;
}

int Accuracy(int firstProgram, int lastProgram, const std::string& keep) {
    const std::string dir = keep.empty() ? std::filesystem::temp_directory_path().string() + "/listen_bench." +
                                               std::to_string(getpid())
                                         : keep;
    std::filesystem::create_directories(dir);
    Kind pure, harmonic, rendered, noisy;
    double worstHighResponse = 0, worstLowResponse = 0;
    int unanswered = 0;

    // Synthetic: E1..A5 in semitone steps, each detuned by a known amount.
    const double offsets[] = {-31.7, -4.2, 0.0, 2.9, 17.3};
    int n = 0;
    for (int key = 28; key <= 81; ++key) {
        const double hz = 440.0 * std::pow(2.0, (key - 69) / 12.0 + offsets[n++ % 5] / 1200);
        const auto p = Tone(hz, {1}, 1.5, 0.3);
        pure.Add(ScoreAll(p, hz, 0.3, 0.8, 1.8, dir + "/pure.wav"));
        const auto h = Tone(hz, {1, 0.8, 0.6, 0.5, 0.4, 0.3, 0.25, 0.2, 0.15, 0.1}, 1.5, 0.3);
        harmonic.Add(ScoreAll(h, hz, 0.3, 0.8, 1.8, dir + "/harmonic.wav"));
    }
    std::printf("synthetic tones, keys 28..81, %zu each\n", pure.ours.errors.size() + pure.ours.missing);

    // Rendered: every key the catalogue can ask for on each program.
    std::printf("%-8s %-4s %-8s %-10s %-9s %-9s %-9s %-9s %-9s %-9s %-7s\n", "program", "key", "bend", "truth Hz",
                "ours", "yinfft", "yin", "ours+n", "yinfft+n", "yin+n", "first s");
    n = 0;
    for (int program = firstProgram; program <= lastProgram; ++program)
        for (int key = synth::pitch::kLowestKey; key <= synth::pitch::kHighestKey; ++key) {
            const double asked = Detune(n++);
            RenderedNote note = Render(program, key, asked);
            if (note.samples.empty()) {
                std::fprintf(stderr, "listen_bench: cannot render: %s\n", note.error.c_str());
                return 1;
            }
            auto& samples = note.samples;
            const double bendCents = note.bendCents, from = note.settledFrom, to = note.settledTo;
            if (!(note.truthHz > 0)) {
                std::printf("%-8d %-4d %s\n", program, key, note.error.c_str());
                continue;
            }
            const double truthHz = note.truthHz;
            // The steady part: the settled loop, read with whole windows.
            const Detectors clean = ScoreAll(samples, truthHz, kLead, from + 0.25, to, dir + "/note.wav");
            AddNoise(samples, from, to, 20.0, static_cast<unsigned>(program * 100 + key));
            const Detectors withNoise = ScoreAll(samples, truthHz, kLead, from + 0.25, to, dir + "/noisy.wav");
            rendered.Add(clean);
            noisy.Add(withNoise);
            if (std::isnan(clean.ours.firstSeconds))
                ++unanswered;
            else if (truthHz > 80)
                worstHighResponse = std::max(worstHighResponse, clean.ours.firstSeconds);
            else
                worstLowResponse = std::max(worstLowResponse, clean.ours.firstSeconds);
            std::printf("%-8d %-4d %+8.3f %-10.4f %+9.3f %+9.3f %+9.3f %+9.3f %+9.3f %+9.3f %7.3f\n", program, key,
                        bendCents, truthHz, clean.ours.medianCents, clean.yinfft.medianCents,
                        clean.yin.medianCents, withNoise.ours.medianCents, withNoise.yinfft.medianCents,
                        withNoise.yin.medianCents, clean.ours.firstSeconds);
            std::fflush(stdout);
        }
    if (keep.empty())
        std::filesystem::remove_all(dir);

    auto row = [](const char* what, const Kind& k, const char* target) {
        std::printf("| %s | %s | aubio yinfft: %s; aubio yin: %s | %s |\n", what, k.ours.Text().c_str(),
                    k.yinfft.Text().c_str(), k.yin.Text().c_str(), target);
    };
    const std::size_t notes = rendered.ours.errors.size() + rendered.ours.missing;
    char what[160];
    row("listening: pure tones E1..A5, median error of each", pure, "<= 0.1 cent");
    row("listening: harmonic tones E1..A5, median error of each", harmonic, "<= 0.1 cent");
    std::snprintf(what, sizeof what, "listening: %zu rendered guitar notes (programs %d..%d, keys %d..%d), detuned",
                  notes, firstProgram, lastProgram, synth::pitch::kLowestKey, synth::pitch::kHighestKey);
    row(what, rendered, "<= 0.5 cent, no octave error");
    std::snprintf(what, sizeof what, "listening: the same notes + white noise at 20 dB SNR");
    row(what, noisy, "<= 1 cent");
    std::printf("| listening: first reading after the pluck, notes above 80 Hz (worst) | %.3f s | notes never read: %d "
                "| <= 0.2 s |\n",
                worstHighResponse, unanswered);
    std::printf("| listening: first reading after the pluck, notes below 80 Hz (worst) | %.3f s | | <= 0.4 s |\n",
                worstLowResponse);
    return 0;
}

// Every hop's reading of one rendered note, detuned as the accuracy run
// detunes it: how the first reading after the pluck comes about.
int Readings(int program, int key, double shift, double bend) {
    const int n = (program - synth::pitch::kFirstGuitarProgram) * (synth::pitch::kHighestKey - synth::pitch::kLowestKey + 1) +
                  (key - synth::pitch::kLowestKey);
    const RenderedNote note = Render(program, key, std::isnan(bend) ? Detune(n) : bend, kLead + shift);
    if (note.samples.empty() || !(note.truthHz > 0)) {
        std::fprintf(stderr, "listen_bench: cannot render or measure: %s\n", note.error.c_str());
        return 1;
    }
    std::printf("program %d key %d bent %+.3f cents, truth %.4f Hz\n", program, key, note.bendCents,
                note.truthHz);
    std::printf("%-9s %-10s %-9s %-8s %-8s\n", "after s", "Hz", "cents", "clarity", "level dB");
    for (const auto& r : listener::PitchDetector::Analyse(note.samples, kRate)) {
        if (r.seconds < note.pluckSeconds - 0.05 || r.seconds > note.pluckSeconds + 0.6)
            continue;
        std::printf("%+9.3f %-10.4f %+9.3f %-8.3f %8.1f\n", r.seconds - note.pluckSeconds, r.hz,
                    r.hz > 0 ? Cents(r.hz, note.truthHz) : NAN, r.clarity, 20 * std::log10(r.level + 1e-12));
    }
    return 0;
}

// The first reading after the pluck of every rendered note (the accuracy
// run's notes, detuned alike), without aubio's tools: quick enough to run
// after any change to the detector. Also the readings that come before the
// note has settled and are off it by more than 50 cents (a confirmation
// that lets an attack's odd frame through would show there).
int Response(int firstProgram, int lastProgram, double shift) {
    const int keys = synth::pitch::kHighestKey - synth::pitch::kLowestKey + 1;
    std::vector<double> high, low;
    int unanswered = 0, offNotes = 0, offReadings = 0;
    double worstFirstCents = 0;
    for (int program = firstProgram; program <= lastProgram; ++program)
        for (int key = synth::pitch::kLowestKey; key <= synth::pitch::kHighestKey; ++key) {
            const RenderedNote note = Render(
                program, key, Detune((program - synth::pitch::kFirstGuitarProgram) * keys + key - synth::pitch::kLowestKey),
                kLead + shift);
            if (note.samples.empty() || !(note.truthHz > 0))
                continue;
            double first = NAN, firstCents = NAN;
            int off = 0;
            for (const auto& r : listener::PitchDetector::Analyse(note.samples, kRate)) {
                if (!(r.hz > 0) || r.seconds < note.pluckSeconds || r.seconds > note.settledTo)
                    continue;
                const double c = Cents(r.hz, note.truthHz);
                if (std::isnan(firstCents))
                    firstCents = c;
                if (std::isnan(first) && std::fabs(c) < 50)
                    first = r.seconds - note.pluckSeconds;
                if (std::fabs(c) >= 50)
                    ++off;
            }
            if (std::isnan(first))
                ++unanswered;
            else
                (note.truthHz > 80 ? high : low).push_back(first);
            if (!std::isnan(firstCents))
                worstFirstCents = std::max(worstFirstCents, std::fabs(firstCents));
            offReadings += off;
            offNotes += off > 0;
            if (first > (note.truthHz > 80 ? 0.1 : 0.15) + 1e-9 || off > 0 || std::isnan(first))
                std::printf("program %d key %d (%.1f Hz): first reading %.3f s, %+.2f cents; %d readings off by "
                            "50 cents or more\n",
                            program, key, note.truthHz, first, firstCents, off);
            std::fflush(stdout);
        }
    auto text = [](std::vector<double> v) {
        if (v.empty())
            return std::string("none");
        std::sort(v.begin(), v.end());
        char t[120];
        std::snprintf(t, sizeof t, "worst %.3f s, median %.3f s, %zu notes", v.back(), Median(v), v.size());
        return std::string(t);
    };
    std::printf("first reading (within 50 cents), notes above 80 Hz: %s\n", text(high).c_str());
    std::printf("first reading (within 50 cents), notes below 80 Hz: %s\n", text(low).c_str());
    std::printf("first reading of any pitch: worst error %.2f cents; notes never read: %d\n", worstFirstCents,
                unanswered);
    std::printf("readings off by 50 cents or more after the pluck: %d in %d notes\n", offReadings, offNotes);
    return 0;
}

// --- The whole neck, every rate, noise, hum, recorded samples -----------------
//
// Each recording is read by our detector and by aubio's yinfft, yin, mcomb
// and schmitt (aubiopitch at the same sample rate, with our hop and twice it
// as the buffer). For each detector: the share of the steady part's hops
// with a reading within 50 cents, the readings after the pluck more than 50
// cents off, the median error over the steady part, the first reading within
// 50 cents after the pluck, and the widest swing of the steady readings
// from their median.

// aubio's four, whose consensus is the truth where none is known, then
// npm's pitchy (the McLeod pitch method) beside them when node and the
// module are installed (scripts/bench installs it from bench/peers).
const char* const kPeers[] = {"yinfft", "yin", "mcomb", "schmitt", "pitchy"};
const char* const kPeerNames[] = {"aubio yinfft", "aubio yin", "aubio mcomb", "aubio schmitt", "pitchy"};
constexpr int kPeerCount = 5;
constexpr int kConsensusPeers = 4;
constexpr int kPitchy = 4;

// node and bench/peers/hops.mjs (copied beside this program) to run pitchy
// with, found once by FindPitchy; empty when node, the script or the module
// is missing.
struct PitchyRunner {
    std::string node, script;
};
PitchyRunner& Pitchy() {
    static PitchyRunner runner;
    return runner;
}
std::string PeersDir() {
    if (const char* dir = std::getenv("STRUMLIGHT_PEERS_DIR"))
        return dir;
    const char* home = std::getenv("HOME");
    return std::string(home != nullptr ? home : "/tmp") + "/.cache/strumlight/peers";
}
void FindPitchy(const std::string& programFolder) {
    const std::string script = programFolder + "/peers/hops.mjs";
    std::istringstream path(std::getenv("PATH") != nullptr ? std::getenv("PATH") : "/usr/bin");
    std::string node;
    for (std::string dir; node.empty() && std::getline(path, dir, ':');)
        if (!dir.empty() && access((dir + "/node").c_str(), X_OK) == 0)
            node = dir + "/node";
    if (!node.empty() && std::filesystem::exists(script) &&
        std::filesystem::exists(PeersDir() + "/node_modules/pitchy/index.js"))
        Pitchy() = {node, script};
    else
        std::printf("pitchy: not run (needs node, and pitchy installed in %s: scripts/bench installs it)\n",
                    PeersDir().c_str());
}

struct Heard {
    double share = NAN;   // of the steady hops, read within 50 cents
    int wrong = 0;        // readings after the pluck > 50 cents off
    double median = NAN;  // cents, over the steady part
    double first = NAN;   // seconds from the pluck
    double swing = NAN;   // largest |reading - median| in the steady part, cents
};

Heard Judge(const std::vector<Timed>& readings, double truth, double pluck, double from, double to) {
    Heard h;
    std::vector<double> steady;
    int hops = 0;
    for (const auto& r : readings) {
        const bool inSteady = r.seconds >= from && r.seconds <= to;
        hops += inSteady;
        if (!(r.hz > 0) || r.seconds < pluck)
            continue;
        const double c = Cents(r.hz, truth);
        if (std::fabs(c) > 50) {
            ++h.wrong;
            continue;
        }
        if (std::isnan(h.first))
            h.first = r.seconds - pluck;
        if (inSteady)
            steady.push_back(c);
    }
    if (hops > 0)
        h.share = static_cast<double>(steady.size()) / hops;
    if (!steady.empty()) {
        h.median = Median(steady);
        h.swing = 0;
        for (double c : steady)
            h.swing = std::max(h.swing, std::fabs(c - h.median));
    }
    return h;
}

std::vector<Timed> OursAt(const std::vector<float>& samples, double rate) {
    std::vector<Timed> out;
    for (const auto& r : listener::PitchDetector::Analyse(samples, rate))
        out.push_back({r.seconds, r.hz});
    return out;
}

// pitchy on the file, with the same hop, and twice it as the window, as aubio's.
std::vector<Timed> PitchyAt(const std::string& wav, double rate) {
    const std::size_t hop = listener::PitchDetector(rate).HopSize();
    bool ok = false;
    std::istringstream in(bench::Run(
        {Pitchy().node, Pitchy().script, PeersDir(), wav, std::to_string(hop), std::to_string(2 * hop)}, &ok));
    std::vector<Timed> out;
    std::string name;
    double t, hz;
    while (in >> name >> t >> hz)
        out.push_back({t, hz});
    return out;
}

std::vector<Timed> PeerAt(const char* method, const std::string& wav, double rate) {
    const std::size_t hop = listener::PitchDetector(rate).HopSize();
    bool ok = false;
    const std::string text = bench::Run({"/usr/bin/aubiopitch", "-i", wav, "-r", "0", "-p", method, "-B",
                                         std::to_string(2 * hop), "-H", std::to_string(hop), "-s", "-60"},
                                        &ok);
    std::vector<Timed> out;
    std::istringstream in(text);
    double t, hz;
    while (in >> t >> hz)
        out.push_back({t + static_cast<double>(hop) / rate, hz});
    return out;
}

// One recording through every detector; [0] is ours. With `truth` 0, the
// truth is the consensus of the peers' steady medians, and `truth` is set to
// it; none (an empty answer) when no two agree.
struct Material {
    std::vector<float> samples;
    double rate = kRate, truth = 0, pluck = 0.3, from = 0.8, to = 1.8;
    double rootHz = 0;  // with the consensus: its octave is taken nearest this
};

std::vector<Heard> HearAll(Material& m, const std::string& dir, bool peers = true) {
    std::vector<Timed> readings[kPeerCount + 1];
    readings[0] = OursAt(m.samples, m.rate);
    const std::string wav = dir + "/material.wav";
    if (peers && listener::WriteWavFloat(wav, m.samples, static_cast<int>(m.rate))) {
        for (int i = 0; i < kPeerCount; ++i) {
            if (i != kPitchy)
                readings[i + 1] = PeerAt(kPeers[i], wav, m.rate);
            else if (!Pitchy().script.empty())
                readings[i + 1] = PitchyAt(wav, m.rate);
        }
    }
    if (!(m.truth > 0)) {
        std::vector<double> medians;
        for (int i = 1; i <= kConsensusPeers; ++i) {
            std::vector<double> hz;
            for (const auto& r : readings[i])
                if (r.hz > 0 && r.seconds >= m.from && r.seconds <= m.to)
                    hz.push_back(r.hz);
            if (hz.size() >= 3)
                medians.push_back(Median(hz));
        }
        // Each in the octave of the sample's key, when it has one; then
        // the largest group within 50 cents of each other, two at least.
        for (double& hz : medians) {
            while (m.rootHz > 0 && Cents(hz, m.rootHz) > 600)
                hz /= 2;
            while (m.rootHz > 0 && Cents(hz, m.rootHz) < -600)
                hz *= 2;
        }
        std::sort(medians.begin(), medians.end());
        std::size_t best = 0;
        for (std::size_t i = 0; i < medians.size(); ++i)
            for (std::size_t j = i + 1; j < medians.size() && Cents(medians[j], medians[i]) < 50; ++j)
                if (j - i + 1 > best) {
                    best = j - i + 1;
                    m.truth = Median(std::vector<double>(medians.begin() + static_cast<std::ptrdiff_t>(i),
                                                         medians.begin() + static_cast<std::ptrdiff_t>(j + 1)));
                }
        if (!(m.truth > 0))
            return {};
    }
    std::vector<Heard> heard;
    for (int i = 0; i <= (peers ? kPeerCount : 0); ++i)
        if (i != kPitchy + 1 || !Pitchy().script.empty())
            heard.push_back(Judge(readings[i], m.truth, m.pluck, m.from, m.to));
    return heard;
}

// The figures of one kind of material over its recordings, per detector.
struct Tally {
    std::vector<double> shares, medians, firsts, swings;
    int wrong = 0, wrongRecordings = 0, unread = 0, count = 0;
    void Add(const Heard& h) {
        ++count;
        wrong += h.wrong;
        wrongRecordings += h.wrong > 0;
        if (!std::isnan(h.share))
            shares.push_back(h.share);
        if (std::isnan(h.median))
            ++unread;
        else
            medians.push_back(std::fabs(h.median));
        if (!std::isnan(h.first))
            firsts.push_back(h.first);
        if (!std::isnan(h.swing))
            swings.push_back(h.swing);
    }
    std::string Text() const {
        auto worstOf = [](const std::vector<double>& v, bool least) -> double {
            if (v.empty())
                return NAN;
            return least ? *std::min_element(v.begin(), v.end()) : *std::max_element(v.begin(), v.end());
        };
        char t[300];
        std::snprintf(t, sizeof t,
                      "read %.0f %% of steady hops (least %.0f %%); %d wrong readings in %d of %d; median error (absolute) %.2f "
                      "(worst %.2f) c; swing worst %.1f c; first median %.3f, worst %.3f s%s",
                      100 * Median(shares), 100 * worstOf(shares, true), wrong, wrongRecordings, count,
                      Median(medians), worstOf(medians, false), worstOf(swings, false), Median(firsts),
                      worstOf(firsts, false), unread ? (", " + std::to_string(unread) + " unread").c_str() : "");
        return t;
    }
};

struct Kinds {
    std::vector<std::string> names;
    std::vector<std::vector<Tally>> tallies;  // [kind][detector]
    std::vector<Tally>& Of(const std::string& name) {
        for (std::size_t i = 0; i < names.size(); ++i)
            if (names[i] == name)
                return tallies[i];
        names.push_back(name);
        tallies.emplace_back(kPeerCount + 1);
        return tallies.back();
    }
    void Print() const {
        for (std::size_t i = 0; i < names.size(); ++i) {
            std::printf("| %s | ours: %s |", names[i].c_str(), tallies[i][0].Text().c_str());
            for (int p = 0; p < kPeerCount; ++p)
                if (tallies[i][p + 1].count > 0)
                    std::printf(" %s: %s;", kPeerNames[p], tallies[i][p + 1].Text().c_str());
            std::printf(" |\n");
        }
    }
};

void Record(Kinds& kinds, const std::string& kind, const std::vector<Heard>& heard) {
    auto& t = kinds.Of(kind);
    for (std::size_t i = 0; i < heard.size(); ++i)
        t[i].Add(heard[i]);
}

// A harmonic tone (partials below 0.45 of the rate), `lead` seconds of
// silence first.
std::vector<float> HarmonicAt(double hz, double rate, double seconds, double lead) {
    std::vector<double> partials = {1, 0.6, 0.4, 0.3, 0.2};
    while (partials.size() > 1 && partials.size() * hz > 0.45 * rate)
        partials.pop_back();
    std::vector<float> out(static_cast<std::size_t>((seconds + lead) * rate), 0.0f);
    double norm = 0;
    for (double a : partials)
        norm += a;
    for (std::size_t i = static_cast<std::size_t>(lead * rate); i < out.size(); ++i) {
        const double t = static_cast<double>(i) / rate - lead;
        double v = 0;
        for (std::size_t k = 1; k <= partials.size(); ++k)
            v += partials[k - 1] * std::sin(2 * kPi * k * hz * t + 0.4 * k);
        out[i] = static_cast<float>(0.3 * v / norm);
    }
    return out;
}

// White or pink noise at `snrDb` under the signal's power from `from` on.
void AddNoiseAt(std::vector<float>& samples, double rate, double from, double snrDb, bool pink, unsigned seed) {
    double power = 0;
    const auto a = static_cast<std::size_t>(from * rate);
    for (std::size_t i = a; i < samples.size(); ++i)
        power += static_cast<double>(samples[i]) * samples[i];
    power /= static_cast<double>(samples.size() - a);
    std::mt19937 random(seed);
    std::normal_distribution<double> gauss(0.0, 1.0);
    std::vector<double> noise(samples.size());
    double b0 = 0, b1 = 0, b2 = 0, b3 = 0, b4 = 0, b5 = 0, b6 = 0;
    for (auto& n : noise) {
        const double w = gauss(random);
        if (!pink) {
            n = w;
            continue;
        }
        // Paul Kellet's filter: -3 dB an octave within a fraction of a dB.
        b0 = 0.99886 * b0 + w * 0.0555179;
        b1 = 0.99332 * b1 + w * 0.0750759;
        b2 = 0.96900 * b2 + w * 0.1538520;
        b3 = 0.86650 * b3 + w * 0.3104856;
        b4 = 0.55000 * b4 + w * 0.5329522;
        b5 = -0.7616 * b5 - w * 0.0168980;
        n = b0 + b1 + b2 + b3 + b4 + b5 + b6 + w * 0.5362;
        b6 = w * 0.115926;
    }
    double noisePower = 0;
    for (double n : noise)
        noisePower += n * n;
    noisePower /= static_cast<double>(noise.size());
    const double scale = std::sqrt(power / noisePower * std::pow(10.0, -snrDb / 10));
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] += static_cast<float>(scale * noise[i]);
}

std::string WorkDir() {
    const std::string dir =
        std::filesystem::temp_directory_path().string() + "/listen_bench." + std::to_string(getpid());
    std::filesystem::create_directories(dir);
    return dir;
}

double KeyHz(int key, double cents = 0) { return 440.0 * std::pow(2.0, (key - 69) / 12.0 + cents / 1200); }

// The sweep from B0 to F6 at 48 kHz, and every third key at the other
// rates; white and pink noise at 20 and 10 dB; 50 and 60 Hz hum at -20 dB
// under E1..C2.
int Neck(bool peers) {
    const std::string dir = WorkDir();
    Kinds kinds;
    const double offsets[] = {-31.7, -4.2, 0.0, 2.9, 17.3};
    int n = 0;
    for (double rate : {48000.0, 8000.0, 11025.0, 16000.0, 22050.0, 44100.0, 96000.0, 192000.0}) {
        for (int key = 23; key <= 89; key += rate == 48000.0 ? 1 : 3) {
            Material m;
            m.rate = rate;
            m.truth = KeyHz(key, offsets[n++ % 5]);
            m.samples = HarmonicAt(m.truth, rate, 1.5, 0.3);
            const auto heard = HearAll(m, dir, peers);
            char kind[120];
            std::snprintf(kind, sizeof kind, "harmonic tones B0..F6 (30.9-1397 Hz)%s at %.0f Hz",
                          rate == 48000.0 ? "" : ", every third key,", rate);
            Record(kinds, kind, heard);
            if (heard[0].wrong > 0 || heard[0].share < 0.9 || std::fabs(heard[0].median) > 0.1)
                std::printf("%.2f Hz at %.0f Hz: ours read %.0f %%, %d wrong, median %+.3f c\n", m.truth, rate,
                            100 * heard[0].share, heard[0].wrong, heard[0].median);
        }
        std::fflush(stdout);
    }
    for (int pink = 0; pink <= 1; ++pink)
        for (double snr : {20.0, 10.0})
            for (int key = 28; key <= 88; key += 2) {
                Material m;
                m.truth = KeyHz(key, offsets[n++ % 5]);
                m.samples = HarmonicAt(m.truth, kRate, 1.5, 0.3);
                AddNoiseAt(m.samples, kRate, 0.3, snr, pink, static_cast<unsigned>(key * 7 + snr));
                char kind[120];
                std::snprintf(kind, sizeof kind, "harmonic tones E1..E6 + %s noise at %.0f dB", pink ? "pink" : "white",
                              snr);
                Record(kinds, kind, HearAll(m, dir, peers));
            }
    for (double mains : {50.0, 60.0})
        for (int key = 28; key <= 36; ++key) {
            Material m;
            m.truth = KeyHz(key, offsets[n++ % 5]);
            m.samples = HarmonicAt(m.truth, kRate, 1.5, 0.3);
            double power = 0;
            for (float s : m.samples)
                power += static_cast<double>(s) * s;
            const double amplitude =
                std::sqrt(2 * power / (1.5 * kRate)) * std::pow(10.0, -20.0 / 20);  // -20 dB under the tone
            for (std::size_t i = 0; i < m.samples.size(); ++i)
                m.samples[i] += static_cast<float>(amplitude * std::sin(2 * kPi * mains * i / kRate + 0.2));
            char kind[120];
            std::snprintf(kind, sizeof kind, "E1..C2 over %.0f Hz hum at -20 dB", mains);
            Record(kinds, kind, HearAll(m, dir, peers));
        }
    std::filesystem::remove_all(dir);
    kinds.Print();
    return 0;
}

// Every recorded sample of programs 24..30 in each soundfont, at its own
// rate, held (its loop repeated) for 2 s after 0.3 s of silence; clean and
// with white noise at 20 dB. The truth is the peers' consensus (two or more
// within 50 cents, each taken in the octave of the sample's key).
int Samples(const std::vector<std::string>& soundfonts, bool verbose) {
    const std::string dir = WorkDir();
    Kinds kinds;
    for (const auto& path : soundfonts) {
        std::string why;
        const auto samples = bench::ReadSoundfontSamples(path, 24, 30, &why);
        if (samples.empty()) {
            std::printf("%s\n", why.c_str());
            continue;
        }
        const std::string name = std::filesystem::path(path).filename().string();
        for (const auto& s : samples) {
            if (s.samples.size() < static_cast<std::size_t>(0.3 * s.rate) && s.loopEnd <= s.loopStart)
                continue;  // a click, not a note
            for (int noisy = 0; noisy <= 1; ++noisy) {
                Material m;
                m.rate = s.rate;
                m.samples.assign(static_cast<std::size_t>(0.3 * s.rate), 0.0f);
                // The first 2 s: some long samples turn into feedback on a
                // partial further on.
                const auto held = bench::Held(s, 2.0);
                m.samples.insert(m.samples.end(), held.begin(),
                                 held.begin() + static_cast<std::ptrdiff_t>(
                                                    std::min(held.size(), static_cast<std::size_t>(2.0 * s.rate))));
                // The truth is the peers' consensus, in the octave of the
                // sample's own key (a low string's fundamental fades, and
                // the peers may settle on its octave).
                m.rootHz = 440.0 * std::pow(2.0, (s.rootKey - 69) / 12.0 - s.pitchCorrection / 1200.0);
                m.to = static_cast<double>(m.samples.size()) / s.rate;
                m.from = std::min(0.8, m.to - 0.3);
                if (noisy)
                    AddNoiseAt(m.samples, s.rate, 0.3, 20, false, 11);
                const auto heard = HearAll(m, dir);
                if (heard.empty()) {
                    std::printf("%s %s: no consensus among the peers\n", name.c_str(), s.name.c_str());
                    continue;
                }
                const bool distorted = s.preset >= 29;
                Record(kinds,
                       std::string(distorted ? "overdriven/distortion" : "clean") + " samples (programs " +
                           (distorted ? "29-30" : "24-28") + "), " + name + (noisy ? ", white noise 20 dB" : ""),
                       heard);
                if (verbose || heard[0].wrong > 0 || heard[0].share < 0.9 || heard[0].first > 0.15)
                    std::printf("%-22s %-3d %-20s %6d Hz %9.3f Hz%s: ours read %.0f %%, %d wrong, median %+.2f c, "
                                "first %.3f s; yinfft read %.0f %%, first %.3f s\n",
                                name.c_str(), s.preset, s.name.c_str(), s.rate, m.truth, noisy ? " +noise" : "",
                                100 * heard[0].share, heard[0].wrong, heard[0].median, heard[0].first,
                                100 * heard[1].share, heard[1].first);
                std::fflush(stdout);
            }
        }
    }
    std::filesystem::remove_all(dir);
    kinds.Print();
    return 0;
}

// The same recorded samples through our detector alone (no aubio tools, a
// minute), the truth from the sample's own key and pitch correction: the
// share of the steady hops read, the readings 50 cents or more off after
// the start, and the first reading. `print`: every reading of the samples
// whose name holds it.
int SamplesOurs(const std::vector<std::string>& soundfonts, const std::string& print) {
    for (const auto& path : soundfonts) {
        std::string why;
        const auto samples = bench::ReadSoundfontSamples(path, 24, 30, &why);
        if (samples.empty()) {
            std::printf("%s\n", why.c_str());
            continue;
        }
        const std::string name = std::filesystem::path(path).filename().string();
        for (int noisy = 0; noisy <= 1; ++noisy) {
            int count = 0, under95 = 0, wrong = 0, wrongSamples = 0;
            double least = 1;
            // With noise, the steady hops also by how far the note stood
            // above the noise there (the clean note's power over the 0.1 s
            // before the reading against the noise's): 20 dB or more, 10 to
            // 20 dB, under 10 dB. The noise is 20 dB under the whole 2 s, so
            // a note that dies away soon spends most of them under it.
            const char* const kBands[] = {"20 dB or more above the noise", "10 to 20 dB above",
                                          "under 10 dB above"};
            const double kBandShare[] = {0.95, 0.90, 0.90};  // read on at least this share
            int bandHops[3] = {}, bandRead[3] = {}, bandUnder[3] = {}, bandSamples[3] = {};
            double bandLeast[3] = {1, 1, 1};
            for (const auto& s : samples) {
                if (s.samples.size() < static_cast<std::size_t>(0.3 * s.rate) && s.loopEnd <= s.loopStart)
                    continue;
                std::vector<float> m(static_cast<std::size_t>(0.3 * s.rate), 0.0f);
                const auto held = bench::Held(s, 2.0);
                m.insert(m.end(), held.begin(),
                         held.begin() + static_cast<std::ptrdiff_t>(
                                            std::min(held.size(), static_cast<std::size_t>(2.0 * s.rate))));
                const double truth = 440.0 * std::pow(2.0, (s.rootKey - 69) / 12.0 - s.pitchCorrection / 1200.0);
                const double to = static_cast<double>(m.size()) / s.rate, from = std::min(0.8, to - 0.3);
                std::vector<double> cleanPower;  // running sum of squares
                double noisePower = 0;
                if (noisy) {
                    cleanPower.assign(m.size() + 1, 0.0);
                    for (std::size_t i = 0; i < m.size(); ++i)
                        cleanPower[i + 1] = cleanPower[i] + static_cast<double>(m[i]) * m[i];
                    const auto a = static_cast<std::size_t>(0.3 * s.rate);
                    noisePower = (cleanPower[m.size()] - cleanPower[a]) / static_cast<double>(m.size() - a) / 100;
                    AddNoiseAt(m, s.rate, 0.3, 20, false, 11);
                }
                const auto readings = OursAt(m, s.rate);
                const Heard h = Judge(readings, truth, 0.3, from, to);
                if (noisy) {
                    int hops[3] = {}, read[3] = {};
                    for (const auto& r : readings) {
                        if (r.seconds < from || r.seconds > to)
                            continue;
                        const auto end = std::min(m.size(), static_cast<std::size_t>(r.seconds * s.rate));
                        const auto begin = end - std::min(end, static_cast<std::size_t>(0.1 * s.rate));
                        const double local = (cleanPower[end] - cleanPower[begin]) / static_cast<double>(end - begin);
                        const double snr = 10 * std::log10(local / noisePower);
                        const int band = snr >= 20 ? 0 : snr >= 10 ? 1 : 2;
                        ++hops[band];
                        read[band] += r.hz > 0 && std::fabs(Cents(r.hz, truth)) <= 50;
                    }
                    for (int b = 0; b < 3; ++b) {
                        if (hops[b] == 0)
                            continue;
                        const double share = static_cast<double>(read[b]) / hops[b];
                        if (b < 2 && share < kBandShare[b])
                            std::printf("%-22s %-3d %-20s: %d of %d steady hops read where it stood %s\n", name.c_str(),
                                        s.preset, s.name.c_str(), read[b], hops[b], kBands[b]);
                        ++bandSamples[b];
                        bandHops[b] += hops[b];
                        bandRead[b] += read[b];
                        bandUnder[b] += share < kBandShare[b];
                        bandLeast[b] = std::min(bandLeast[b], share);
                    }
                }
                ++count;
                under95 += h.share < 0.95;
                least = std::min(least, h.share);
                wrong += h.wrong;
                wrongSamples += h.wrong > 0;
                const bool show = !print.empty() && s.name.find(print) != std::string::npos;
                if (show || h.share < 0.95 || h.wrong > 0)
                    std::printf("%-22s %-3d %-20s %6d Hz key %d %9.3f Hz%s: read %.0f %% of the steady hops, %d wrong, "
                                "first %.3f s\n",
                                name.c_str(), s.preset, s.name.c_str(), s.rate, s.rootKey, truth,
                                noisy ? " +noise" : "", 100 * h.share, h.wrong, h.first);
                if (show)
                    for (const auto& r : readings)
                        if (r.seconds < 2.5)
                            std::printf("    %7.3f s %10.4f Hz %+9.2f c\n", r.seconds - 0.3, r.hz,
                                        r.hz > 0 ? Cents(r.hz, truth) : NAN);
                std::fflush(stdout);
            }
            std::printf("%s%s: %d samples, %d read on under 95 %% of the steady hops (least %.0f %%), %d readings 50 "
                        "cents or more off in %d samples\n",
                        name.c_str(), noisy ? ", white noise 20 dB" : "", count, under95, 100 * least, wrong,
                        wrongSamples);
            for (int b = 0; noisy && b < 3; ++b)
                std::printf("  steady hops where the note stood %s: %d in %d samples, %.1f %% read; %d samples read on "
                            "under %.0f %% of theirs (least %.0f %%)\n",
                            kBands[b], bandHops[b], bandSamples[b],
                            bandHops[b] > 0 ? 100.0 * bandRead[b] / bandHops[b] : NAN, bandUnder[b], 100 * kBandShare[b],
                            100 * bandLeast[b]);
        }
    }
    return 0;
}

// --- Processor use -----------------------------------------------------------

pid_t Spawn(const std::vector<std::string>& args, bool quiet) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (quiet) {
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    }
    std::vector<char*> argv;
    for (const auto& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return spawned == 0 ? pid : -1;
}

void Stop(pid_t pid) {
    if (pid <= 0)
        return;
    kill(pid, SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);
}

// What a process's threads have run (from the scheduler's own count, in
// nanoseconds, finer than the clock ticks of /proc/PID/stat) and how often
// they went to sleep to be woken again (voluntary switches; those the
// scheduler forced on them, which follow the machine's load, apart),
// summed over the threads alive now.
struct ProcessUse {
    double seconds = 0;
    long long switches = 0;
    long long forced = 0;
};

ProcessUse UseOf(pid_t pid) {
    ProcessUse use;
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    std::error_code error;
    for (const auto& task : std::filesystem::directory_iterator(tasks, error)) {
        if (FILE* f = std::fopen((task.path() / "schedstat").c_str(), "r")) {
            unsigned long long ran = 0;
            if (std::fscanf(f, "%llu", &ran) == 1)
                use.seconds += static_cast<double>(ran) / 1e9;
            std::fclose(f);
        }
        if (FILE* f = std::fopen((task.path() / "status").c_str(), "r")) {
            char line[256];
            long long n = 0;
            while (std::fgets(line, sizeof line, f) != nullptr)
                if (std::sscanf(line, "voluntary_ctxt_switches: %lld", &n) == 1)
                    use.switches += n;
                else if (std::sscanf(line, "nonvoluntary_ctxt_switches: %lld", &n) == 1)
                    use.forced += n;
            std::fclose(f);
        }
    }
    return use;
}

// The note the processor is measured on (110.2 Hz, 3 cents sharp, four
// partials), `seconds` long, in a WAV file of this process's own.
std::string WriteBenchNote(double seconds) {
    const std::string wav = std::filesystem::temp_directory_path().string() + "/listen_bench_cpu." +
                            std::to_string(getpid()) + ".wav";
    const double hz = 110.0 * std::pow(2.0, 3.0 / 1200);
    listener::WriteWavFloat(wav, Tone(hz, {1, 0.6, 0.4, 0.3}, seconds, 0), static_cast<int>(kRate));
    return wav;
}

// `strumlight --listen --stdout` of each program in `programs`, turn about
// (the order turned round every round), `rounds` times, each for `seconds`
// while the note plays into the sink: each run's share of a core and
// wake-ups a second, then each program's median and, against the first,
// the ratio pair by pair.
int CpuPrograms(const std::vector<std::string>& programs, int rounds, double seconds, const std::string& source) {
    const std::string wav =
        WriteBenchNote(static_cast<double>(rounds * programs.size()) * (seconds + 2) + 6);
    const pid_t player = Spawn({"paplay", "--device=nullsink", wav}, true);
    usleep(500 * 1000);
    std::vector<std::vector<double>> shares(programs.size()), wakes(programs.size());
    for (int round = 0; round < rounds; ++round) {
        for (std::size_t n = 0; n < programs.size(); ++n) {
            const std::size_t i = round % 2 ? programs.size() - 1 - n : n;
            const pid_t tuner = Spawn({programs[i], "--listen", "--stdout", "--source", source}, true);
            usleep(1000 * 1000);
            const ProcessUse u0 = UseOf(tuner);
            const long long t0 = bench::NowNs();
            usleep(static_cast<useconds_t>(seconds * 1e6));
            const ProcessUse u1 = UseOf(tuner);
            const double elapsed = bench::Seconds(bench::NowNs() - t0);
            Stop(tuner);
            shares[i].push_back(100 * (u1.seconds - u0.seconds) / elapsed);
            wakes[i].push_back(static_cast<double>(u1.switches - u0.switches) / elapsed);
            std::printf("round %d, %s: %.3f %% of a core, %.1f wake-ups a second (%.1f more switches forced)\n",
                        round + 1, programs[i].c_str(), shares[i].back(), wakes[i].back(),
                        static_cast<double>(u1.forced - u0.forced) / elapsed);
            std::fflush(stdout);
        }
    }
    Stop(player);
    std::filesystem::remove(wav);
    for (std::size_t i = 0; i < programs.size(); ++i) {
        const auto [low, high] = std::minmax_element(shares[i].begin(), shares[i].end());
        std::printf("| listening: processor, %s --listen --stdout (%.0f s, %d runs) | %.3f %% of a core (median; "
                    "%.3f-%.3f), %.1f wake-ups a second |",
                    programs[i].c_str(), seconds, rounds, Median(shares[i]), *low, *high, Median(wakes[i]));
        if (i > 0) {
            std::vector<double> ratios;
            for (int r = 0; r < rounds; ++r)
                ratios.push_back(shares[i][r] / shares[0][r]);
            const auto [rl, rh] = std::minmax_element(ratios.begin(), ratios.end());
            std::printf(" against the first, pair by pair %.2f (%.2f-%.2f) |", Median(ratios), *rl, *rh);
        }
        std::printf("\n");
    }
    return 0;
}

int Cpu(int argc, char** argv, double seconds, const std::string& source, const std::string& self) {
    // A note that sounds through the whole measurement, played into the sink.
    const std::string wav = WriteBenchNote(3 * seconds + 6);
    const pid_t player = Spawn({"paplay", "--device=nullsink", wav}, true);
    usleep(500 * 1000);

    // The command-line tuner, as its own process.
    const std::string program = std::filesystem::path(self).parent_path().parent_path().string() + "/strumlight";
    const pid_t tuner = Spawn({program, "--listen", "--stdout", "--source", source}, true);
    usleep(1000 * 1000);
    const double c0 = bench::PidCpuSeconds(tuner);
    const long long t0 = bench::NowNs();
    usleep(static_cast<useconds_t>(seconds * 1e6));
    const double commandLine = 100 * (bench::PidCpuSeconds(tuner) - c0) / bench::Seconds(bench::NowNs() - t0);
    Stop(tuner);

    // The meter, in this process: open, then closed.
    QApplication app(argc, argv);
    setenv("PULSE_SOURCE", source.c_str(), 1);
    auto* meter = new meter::MeterWindow;
    meter->SetSource(source);
    meter->SetStrings("Acoustic Guitar (Steel)", "Standard Tuning", {64, 59, 55, 50, 45, 40});
    meter->show();
    double open = 0, closed = 0;
    std::string heard;
    QTimer::singleShot(1000, [&] {
        const double m0 = bench::ProcessCpuSeconds();
        const long long s0 = bench::NowNs();
        const auto threads0 = bench::ThreadTimes();
        QTimer::singleShot(static_cast<int>(seconds * 1000), [&, m0, s0, threads0] {
            const double elapsed = bench::Seconds(bench::NowNs() - s0);
            open = 100 * (bench::ProcessCpuSeconds() - m0) / elapsed;
            heard = meter->NoteText().toStdString() + " " + meter->FiguresText().toStdString();
            // Each thread's share while measured (the main thread's id is
            // the process's): where the processor goes.
            for (const auto& [tid, t] : bench::ThreadTimes()) {
                const auto before = threads0.find(tid);
                const double from = before == threads0.end() ? 0 : before->second.seconds;
                std::printf("thread %d %-16s %.3f s, %.2f %% of a core while measured\n", tid, t.name.c_str(),
                            t.seconds, 100 * (t.seconds - from) / elapsed);
            }
            meter->close();
            delete meter;
            QTimer::singleShot(500, [&] {
                const double z0 = bench::ProcessCpuSeconds();
                const long long q0 = bench::NowNs();
                QTimer::singleShot(static_cast<int>(seconds * 1000), [&, z0, q0] {
                    closed = 100 * (bench::ProcessCpuSeconds() - z0) / bench::Seconds(bench::NowNs() - q0);
                    app.quit();
                });
            });
        });
    });
    app.exec();
    Stop(player);
    std::filesystem::remove(wav);
    std::printf("meter showed: %s\n", heard.c_str());
    std::printf("| listening: processor, strumlight --listen --stdout (%.0f s) | %.2f %% of a core | | <= 2 %% |\n",
                seconds, commandLine);
    std::printf("| listening: processor, meter window open and listening (%.0f s) | %.2f %% of a core | after "
                "closing it: %.2f %% | <= 2 %%; nothing when closed |\n",
                seconds, open, closed);
    return 0;
}

// How smoothly the meter moves: the frames it draws (paint events of the
// meter and everything in it) and how late its thread answers a 4 ms timer,
// measured the same way while a string is plucked alone and while strums
// play.
struct Smoothness {
    double framesPerSecond = 0, longestGapMs = 0, lateP50Ms = 0, lateP99Ms = 0, lateMaxMs = 0, threadShare = 0;
    std::string shown;
};

class FrameCounter : public QObject {
public:
    explicit FrameCounter(QWidget* window) : window_(window) {}
    std::vector<long long> frames;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint && watched->isWidgetType()) {
            auto* widget = static_cast<QWidget*>(watched);
            if (widget == window_ || window_->isAncestorOf(widget)) {
                const long long now = bench::NowNs();
                // One frame may paint several widgets: count it once.
                if (frames.empty() || now - frames.back() > 2'000'000)
                    frames.push_back(now);
            }
        }
        return false;
    }

private:
    QWidget* window_;
};

Smoothness MeterWhile(QApplication& app, const std::string& wav, const std::string& source, double seconds) {
    Smoothness result;
    const pid_t player = Spawn({"paplay", "--device=nullsink", wav}, true);
    auto* meter = new meter::MeterWindow;
    meter->SetSource(source);
    meter->SetStrings("Acoustic Guitar (Steel)", "Standard Tuning", {64, 59, 55, 50, 45, 40});
    meter->show();
    FrameCounter counter(meter);
    std::vector<double> late;
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    long long last = 0;
    bool measuring = false;
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const long long now = bench::NowNs();
        if (measuring && last > 0)
            late.push_back(std::max(0.0, static_cast<double>(now - last) / 1e6 - 4.0));
        last = now;
    });
    tick.start(4);
    double cpu0 = 0;
    long long t0 = 0;
    // 1.5 s to open and settle, then the measured part.
    QTimer::singleShot(1500, [&] {
        app.installEventFilter(&counter);
        measuring = true;
        t0 = bench::NowNs();
        cpu0 = bench::ThreadTimes()[getpid()].seconds;
        QTimer::singleShot(static_cast<int>(seconds * 1000), [&] {
            const double elapsed = bench::Seconds(bench::NowNs() - t0);
            result.threadShare = 100 * (bench::ThreadTimes()[getpid()].seconds - cpu0) / elapsed;
            measuring = false;
            app.removeEventFilter(&counter);
            result.framesPerSecond = static_cast<double>(counter.frames.size()) / elapsed;
            for (std::size_t i = 1; i < counter.frames.size(); ++i)
                result.longestGapMs =
                    std::max(result.longestGapMs, static_cast<double>(counter.frames[i] - counter.frames[i - 1]) / 1e6);
            if (meter->ShowsLanes()) {
                for (int s = 0; s < 6; ++s)
                    result.shown += (s ? " | " : "lanes: ") + meter->LaneText(s).simplified().toStdString();
            } else {
                result.shown = meter->NoteText().toStdString() + " " + meter->FiguresText().toStdString();
            }
            app.quit();
        });
    });
    app.exec();
    tick.stop();
    meter->close();
    delete meter;
    Stop(player);
    if (!late.empty()) {
        std::sort(late.begin(), late.end());
        result.lateP50Ms = late[late.size() / 2];
        result.lateP99Ms = late[std::min(late.size() - 1, late.size() * 99 / 100)];
        result.lateMaxMs = late.back();
    }
    return result;
}

int Smooth(int argc, char** argv, double seconds, const std::string& source) {
    const std::string base = std::filesystem::temp_directory_path().string() + "/listen_bench_smooth." +
                             std::to_string(getpid());
    const double length = seconds + 4;
    // Standard tuning strummed every 2 s, strings a few cents apart, and
    // its A string alone plucked as often: the level moves alike in both.
    auto write = [&](const std::string& wav, bool alone) {
        listener_test::Strum strum;
        strum.notes = {64, 59, 55, 50, 45, 40};
        strum.detuneCents = {2, -12, 6.5, 0.4, 3, 9};
        if (alone)
            strum.muted = {true, true, true, true, false, true};
        strum.rate = kRate;
        std::vector<float> all;
        for (int i = 0; static_cast<double>(all.size()) < length * kRate; ++i) {
            strum.seed = static_cast<std::uint32_t>(i + 1);
            const auto one = listener_test::MakeStrum(strum);
            all.insert(all.end(), one.begin(), one.end());
        }
        listener::WriteWavFloat(wav, all, static_cast<int>(kRate));
    };
    const std::string noteWav = base + ".note.wav", strumWav = base + ".strum.wav";
    write(noteWav, true);
    write(strumWav, false);
    QApplication app(argc, argv);
    setenv("PULSE_SOURCE", source.c_str(), 1);
    const char* const kinds[] = {"a string plucked alone (the needle)", "strums (the six lanes)"};
    std::vector<Smoothness> runs[2];
    for (int round = 0; round < 4; ++round) {
        const int kind = (round % 2) ^ (round / 2);  // note, strum, strum, note
        runs[kind].push_back(MeterWhile(app, kind == 0 ? noteWav : strumWav, source, seconds));
        const Smoothness& r = runs[kind].back();
        std::printf("%s: %.1f frames/s, longest wait %.0f ms, window thread late p50 %.2f p99 %.2f max %.1f ms, "
                    "its processor %.2f %%; showed %s\n",
                    kinds[kind], r.framesPerSecond, r.longestGapMs, r.lateP50Ms, r.lateP99Ms, r.lateMaxMs,
                    r.threadShare, r.shown.c_str());
        std::fflush(stdout);
    }
    std::filesystem::remove(noteWav);
    std::filesystem::remove(strumWav);
    auto figures = [](const std::vector<Smoothness>& r) {
        char t[400];
        std::snprintf(t, sizeof t,
                      "%.1f / %.1f frames/s; longest wait %.0f / %.0f ms; window thread late p99 %.2f / %.2f ms, max "
                      "%.1f / %.1f ms; its processor %.2f / %.2f %%",
                      r[0].framesPerSecond, r[1].framesPerSecond, r[0].longestGapMs, r[1].longestGapMs, r[0].lateP99Ms,
                      r[1].lateP99Ms, r[0].lateMaxMs, r[1].lateMaxMs, r[0].threadShare, r[1].threadShare);
        return std::string(t);
    };
    std::printf("| listening: the meter while %s (%.0f s, twice) | %s | %s: %s | as smooth as the needle |\n", kinds[1],
                seconds, figures(runs[1]).c_str(), kinds[0], figures(runs[0]).c_str());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "accuracy") {
        int first = synth::pitch::kFirstGuitarProgram, last = synth::pitch::kLastGuitarProgram;
        std::string keep;
        for (int i = 2; i < argc; ++i) {
            const std::string a = argv[i];
            if (a == "--programs" && i + 2 < argc) {
                first = std::atoi(argv[++i]);
                last = std::atoi(argv[++i]);
            } else if (a == "--keep" && i + 1 < argc) {
                keep = argv[++i];
            }
        }
        return Accuracy(first, last, keep);
    }
    if (mode == "response") {
        int first = synth::pitch::kFirstGuitarProgram, last = synth::pitch::kLastGuitarProgram;
        double shift = 0;
        for (int i = 2; i < argc; ++i) {
            const std::string a = argv[i];
            if (a == "--programs" && i + 2 < argc) {
                first = std::atoi(argv[++i]);
                last = std::atoi(argv[++i]);
            } else if (a == "--shift" && i + 1 < argc) {
                shift = std::atof(argv[++i]);
            }
        }
        return Response(first, last, shift);
    }
    if (mode == "readings" && argc >= 4) {
        double shift = 0, bend = NAN;
        for (int i = 4; i + 1 < argc; i += 2) {
            const std::string a = argv[i];
            if (a == "--shift")
                shift = std::atof(argv[i + 1]);
            else if (a == "--bend")
                bend = std::atof(argv[i + 1]);
        }
        return Readings(std::atoi(argv[2]), std::atoi(argv[3]), shift, bend);
    }
    if (mode == "neck") {
        const bool peers = !(argc > 2 && std::string(argv[2]) == "--ours");
        if (peers)
            FindPitchy(bench::ProgramFolder(argv[0]));
        return Neck(peers);
    }
    if (mode == "samples") {
        std::vector<std::string> soundfonts;
        bool verbose = false;
        for (int i = 2; i < argc; ++i)
            if (std::string(argv[i]) == "--verbose")
                verbose = true;
            else
                soundfonts.push_back(argv[i]);
        if (soundfonts.empty())
            soundfonts = {"/usr/share/sounds/sf2/FluidR3_GM.sf2", "/usr/share/sounds/sf2/TimGM6mb.sf2",
                          "/usr/share/sounds/sf3/MuseScore_General.sf3"};
        FindPitchy(bench::ProgramFolder(argv[0]));
        return Samples(soundfonts, verbose);
    }
    if (mode == "samples-ours") {
        std::vector<std::string> soundfonts;
        std::string print;
        for (int i = 2; i < argc; ++i)
            if (std::string(argv[i]) == "--print" && i + 1 < argc)
                print = argv[++i];
            else
                soundfonts.push_back(argv[i]);
        if (soundfonts.empty())
            soundfonts = {"/usr/share/sounds/sf2/FluidR3_GM.sf2", "/usr/share/sounds/sf2/TimGM6mb.sf2",
                          "/usr/share/sounds/sf3/MuseScore_General.sf3"};
        return SamplesOurs(soundfonts, print);
    }
    if (mode == "cpu") {
        double seconds = 10;
        int rounds = 5;
        std::string source = "nullsink.monitor";
        std::vector<std::string> programs;
        for (int i = 2; i < argc; ++i) {
            const std::string a = argv[i];
            if (a == "--source" && i + 1 < argc)
                source = argv[++i];
            else if (a == "--program" && i + 1 < argc)
                programs.push_back(argv[++i]);
            else if (a == "--rounds" && i + 1 < argc)
                rounds = std::max(1, std::atoi(argv[++i]));
            else
                seconds = std::atof(argv[i]);
        }
        if (!programs.empty())
            return CpuPrograms(programs, rounds, seconds, source);
        return Cpu(argc, argv, seconds, source, argv[0]);
    }
    if (mode == "smooth") {
        double seconds = 10;
        std::string source = "nullsink.monitor";
        for (int i = 2; i < argc; ++i) {
            const std::string a = argv[i];
            if (a == "--source" && i + 1 < argc)
                source = argv[++i];
            else
                seconds = std::atof(argv[i]);
        }
        return Smooth(argc, argv, seconds, source);
    }
    std::fprintf(stderr, "usage: listen_bench accuracy [--programs FIRST LAST] [--keep DIR] | response [--programs FIRST "
                         "LAST] [--shift SECONDS] | readings PROGRAM KEY [--shift SECONDS] [--bend CENTS] | neck [--ours] | samples [--verbose] [SOUNDFONT...] | samples-ours [--print NAME] [SOUNDFONT...] | cpu [SECONDS] [--source NAME] [--rounds N --program PATH...] | smooth [SECONDS] [--source NAME]\n");
    return 2;
}
