// SPDX-License-Identifier: GPL-3.0-or-later
// The pitch of every guitar note at other reference pitches and with other
// soundfonts, and what measuring a soundfont's pitch on this computer costs.
//
//   pitch_reference_bench [--soundfont PATH]... [--reference HZ]... [--quick]
//
// Defaults: TimGM6mb, FluidR3 GM and MuseScore General where installed; A4 =
// 415.3, 432, 440 and 446 Hz. For each soundfont it measures the soundfont's
// pitch as the program does the first time it uses it (synth/calibration.h;
// into a cache folder of its own), printing the wall-clock and processor
// time, and meanwhile runs a 10 ms timer on a Qt event loop, as the window
// would, printing how late it fired against the same loop idle. Then every
// note the catalogue can play (keys 28..69) on every guitar preset is
// rendered at each reference and its fundamental measured; the worst note is
// printed as a table row, next to what whole cents alone would leave (the
// measured fractions of a cent). --quick measures every sixth key only.
#include "synth/calibration.h"
#include "synth/note_pitch.h"
#include "synth/synth_port.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace {

double CpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

struct Lateness {
    double p50 = 0, p99 = 0, max = 0;
    int ticks = 0;
};

// Runs the event loop with a 10 ms timer until `done` says so; how late
// each tick came.
template <class Done>
Lateness TimerLateness(Done&& done) {
    std::vector<double> late;
    QElapsedTimer clock;
    clock.start();
    qint64 expected = 10;
    QTimer timer;
    timer.setTimerType(Qt::PreciseTimer);
    timer.setInterval(10);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed() / 1000;  // microseconds
        late.push_back(std::max<double>(0, (now - expected * 1000) / 1000.0));
        expected = now / 1000 + 10;
        if (done())
            QCoreApplication::quit();
    });
    timer.start();
    QCoreApplication::exec();
    Lateness result;
    if (late.empty())
        return result;
    std::sort(late.begin(), late.end());
    result.ticks = static_cast<int>(late.size());
    result.p50 = late[late.size() / 2];
    result.p99 = late[std::min(late.size() - 1, late.size() * 99 / 100)];
    result.max = late.back();
    return result;
}

std::string Name(const std::string& path) {
    return std::filesystem::path(path).filename().string();
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> fonts;
    std::vector<double> references;
    bool quick = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--soundfont" && i + 1 < argc)
            fonts.push_back(argv[++i]);
        else if (arg == "--reference" && i + 1 < argc)
            references.push_back(std::atof(argv[++i]));
        else if (arg == "--quick")
            quick = true;
        else {
            std::fprintf(stderr, "usage: pitch_reference_bench [--soundfont PATH]... [--reference HZ]... [--quick]\n");
            return 2;
        }
    }
    if (fonts.empty())
        for (const char* path : {"/usr/share/sounds/sf2/TimGM6mb.sf2", "/usr/share/sounds/sf2/FluidR3_GM.sf2",
                                 "/usr/share/sounds/sf3/MuseScore_General.sf3"})
            if (std::filesystem::exists(path))
                fonts.push_back(path);
    if (references.empty())
        references = {415.3, 432, 440, 446};

    // The measurements go to a cache folder of the bench's own.
    QTemporaryDir cache;
    setenv("XDG_CACHE_HOME", cache.path().toLocal8Bit().constData(), 1);
    int qargc = 1;
    QCoreApplication app(qargc, argv);

    const Lateness idle = TimerLateness([start = std::chrono::steady_clock::now()] {
        return std::chrono::steady_clock::now() - start > std::chrono::seconds(3);
    });
    for (const std::string& font : fonts) {
        bool first = true;
        for (double reference : references) {
            // Measured as the program does, on its helper, the first time
            // the soundfont is used at this reference (the shipped table
            // serves TimGM6mb at 440).
            const bool shipped =
                synth::PitchCalibrationOf(font, reference).kind == synth::PitchCalibration::Kind::Shipped;
            if (!shipped) {
                // (The measurement renders every note twice: with the recorded
                // sample rates, then with the rates that take each sample's
                // fraction of a cent.)
                const double cpu0 = CpuSeconds();
                const auto t0 = std::chrono::steady_clock::now();
                synth::StartPitchCalibration(font, reference);
                const Lateness busy = TimerLateness([&] {
                    return synth::PitchCalibrationOf(font, reference).kind !=
                           synth::PitchCalibration::Kind::Running;
                });
                const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
                const double cpu = CpuSeconds() - cpu0;
                const auto state = synth::PitchCalibrationOf(font, reference);
                std::printf("| Measuring the pitch of %s at A4 = %g Hz (guitar presets x 42 keys, twice) | %.1f s, "
                            "%.1f s of processor | %s | in the background |\n",
                            Name(font).c_str(), reference, wall, cpu,
                            state.kind == synth::PitchCalibration::Kind::Measured ? "cached" : state.error.c_str());
                if (first)
                    std::printf("| Event-loop delay (10 ms timer) while measuring %s | median %.2f ms, 99th %.2f ms, "
                                "worst %.2f ms (%d ticks) | idle: median %.2f, 99th %.2f, worst %.2f ms | window "
                                "responsive |\n",
                                Name(font).c_str(), busy.p50, busy.p99, busy.max, busy.ticks, idle.p50, idle.p99,
                                idle.max);
                first = false;
                std::fflush(stdout);
            }
            synth::SynthConfig config = synth::DefaultSynthConfig();
            config.soundfonts = {font};
            config.audioDrivers.clear();
            config.referencePitch = reference;
            // Every note; a note whose sound has died away before the part
            // measured (the muted guitar's high keys) is counted apart.
            double worst = 0;
            int worstKey = 0, worstProgram = 0, notes = 0, unmeasured = 0, within = 0;
            for (int program = 24; program <= 30; ++program) {
                synth::SynthConfig one = config;
                one.programsAtStart = {program};
                std::string error;
                std::vector<synth::pitch::NotePitch> measured;
                if (quick) {
                    for (int key = synth::pitch::kLowestKey; key <= synth::pitch::kHighestKey; key += 6) {
                        auto n = synth::pitch::MeasureProgram(program, key, key, one, &error);
                        measured.insert(measured.end(), n.begin(), n.end());
                    }
                } else {
                    measured = synth::pitch::MeasureProgram(program, synth::pitch::kLowestKey, synth::pitch::kHighestKey, one, &error);
                }
                for (const auto& n : measured) {
                    if (!n.estimate.ok || n.peak < 0.015f) {
                        ++unmeasured;
                        continue;
                    }
                    ++notes;
                    within += std::fabs(n.cents) <= 0.2;
                    if (std::fabs(n.cents) > std::fabs(worst)) {
                        worst = n.cents;
                        worstKey = n.key;
                        worstProgram = program;
                    }
                }
            }
            // Whole cents only (the soundfont cut refused, or before the
            // rates): what each key's measured fraction of a cent leaves.
            std::string whole = "(shipped table)";
            if (const auto cached = synth::CachedPitch(font, reference)) {
                double w = 0;
                for (const auto& [program, cents] : cached->cents)
                    for (double c : cents)
                        if (std::isfinite(c) && std::fabs(c - std::nearbyint(c)) > std::fabs(w))
                            w = c - std::nearbyint(c);
                char text[32];
                std::snprintf(text, sizeof text, "%+.2f cents", w);
                whole = text;
            }
            std::printf("| Pitch at A4 = %g Hz, %s, %d notes%s | worst %+.3f cents (program %d key %d); %d%% within "
                        "0.2 cent | whole cents only: %s | <= 0.2 cent |\n",
                        reference, Name(font).c_str(), notes,
                        unmeasured ? (", " + std::to_string(unmeasured) + " died away").c_str() : "", worst,
                        worstProgram, worstKey, notes ? 100 * within / notes : 0, whole.c_str());
            std::fflush(stdout);
        }
    }
    return 0;
}
