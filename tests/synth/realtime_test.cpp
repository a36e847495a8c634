// SPDX-License-Identifier: GPL-3.0-or-later
// Real-time scheduling granted by the system's RealtimeKit service, and the
// PulseAudio output offering its loop thread for it, once per connection.
#include "synth/pulse_output.h"
#include "synth/realtime_kit.h"
#include "synth/synth_engine.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

namespace {

constexpr int kSkipped = 77;

// Runs `body` in a child process, so that the limits and scheduling it
// changes stay there; its exit status: 0 passed, kSkipped, else failed.
int InChild(const std::function<int()>& body) {
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0)
        _exit(body());
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

bool Realtime() { return synth::SchedulingOf().realtime; }

rlim_t RealtimeLimit() {
    rlimit limit{};
    getrlimit(RLIMIT_RTTIME, &limit);
    return limit.rlim_max;
}

}  // namespace

TEST(RealtimeKit, WithoutASystemBusTheAnswerIsNoAndNothingChanges) {
    const int status = InChild([] {
        setenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/system_bus_socket", 1);
        const rlim_t before = RealtimeLimit();
        std::string why;
        int failures = 0;
        std::thread thread([&] {
            failures += synth::RequestRealtimeThread(gettid(), 10, &why) ? 1 : 0;
            failures += Realtime() ? 1 : 0;
        });
        thread.join();
        failures += why.rfind("no system bus: ", 0) == 0 ? 0 : 1;
        failures += RealtimeLimit() == before ? 0 : 1;
        if (failures != 0)
            std::fprintf(stderr, "answer: %s\n", why.c_str());
        return failures;
    });
    EXPECT_EQ(status, 0);
}

TEST(RealtimeKit, RaisesAThreadOfOursAndLimitsItsProcessorTime) {
    const int status = InChild([] {
        std::string why;
        bool granted = false, raised = false;
        std::thread thread([&] {
            granted = synth::RequestRealtimeThread(gettid(), 10, &why);
            raised = Realtime();
        });
        thread.join();
        // No service, or one that could not be started: rtkit-daemon limits
        // its user to a process or two, so beside the machine's own
        // rtkit-daemon the bus's attempt to start a second one fails.
        if (!granted && (why.rfind("no system bus: ", 0) == 0 || why.find("ServiceUnknown") != std::string::npos ||
                         why.find("org.freedesktop.DBus.Error.Spawn.") != std::string::npos)) {
            std::fprintf(stderr, "%s\n", why.c_str());
            return kSkipped;
        }
        if (!granted || !raised || RealtimeLimit() == RLIM_INFINITY) {
            std::fprintf(stderr, "granted %d raised %d answer: %s\n", granted, raised, why.c_str());
            return 1;
        }
        return 0;
    });
    if (status == kSkipped)
        GTEST_SKIP() << "no RealtimeKit service on this machine, or it could not start (another rtkit-daemon running)";
    EXPECT_EQ(status, 0);
}

namespace {

int Silence(void*, int len, int, float**, int nout, float* out[]) {
    for (int c = 0; c < nout; ++c)
        std::fill(out[c], out[c] + len, 0.0f);
    return 0;
}

}  // namespace

TEST(PulseOutput, ItsLoopThreadIsOfferedForRaisingOnlyWhenItDidNotInherit) {
    ASSERT_FALSE(Realtime()) << "the test's own thread runs at normal priority";
    long offered = 0;
    synth::PulseOutputOptions options;
    options.raiseLoopThread = [&](long tid) {
        offered = tid;
        return false;
    };
    std::string reason;
    auto output = synth::OpenPulseOutput(options, Silence, nullptr, &reason);
    if (output == nullptr)
        GTEST_SKIP() << "no PulseAudio server: " << reason;
    // A thread of this process, and not the one that opened the output.
    EXPECT_NE(offered, 0);
    EXPECT_NE(offered, static_cast<long>(gettid()));
    EXPECT_TRUE(std::filesystem::exists("/proc/self/task/" + std::to_string(offered)));
    output.reset();

    // An opening thread with real-time scheduling passes it on instead.
    std::thread opener([&] {
        synth::ScopedRealtime priority(10);
        if (!priority.Raised())
            return;
        offered = 0;
        output = synth::OpenPulseOutput(options, Silence, nullptr, &reason);
        EXPECT_NE(output, nullptr) << reason;
        EXPECT_EQ(offered, 0);
        output.reset();
    });
    opener.join();
}

TEST(PulseOutput, OutputsOnAKeptConnectionShareOneLoopThreadRaisedOnce) {
    int asked = 0;
    std::shared_ptr<synth::PulseConnection> kept;
    synth::PulseOutputOptions options;
    options.connection = &kept;
    options.raiseLoopThread = [&](long) {
        ++asked;
        return false;
    };
    std::string reason;
    auto output = synth::OpenPulseOutput(options, Silence, nullptr, &reason);
    if (output == nullptr)
        GTEST_SKIP() << "no PulseAudio server: " << reason;
    const long thread = output->RenderThread();
    ASSERT_NE(thread, 0);
    const std::string task = "/proc/self/task/" + std::to_string(thread);
    output.reset();
    ASSERT_NE(kept, nullptr);
    EXPECT_TRUE(std::filesystem::exists(task)) << "the loop thread outlives the output";

    output = synth::OpenPulseOutput(options, Silence, nullptr, &reason);
    ASSERT_NE(output, nullptr) << reason;
    EXPECT_EQ(output->RenderThread(), thread);
    EXPECT_EQ(asked, 1);

    output.reset();
    kept.reset();
    EXPECT_FALSE(std::filesystem::exists(task)) << "the last holder's release ends the loop thread";
}
