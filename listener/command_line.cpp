#include "listener/command_line.h"

#include "listener/listener.h"
#include "listener/reading_line.h"
#include "listener/wav_file.h"

#include <signal.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <new>

namespace listener {

ListenArguments ParseListenArguments(const std::vector<std::string>& arguments) {
    ListenArguments parsed;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& a = arguments[i];
        auto value = [&](std::string& into) {
            if (i + 1 >= arguments.size() || arguments[i + 1].empty()) {
                parsed.error = a + " needs a value";
                return;
            }
            into = arguments[++i];
        };
        if (a == "--listen")
            parsed.listen = true;
        else if (a == "--stdout")
            parsed.toStdout = true;
        else if (a == "--source")
            value(parsed.source);
        else if (a.rfind("--source=", 0) == 0)
            parsed.source = a.substr(9);
        else if (a == "--file")
            value(parsed.file);
        else if (a.rfind("--file=", 0) == 0)
            parsed.file = a.substr(7);
    }
    if (parsed.error.empty() && !parsed.listen && (parsed.toStdout || !parsed.source.empty() || !parsed.file.empty()))
        parsed.error = "--stdout, --source and --file go with --listen";
    if (parsed.error.empty() && !parsed.file.empty() && !parsed.source.empty())
        parsed.error = "--file and --source exclude each other";
    if (parsed.error.empty() && !parsed.file.empty() && !parsed.toStdout)
        parsed.error = "--file goes with --stdout";
    return parsed;
}

namespace {

void PrintLine(const std::string& line) {
    std::fputs(line.c_str(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

int Fail(const std::string& why) {
    std::fprintf(stderr, "strumlight: %s\n", why.c_str());
    return 2;
}

int FromFile(const std::string& path, double referenceHz) {
    // Block by block: a recording of any length takes the same memory.
    WavStream stream;
    if (!stream.Open(path))
        return Fail(path + ": " + stream.Why());
    PitchDetector detector(stream.SampleRate());
    std::vector<float> block;
    while (stream.Read(block, 1 << 16))
        detector.Push(block.data(), block.size(), [&](const PitchReading& r) {
            PrintLine(FormatReadingLine(r.seconds, r.hz, referenceHz));
        });
    if (!stream.Why().empty())
        return Fail(path + ": " + stream.Why());
    return 0;
}

int FromCapture(const std::string& source, double referenceHz) {
    // SIGINT and SIGTERM are taken by this thread alone (blocked before the
    // capture thread starts, so it inherits the mask).
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    std::mutex mutex;
    std::string failure;
    std::atomic<bool> failed{false};
    Listener listener;
    CaptureOptions capture;
    capture.source = source;
    listener.Start(
        capture, DetectorOptions(),
        [referenceHz](const PitchReading& r) { PrintLine(FormatReadingLine(r.seconds, r.hz, referenceHz)); },
        [&](const std::string& why) {
            std::lock_guard<std::mutex> lock(mutex);
            failure = why;
            failed = true;
        });
    // Ten looks a second at the capture's health; a signal ends the wait at once.
    const timespec tick{0, 100 * 1000 * 1000};
    while (!failed) {
        const int signal = sigtimedwait(&signals, nullptr, &tick);
        if (signal == SIGINT || signal == SIGTERM) {
            listener.Stop(true);
            return 0;
        }
    }
    listener.Stop(true);
    std::lock_guard<std::mutex> lock(mutex);
    return Fail(failure);
}

}  // namespace

int RunCommandLineTuner(const ListenArguments& arguments, double referenceHz) {
    if (!arguments.error.empty())
        return Fail(arguments.error);
    // A reader that goes away ends the program quietly.
    signal(SIGPIPE, SIG_DFL);
    if (!arguments.file.empty()) {
        try {
            return FromFile(arguments.file, referenceHz);
        } catch (const std::bad_alloc&) {
            return Fail(arguments.file + ": not enough memory");
        }
    }
    return FromCapture(arguments.source, referenceHz);
}

}  // namespace listener
