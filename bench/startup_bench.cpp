// SPDX-License-Identifier: GPL-3.0-or-later
// Start-up time: from starting the process to its window on screen, for the
// program (startup_probe: the synthesizer connected too), for a bare Qt
// window (startup_bare) and for the same window holding stock Qt widgets
// (startup_bare --widgets), taken in turns so all see the same machine.
//
//   startup_bench [RUNS [PROBE [REFERENCE]]]
//
// RUNS defaults to 10 of each; PROBE and REFERENCE default to startup_probe
// and startup_bare next to this program (another build's probe as the
// reference compares two versions of the program; then the stock-widget
// window is left out).
//
// Starts are kRest apart. An X server keeps working for a while after a
// client has gone: on Xvfb a window started within about 50 ms of another
// client's exit spent up to 60 ms more in the QApplication constructor,
// waiting on the server. Started back to back, every subject paid that wait,
// and it hid part of the program's own work: 1.45-1.51 times a bare window
// back to back, 1.76-1.89 rested. A user starts the tuner on a settled
// display, so that is what is measured.
//
// Prints the median of each, their ratio and the resident size at that
// moment, as table rows starting with "| ", and every run on its own line.
#include "bench_util.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr std::chrono::milliseconds kRest(250);

struct Run {
    bool ok = false;
    double ms = 0;
    double cpuMs = -1;     // the window thread's processor time (older probes: none)
    double queuedMs = -1;  // its time ready to run but waiting for a processor
    long rssKb = 0;
    int midi = 0;
};

Run Start(const std::vector<std::string>& program) {
    std::this_thread::sleep_for(kRest);
    Run run;
    bool ok = false;
    long long started = 0;
    const std::string text = bench::Run(program, &ok, &started);
    long long shown = 0, cpuNs = -1, queuedNs = -1;
    if (std::sscanf(text.c_str(), "shown %lld rss_kb %ld midi %d cpu_ns %lld queued_ns %lld", &shown, &run.rssKb,
                    &run.midi, &cpuNs, &queuedNs) >= 3) {
        run.ok = ok;
        run.ms = static_cast<double>(shown - started) / 1e6;
        if (cpuNs >= 0)
            run.cpuMs = static_cast<double>(cpuNs) / 1e6;
        if (queuedNs >= 0)
            run.queuedMs = static_cast<double>(queuedNs) / 1e6;
    }
    return run;
}

struct Subject {
    const char* name;
    std::vector<std::string> command;
    bool needsSynth;
    std::vector<double> ms{}, cpuMs{}, unqueuedMs{}, rssMb{};
};

}  // namespace

// ", <file name>" when the user's settings file (as the program finds it
// through XDG_CONFIG_HOME) chooses a soundfont.
std::string ChosenSoundfont() {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    if (config == nullptr)
        return {};
    std::ifstream in(std::string(config) + "/Strumlight/Strumlight.ini");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("SoundFont=", 0) == 0 && line.size() > 10)
            return ", " + line.substr(line.find_last_of('/') + 1);
    return {};
}

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::atoi(argv[1]) : 10;
    const std::string dir = bench::ProgramFolder(argv[0]);
    const std::string app = argc > 2 ? argv[2] : dir + "/startup_probe";
    const std::string bare = argc > 3 ? argv[3] : dir + "/startup_bare";
    std::vector<Subject> subjects = {{"program", {app}, true},
                                     {"bare", {bare}, false},
                                     {"widgets", {dir + "/startup_bare", "--widgets"}, false}};
    if (argc > 3)
        subjects.pop_back();  // comparing two builds: just the two of them
    for (const auto& s : subjects)
        Start(s.command);  // the first start of anything reads the libraries from disk
    int failures = 0;
    for (int i = 0; i < runs; ++i) {
        // Rotate which goes first.
        for (std::size_t j = 0; j < subjects.size(); ++j) {
            Subject& s = subjects[(i + j) % subjects.size()];
            const Run r = Start(s.command);
            if (!r.ok || (r.midi != 1 && s.needsSynth)) {
                ++failures;
                std::printf("run %d %s: failed%s\n", i, s.name, r.ok ? " (synthesizer not connected)" : "");
                continue;
            }
            std::printf("run %d %-7s %7.1f ms  %6.1f MB  window thread %5.1f ms\n", i, s.name, r.ms, r.rssKb / 1024.0, r.cpuMs);
            s.ms.push_back(r.ms);
            if (r.cpuMs >= 0)
                s.cpuMs.push_back(r.cpuMs);
            if (r.queuedMs >= 0)
                s.unqueuedMs.push_back(r.ms - r.queuedMs);
            s.rssMb.push_back(static_cast<double>(r.rssKb) / 1024.0);
        }
    }
    for (const auto& s : subjects) {
        if (s.ms.empty()) {
            std::printf("| Start-up to window shown | failed | | |\n");
            return 1;
        }
    }
    const double a = bench::Median(subjects[0].ms), b = bench::Median(subjects[1].ms);
    std::printf("| Start-up to window shown, synth connected%s (median of %zu) | %.0f ms | bare Qt window %.0f ms | %.2fx (target <= 1.3x) |\n",
                ChosenSoundfont().c_str(),
                subjects[0].ms.size(), a, b, a / b);
    if (subjects.size() > 2) {
        const double w = bench::Median(subjects[2].ms);
        std::printf("| Start-up of the same window with stock Qt widgets, no synth (median) | %.0f ms | bare Qt window %.0f ms | %.2fx; program / stock %.2fx |\n",
                    w, b, w / b, a / w);
    }
    // The window thread's own processor time to the window shown, the
    // loader's work included: what a start costs on a machine with a
    // processor free for each thread, less the waits on the display and the
    // sound server; on a busy machine it moves far less than the time.
    if (!subjects[0].cpuMs.empty() && !subjects[1].cpuMs.empty()) {
        const double ca = bench::Median(subjects[0].cpuMs), cb = bench::Median(subjects[1].cpuMs);
        std::printf("| Window thread's processor time to shown (median) | %.1f ms | %s %.1f ms | %.2fx", ca,
                    argc > 3 ? "reference" : "bare Qt window", cb, ca / cb);
        if (subjects.size() > 2 && !subjects[2].cpuMs.empty()) {
            const double cw = bench::Median(subjects[2].cpuMs);
            std::printf("; stock widgets %.1f ms, program / stock %.2fx", cw, ca / cw);
        }
        std::printf(" |\n");
    }
    // The same start less the window thread's waits for a processor: what
    // it would take with a processor always free for it (its own work, and
    // its waits on the display, the disk and the other threads).
    if (!subjects[0].unqueuedMs.empty() && !subjects[1].unqueuedMs.empty()) {
        const double ua = bench::Median(subjects[0].unqueuedMs), ub = bench::Median(subjects[1].unqueuedMs);
        std::printf("| Start-up to window shown, less the window thread's waits for a processor (median) | %.0f ms | "
                    "%s %.0f ms | %.2fx",
                    ua, argc > 3 ? "reference" : "bare Qt window", ub, ua / ub);
        if (subjects.size() > 2 && !subjects[2].unqueuedMs.empty()) {
            const double uw = bench::Median(subjects[2].unqueuedMs);
            std::printf("; stock widgets %.0f ms, program / stock %.2fx", uw, ua / uw);
        }
        std::printf(" |\n");
    }
    std::printf("| Resident memory when shown%s (median) | %.1f MB | bare Qt window %.1f MB | target <= 60 MB |\n",
                ChosenSoundfont().c_str(),
                bench::Median(subjects[0].rssMb), bench::Median(subjects[1].rssMb));
    return failures ? 1 : 0;
}
