// SPDX-License-Identifier: GPL-3.0-or-later
#include "listener/command_line.h"

#include "listener/audio_sources.h"
#include "listener/listener.h"
#include "listener/reading_line.h"
#include "listener/strum_detector.h"
#include "listener/wav_file.h"

#include <signal.h>
#ifndef _WIN32
#include <pthread.h>
#endif
#include <chrono>
#include <csignal>
#include <thread>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <mutex>
#include <new>
#include <string>

namespace listener {

namespace {

// Where the readings go: stdout, a line at a time, with the lines the
// options leave out left out. Once the reader has gone (EPIPE: the other end
// of a pipe closed, `| head`) nothing more is written and the program ends
// quietly with 0; any other write error ends it with 2.
class Output {
public:
    Output(const ListenArguments& arguments, double referenceHz)
        : heardOnly_(arguments.heardOnly), referenceHz_(referenceHz) {}

    // False once writing has failed.
    bool Reading(double seconds, double hz) {
        if (heardOnly_ && !(hz > 0))
            return Good();
        return Line(FormatReadingLine(seconds, hz, referenceHz_));
    }

    // Every string of the tuning `notes`.
    bool Strings(const StrumReading& r, const std::array<int, tuning::kStrings>& notes) {
        if (heardOnly_ && r.Heard() == 0)
            return Good();
        return Line(FormatStringsLine(r.seconds, r, notes));
    }

    bool Line(const std::string& line) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (error_ != 0)
            return false;
        errno = 0;
        if (std::fputs(line.c_str(), stdout) < 0 || std::fputc('\n', stdout) == EOF || std::fflush(stdout) != 0)
            error_ = errno != 0 ? errno : EIO;
        return error_ == 0;
    }

    double ReferenceHz() const { return referenceHz_; }

    bool Good() {
        std::lock_guard<std::mutex> lock(mutex_);
        return error_ == 0;
    }

    // The status once writing has failed: 0 for a reader that went away.
    int Status() {
        std::lock_guard<std::mutex> lock(mutex_);
        if (error_ == 0 || error_ == EPIPE)
            return 0;
        std::fprintf(stderr, "strumlight: cannot write the readings: %s\n", std::strerror(error_));
        return 2;
    }

private:
    std::mutex mutex_;
    const bool heardOnly_;
    const double referenceHz_;
    int error_ = 0;
};

int Fail(const std::string& why) {
    std::fprintf(stderr, "strumlight: %s\n", why.c_str());
    return 2;
}

// The tuning whose strings are read: null without --strings.
using StringNotes = const std::array<int, tuning::kStrings>*;

int FromFile(const std::string& path, Output& output, StringNotes notes) {
    // Block by block: a recording of any length takes the same memory.
    WavStream stream;
    if (!stream.Open(path))
        return Fail(path + ": " + stream.Why());
    std::vector<float> block;
    if (notes) {
        StrumDetector detector(stream.SampleRate(), *notes, output.ReferenceHz());
        while (output.Good() && stream.Read(block, 1 << 16))
            detector.Push(block.data(), block.size(), [&](const StrumReading& r) { output.Strings(r, *notes); });
    } else {
        PitchDetector detector(stream.SampleRate());
        while (output.Good() && stream.Read(block, 1 << 16))
            detector.Push(block.data(), block.size(),
                          [&](const PitchReading& r) { output.Reading(r.seconds, r.hz); });
    }
    if (output.Good() && !stream.Why().empty())
        return Fail(path + ": " + stream.Why());
    return output.Status();
}

#ifdef _WIN32
// Windows has no signal masks: Ctrl+C and a termination request set a flag
// that the waiting loop looks at ten times a second.
volatile std::sig_atomic_t g_interrupted = 0;
extern "C" void OnInterrupt(int) { g_interrupted = 1; }
#else
// What the capture thread sends the waiting thread when the capture has
// failed or the readings can no longer be written: the waiting thread
// sleeps until a signal comes, not waking to look ten times a second.
constexpr int kWakeSignal = SIGUSR1;
#endif

int FromCapture(const std::string& source, Output& output, StringNotes notes) {
#ifdef _WIN32
    g_interrupted = 0;
    signal(SIGINT, OnInterrupt);
    signal(SIGTERM, OnInterrupt);
#else
    // SIGINT and SIGTERM are taken by this thread alone (blocked before the
    // capture thread starts, so it inherits the mask).
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, kWakeSignal);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    const pthread_t waiting = pthread_self();
#endif
    // Tells the waiting loop below to look again (the capture has failed, or
    // a reading could not be written).
    const auto wake = [&] {
#ifndef _WIN32
        pthread_kill(waiting, kWakeSignal);
#endif
    };

    std::mutex mutex;
    std::string failure;
    std::atomic<bool> failed{false};
    Listener listener;
    Capture strings;
    CaptureOptions capture;
    capture.source = source;
    const auto onFailure = [&](const std::string& why) {
        std::lock_guard<std::mutex> lock(mutex);
        failure = why;
        failed = true;
        wake();
    };
    if (notes) {
        auto detector = std::make_shared<StrumDetector>(capture.sampleRate, *notes, output.ReferenceHz());
        strings.Start(
            capture,
            [detector, notes, &output, &wake](const float* samples, std::size_t count) {
                detector->Push(samples, count, [&](const StrumReading& r) {
                    if (!output.Strings(r, *notes))
                        wake();
                });
            },
            onFailure);
    } else {
        listener.Start(
            capture, DetectorOptions(),
            [&output, &wake](const PitchReading& r) {
                if (!output.Reading(r.seconds, r.hz))
                    wake();
            },
            onFailure);
    }
    const auto stop = [&] {
        listener.Stop(true);
        strings.Stop(true);
#ifndef _WIN32
        // A wake-up sent after the last look is not left pending.
        sigset_t wakeOnly;
        sigemptyset(&wakeOnly);
        sigaddset(&wakeOnly, kWakeSignal);
        const timespec none{0, 0};
        while (sigtimedwait(&wakeOnly, nullptr, &none) == kWakeSignal) {
        }
#endif
    };
    // On Windows ten looks a second at the capture's health; elsewhere the
    // wait ends when a signal comes: an interruption, or the capture
    // thread's wake-up.
#ifdef _WIN32
    while (!failed) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        if (g_interrupted || !output.Good()) {
#else
    while (!failed) {
        const int signal = sigwaitinfo(&signals, nullptr);
        if (signal == SIGINT || signal == SIGTERM || !output.Good()) {
#endif
            stop();
            return output.Status();
        }
    }
    stop();
    std::lock_guard<std::mutex> lock(mutex);
    return Fail(failure);
}

// One source a line: its name (what --source takes), "yes" for the server's
// default input else "no", and its description.
int ListSources(const ListenArguments& arguments, Output& output) {
    const SourceList list = ListAudioSources();
    if (!list.ok)
        return Fail(list.why);
    if (arguments.header && !output.Line("name\tdefault\tdescription"))
        return output.Status();
    for (const AudioSource& source : list.sources)
        if (!output.Line(source.name + "\t" + (source.name == list.defaultSource ? "yes" : "no") + "\t" +
                         source.description))
            break;
    return output.Status();
}

// The tunings' display names, one a line, in list order: what --tuning takes.
int ListTunings(Output& output) {
    for (const tuning::Tuning& t : tuning::Tunings())
        if (!output.Line(t.name))
            break;
    return output.Status();
}

}  // namespace

int RunCommandLineTuner(const ListenArguments& arguments, double referenceHz, int tuningPosition) {
    if (!arguments.error.empty())
        return Fail(arguments.error);
    // A reader that goes away shows as EPIPE on the next write, which ends
    // the program quietly (Output), not as a signal that kills it.
#ifdef SIGPIPE
    signal(SIGPIPE, SIG_IGN);
#endif
    Output output(arguments, arguments.referenceHz.value_or(referenceHz));
    if (arguments.listSources)
        return ListSources(arguments, output);
    if (arguments.listTunings)
        return ListTunings(output);
    const int position = arguments.tuning.value_or(tuningPosition);
    if (position < 0 || position >= tuning::kTuningCount)
        return Fail("no tuning at position " + std::to_string(position));
    const StringNotes notes = arguments.strings ? &tuning::Tunings()[position].notes : nullptr;
    if (arguments.header &&
        !output.Line(notes ? "seconds\tstring 6\tstring 5\tstring 4\tstring 3\tstring 2\tstring 1"
                           : "seconds\tnote\thz\tcents"))
        return output.Status();
    if (!arguments.file.empty()) {
        try {
            return FromFile(arguments.file, output, notes);
        } catch (const std::bad_alloc&) {
            return Fail(arguments.file + ": not enough memory");
        }
    }
    return FromCapture(arguments.source, output, notes);
}

}  // namespace listener
