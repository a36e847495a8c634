// SPDX-License-Identifier: GPL-3.0-or-later
// Measures the MIDI Mapper's synthesizer against a running PulseAudio server:
// note-on to first sound, dropouts, and the process's processor time.
//
//   synth_bench [options] latency N   N notes, each after the output went idle
//                                     (cold) and N more while it runs (warm);
//                                     records MONITOR itself and reports the
//                                     delay and any gaps inside each note
//   synth_bench [options] play        one 2 s note (for recording with parec)
//   synth_bench [options] cpu         processor time: 10 s idle, a 2 s note,
//                                     10 s after it, 10 s once the output stopped
//   synth_bench analyse FILE [RATE [SPAN]]  gaps in the first SPAN s (1.95) of
//                                     sound in a raw float32 mono recording
//
// Options: --pulse-period N  --alsa-period N  --alsa-periods N (for both the
//          real-time and the normal-priority buffering)  --adjust 0|1
//          --alsa-device PCM  --idle MS (0: never close)  --rt PRIO  --rate HZ  --drivers a,b,c
//          --monitor SOURCE (default nullsink.monitor)  --program P  --note N
//          --server-pid PID (cpu: also the sound server's processor time)
#include "synth/synth_port.h"
#include "bench_util.h"
#include "pulse_recorder.h"

#include <pulse/error.h>
#include <pulse/simple.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using Clock = std::chrono::steady_clock;
using synth::SynthConfig;

namespace {

// Drives a synthesizer port through timed notes and prints what it measured, one function for each
// mode. main fills a SynthConfig from the defaults and the options, then hands it to Latency, Play
// or Cpu, which create and open a port of their own and send it packed MIDI words; Analyse works
// on a recorded file and needs no port. Latency and Analyse share FindGaps, so live and recorded
// sound are judged by the same test. The globals below carry options that SynthConfig has no place
// for, and must be set before a mode starts.
std::string g_monitor = "nullsink.monitor";
int g_program = 25;
int g_note = 64;
int g_serverPid = 0;  // also report this process's processor time (the sound server)

// User plus system time of the whole process, so the synthesizer's own threads are counted along
// with the caller. It is a running total: take the difference of two readings.
double CpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

void Sleep(double seconds) {
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

// Packs a short message with the status in the lowest byte and the first data byte above it:
// program 25 (0x19) on status 0xC1 gives 0x19C1. The number is not masked, so it has to stay
// within 0 to 127.
std::uint32_t ProgramWord() { return 0xC1u | (static_cast<std::uint32_t>(g_program) << 8); }
// The third byte is the velocity, here 127: note 64 (0x40) gives 0x007F4091. Note-on and note-off
// must use the same channel nibble and the same g_note, or the note would keep sounding.
std::uint32_t NoteOnWord() { return 0x007F0091u | (static_cast<std::uint32_t>(g_note) << 8); }
std::uint32_t NoteOffWord() { return 0x00000081u | (static_cast<std::uint32_t>(g_note) << 8); }

using bench::FindGaps;
using bench::GapReport;
using bench::kRecordRate;
using bench::Recorder;

int Latency(SynthConfig config, int notes) {
    // Recording begins before the port opens, so the sound of the first note cannot be missed.
    Recorder rec;
    if (!rec.Start(g_monitor, "synth_bench"))
        return 1;
    auto port = synth::CreateSynthesizerPort(config);
    const auto t0 = Clock::now();
    if (port->Open() != winmm::MMSYSERR_NOERROR)
        return 1;
    std::printf("open %.1f ms, driver %s, rate %.0f, soundfont %s\n", Ms(Clock::now() - t0),
                port->AudioDriver().c_str(), port->SampleRate(), port->Soundfont().c_str());
    port->ShortMessage(ProgramWord());
    Sleep(0.5);
    std::vector<double> cold, warm;
    int totalGaps = 0;
    double longest = 0;
    for (int round = 0; round < 2 * notes; ++round) {
        // With notes = 5, rounds 0 to 4 are cold and 5 to 9 warm. With an idle stop of 0 the
        // output never closes, so all ten rounds run warm.
        const bool isCold = round < notes && config.idleStop.count() > 0;
        // Let the previous note die away completely first.
        for (int i = 0; i < 500 && port->ActiveVoices() > 0; ++i)
            Sleep(0.01);
        Sleep(0.1);
        if (isCold) {
            // The output closes after the idle time, so the limit is that time plus 10 s: 13 s for
            // an idle stop of 3000 ms. Without a closed output there is no cold note to measure,
            // and the run ends.
            if (!port->WaitForAudio(false, config.idleStop + std::chrono::seconds(10))) {
                std::printf("output did not close\n");
                return 1;
            }
            Sleep(0.2);
        } else if (!port->AudioRunning()) {
            // A note that has to reopen the output would distort the warm figures. The round is
            // not repeated, so the n in the summary can be lower than asked for.
            std::printf("output closed before a warm note; skipped\n");
            continue;
        }
        // Taken before the call, so the time spent inside ShortMessage is part of the delay; the
        // second reading shows that share by itself.
        const auto noteOn = Clock::now();
        port->ShortMessage(NoteOnWord());
        const auto sent = Clock::now();
        double reopenMs = 0;
        if (isCold) {
            // The result is not checked: after a timeout reopenMs simply shows about 2000 ms, and
            // the recording decides whether the note was heard.
            port->WaitForAudio(true, std::chrono::seconds(2));
            reopenMs = Ms(Clock::now() - noteOn);
        }
        // For a cold note this second starts after the wait for the output, so a slow reopening
        // does not shorten the sounding part.
        Sleep(1.0);
        port->ShortMessage(NoteOffWord());
        Sleep(0.6);
        Clock::time_point first{};
        const auto samples = rec.Since(noteOn, &first);
        // The 0.95 s span stays below the 1 s hold, so the fading after the note-off is not taken
        // for a gap.
        const GapReport g = FindGaps(samples, kRecordRate, 0.95);
        // A negative onset means no sound was found. The round is left out of the delays and the
        // gap totals.
        if (g.onset < 0) {
            std::printf("%s note %d: no sound recorded\n", isCold ? "cold" : "warm", round);
            continue;
        }
        // Adds the recording's start relative to the note-on to the onset's position in it. If the
        // first sample came 4 ms after the note-on and the onset were sample 480 at 48000 Hz, the
        // delay would be 4 + 10 = 14 ms.
        const double ms = Ms(first - noteOn) + 1000.0 * g.onset / kRecordRate;
        (isCold ? cold : warm).push_back(ms);
        totalGaps += g.gaps;
        longest = std::max(longest, g.longestMs);
        std::printf("%s note: first sound after %.1f ms (call took %.2f ms, output open after "
                    "%.1f ms), %d gaps%s\n",
                    isCold ? "cold" : "warm", ms, Ms(sent - noteOn), reopenMs, g.gaps,
                    g.gaps ? (" longest " + std::to_string(g.longestMs) + " ms").c_str() : "");
    }
    // Works on a copy, so sorting leaves the caller's order alone. The empty check guards front(),
    // back() and the division. For an even count the median is the upper middle value: the third
    // of four.
    auto summary = [](const char* what, std::vector<double> v) {
        if (v.empty())
            return;
        std::sort(v.begin(), v.end());
        double sum = 0;
        for (double x : v)
            sum += x;
        std::printf("%s: n=%zu min %.1f median %.1f mean %.1f max %.1f ms\n", what, v.size(),
                    v.front(), v[v.size() / 2], sum / v.size(), v.back());
    };
    summary("cold (output reopened)", cold);
    summary("warm (output running)", warm);
    std::printf("gaps in all notes: %d, longest %.1f ms\n", totalGaps, longest);
    // No note-off follows, so Close is timed with a voice still active.
    port->ShortMessage(NoteOnWord());
    Sleep(0.5);
    const auto c0 = Clock::now();
    port->Close();
    std::printf("close with a note sounding: %.1f ms\n", Ms(Clock::now() - c0));
    return 0;
}

int Play(SynthConfig config) {
    auto port = synth::CreateSynthesizerPort(config);
    if (port->Open() != winmm::MMSYSERR_NOERROR)
        return 1;
    port->ShortMessage(ProgramWord());
    Sleep(0.3);
    port->ShortMessage(NoteOnWord());
    Sleep(2.0);
    port->ShortMessage(NoteOffWord());
    // Leaves the release a second to fade before the port closes, so a recording gets the note's
    // end too.
    Sleep(1.0);
    port->Close();
    return 0;
}

int Cpu(SynthConfig config) {
    auto port = synth::CreateSynthesizerPort(config);
    if (port->Open() != winmm::MMSYSERR_NOERROR)
        return 1;
    std::printf("driver %s, rate %.0f\n", port->AudioDriver().c_str(), port->SampleRate());
    port->ShortMessage(ProgramWord());
    // Runs the action inside the measured window and sleeps for the rest of it. Percentages use
    // the time that really passed: 0.25 s of processor time in 2.0 s is 12.5%. Several busy
    // threads can bring the figure above 100%.
    auto measure = [](const char* what, double seconds, auto&& during) {
        const double c0 = CpuSeconds();
        const double s0 = g_serverPid ? bench::PidCpuSeconds(g_serverPid) : 0;
        const auto t0 = Clock::now();
        during();
        Sleep(seconds - std::chrono::duration<double>(Clock::now() - t0).count());
        const double cpu = CpuSeconds() - c0;
        const double wall = std::chrono::duration<double>(Clock::now() - t0).count();
        std::printf("%-26s cpu %.3f s in %.1f s = %5.2f%% of a core", what, cpu, wall,
                    100.0 * cpu / wall);
        if (g_serverPid)
            std::printf("; server %5.2f%%",
                        100.0 * (bench::PidCpuSeconds(g_serverPid) - s0) / wall);
        std::printf("\n");
    };
    measure("idle after open, 10 s", 10.0, [] {});
    // The note-on falls inside its window and the note-off after it, so the release is charged to
    // the next measurement.
    measure("note sounding, 2 s", 2.0, [&] { port->ShortMessage(NoteOnWord()); });
    port->ShortMessage(NoteOffWord());
    measure("after the note-off, 10 s", 10.0, [] {});
    // Skipped when the output never closes, or has not closed within 30 s.
    if (config.idleStop.count() > 0 && port->WaitForAudio(false, std::chrono::seconds(30)))
        measure("output stopped, 10 s", 10.0, [] {});
    std::printf("output running at the end: %s, opened %d times\n",
                port->AudioRunning() ? "yes" : "no", port->AudioOpenCount());
    port->Close();
    return 0;
}

int Analyse(const char* path, int rate, double span) {
    FILE* f = std::fopen(path, "rb");
    if (f == nullptr) {
        std::perror(path);
        return 1;
    }
    std::vector<float> s;
    float buf[4096];
    std::size_t n;
    // fread counts whole floats, so leftover bytes at the end of the file are dropped.
    while ((n = std::fread(buf, sizeof(float), 4096, f)) > 0)
        s.insert(s.end(), buf, buf + n);
    std::fclose(f);
    const GapReport g = FindGaps(s, rate, span);
    // Silence is a valid result and returns 0; a file that cannot be opened returns 1.
    if (g.onset < 0) {
        std::printf("%s: silent\n", path);
        return 0;
    }
    std::printf("%s: sound from %.3f s, checked to %.3f s: %d gaps of 1 ms or more, longest %.1f ms, "
                "total %.1f ms\n",
                path, double(g.onset) / rate, double(g.end) / rate, g.gaps, g.longestMs,
                g.totalMs);
    // Lists at most eight positions; the line above has the full count.
    for (std::size_t i = 0; i < g.startsMs.size() && i < 8; ++i)
        std::printf("  gap at %.1f ms after the onset\n", g.startsMs[i]);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    SynthConfig config = synth::DefaultSynthConfig();
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // Moves i past the value, so the loop does not take it for an option or a mode. When
        // nothing follows, it yields an empty string instead of reading beyond argv.
        auto next = [&]() -> std::string { return i + 1 < argc ? argv[++i] : ""; };
        // The chained assignment calls next() once and gives both bufferings the same value; two
        // separate calls would consume two arguments.
        if (a == "--pulse-period")
            config.realtimeBuffering.pulsePeriodSize = config.normalBuffering.pulsePeriodSize =
                std::atoi(next().c_str());
        else if (a == "--alsa-period")
            config.realtimeBuffering.alsaPeriodSize = config.normalBuffering.alsaPeriodSize =
                std::atoi(next().c_str());
        else if (a == "--alsa-periods")
            config.realtimeBuffering.alsaPeriods = config.normalBuffering.alsaPeriods =
                std::atoi(next().c_str());
        else if (a == "--alsa-device")
            config.alsaDevice = next();
        else if (a == "--adjust")
            config.pulseAdjustLatency = std::atoi(next().c_str()) != 0;
        else if (a == "--idle")
            config.idleStop = std::chrono::milliseconds(std::atoi(next().c_str()));
        else if (a == "--rt")
            config.realtimePriority = std::atoi(next().c_str());
        else if (a == "--rate")
            config.sampleRate = std::atof(next().c_str());
        else if (a == "--monitor")
            g_monitor = next();
        else if (a == "--server-pid")
            g_serverPid = std::atoi(next().c_str());
        else if (a == "--program")
            g_program = std::atoi(next().c_str());
        else if (a == "--note")
            g_note = std::atoi(next().c_str());
        else if (a == "--drivers") {
            // The given list replaces the default drivers instead of adding to them.
            config.audioDrivers.clear();
            std::string list = next();
            // Splits at commas and skips empty entries. For "a,,b", p goes 0, 2, 3 and then 5,
            // past the size of 4, and "a" and "b" are kept.
            for (std::size_t p = 0; p <= list.size();) {
                std::size_t e = list.find(',', p);
                if (e == std::string::npos)
                    e = list.size();
                if (e > p)
                    config.audioDrivers.push_back(list.substr(p, e - p));
                p = e + 1;
            }
        } else
            args.push_back(a);
    }
    if (args.empty()) {
        std::fprintf(stderr, "usage: synth_bench [options] latency N | play | cpu | analyse FILE\n");
        return 2;
    }
    std::printf("pulse period %d (%d without real-time), alsa %d x %d (%d x %d), adjust-latency "
                "%d, idle stop %lld ms, rt %d, rate %.0f\n",
                config.realtimeBuffering.pulsePeriodSize, config.normalBuffering.pulsePeriodSize,
                config.realtimeBuffering.alsaPeriodSize, config.realtimeBuffering.alsaPeriods,
                config.normalBuffering.alsaPeriodSize, config.normalBuffering.alsaPeriods,
                int(config.pulseAdjustLatency), static_cast<long long>(config.idleStop.count()),
                config.realtimePriority, config.sampleRate);
    // Anything that matched no option landed in args in order, so options may also follow the
    // mode, and an unrecognised option in front of it is reported as an unknown mode.
    if (args[0] == "latency")
        return Latency(config, args.size() > 1 ? std::atoi(args[1].c_str()) : 5);
    if (args[0] == "play")
        return Play(config);
    if (args[0] == "cpu")
        return Cpu(config);
    // The default span of 1.95 s ends just before the note-off of the 2 s note that Play sends.
    // Without a file name, analyse falls through to the error below.
    if (args[0] == "analyse" && args.size() > 1)
        return Analyse(args[1].c_str(), args.size() > 2 ? std::atoi(args[2].c_str()) : kRecordRate,
                       args.size() > 3 ? std::atof(args[3].c_str()) : 1.95);
    std::fprintf(stderr, "unknown mode %s\n", args[0].c_str());
    return 2;
}
