// SPDX-License-Identifier: GPL-3.0-or-later
// The capture's contract where no sound is needed: an input that does not
// exist fails once, on the capture's thread, with one line that names it;
// and Stop(true) returns at once with nothing called after it.
#include "listener/capture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

namespace {

using listener::Capture;
using listener::CaptureOptions;
using Clock = std::chrono::steady_clock;

// The failure callback and the test share failures, why and where under one mutex. They are
// declared before capture, so they are destroyed after it and outlive its thread.
TEST(ListenerCapture, AnInputThatDoesNotExistFailsOnceWithOneLineNamingIt) {
    std::mutex mutex;
    std::condition_variable changed;
    int failures = 0;
    std::string why;
    std::thread::id caller = std::this_thread::get_id(), where;
    Capture capture;
    CaptureOptions options;
    options.source = "no-such-input-4711";
    capture.Start(
        options, [](const float*, std::size_t) {},
        [&](const std::string& reason) {
            std::lock_guard<std::mutex> lock(mutex);
            ++failures;
            why = reason;
            where = std::this_thread::get_id();
            changed.notify_all();
        });
    {
        // The predicate also covers a failure told before this wait begins, when the notify would
        // find nobody waiting.
        std::unique_lock<std::mutex> lock(mutex);
        ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(20), [&] { return failures > 0; }));
    }
    // The callback runs on the capture's own thread, so Running() may still be true for a moment
    // after the notice; poll instead of checking once.
    const auto deadline = Clock::now() + std::chrono::seconds(5);
    while (capture.Running() && Clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_FALSE(capture.Running()) << "the capture ended with its failure";
    // Waiting for the stop first makes the count final: a second failure would have been counted
    // by now.
    capture.Stop(true);
    std::lock_guard<std::mutex> lock(mutex);
    EXPECT_EQ(failures, 1);
    EXPECT_NE(where, caller);
    EXPECT_NE(why.find("no-such-input-4711"), std::string::npos) << why;
    EXPECT_EQ(why.find('\n'), std::string::npos) << why;
}

TEST(ListenerCapture, StopWithWaitReturnsPromptlyAndNothingIsCalledAfterIt) {
    // The rounds stop after 0, 40, 80, 120 and 160 ms, to meet the capture at different stages of
    // its start.
    for (int round = 0; round < 5; ++round) {
        std::atomic<bool> stopped{false};
        std::atomic<int> late{0};
        Capture capture;
        capture.Start(
            CaptureOptions(),
            [&](const float*, std::size_t) {
                if (stopped)
                    ++late;
            },
            [&](const std::string&) {
                if (stopped)
                    ++late;
            });
        std::this_thread::sleep_for(std::chrono::milliseconds(round * 40));
        const auto before = Clock::now();
        capture.Stop(true);
        // Set only once Stop has returned, so a callback that runs during Stop is not counted as
        // late.
        stopped = true;
        EXPECT_LT(Clock::now() - before, std::chrono::seconds(2)) << "round " << round;
        EXPECT_FALSE(capture.Running());
        // Gives a stray callback 20 ms to show itself before the count is read.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_EQ(late, 0) << "round " << round;
    }
}

}  // namespace
