// SPDX-License-Identifier: GPL-3.0-or-later
// The output keeps a deep queue of sound at the server, so that a server
// that falls behind never runs it dry. A note started while another sounds
// must not wait behind that queue: the queued sound is replaced from just
// past the server's read point. Through a real PulseAudio server, the
// recording of its sink shows when each note was heard.
#include "synth/synth_port.h"
#include "support/private_pulse.h"
#include "support/sink_recording.h"
#include "support/soundfont.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr int kRate = 48000;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// The first sample from `from` on whose magnitude reaches `level`, or -1.
long FirstAbove(const std::vector<float>& s, long from, float level) {
    for (long i = std::max(0L, from); i < static_cast<long>(s.size()); ++i)
        if (std::fabs(s[i]) >= level)
            return i;
    return -1;
}

}  // namespace

// A soft note from a silence, then a loud one started while it sounds, then
// the loud one ended while it sounds: the loud note is heard, and then
// ends, about as soon after its message as the soft one was heard after
// its own, not a queue's length (256 ms) later.
TEST(SynthQueuedSound, ANoteStartedOrEndedWhileAnotherSoundsIsHeardAtOnce) {
    REQUIRE_SOUNDFONT();
    testing_support::PrivatePulse pulse;
    if (!pulse.Running())
        GTEST_SKIP() << "a PulseAudio server cannot start here: " << pulse.Why();
    testing_support::SinkRecording recording(pulse, kRate);
    ASSERT_TRUE(recording.Running()) << "parec (pulseaudio-utils) is needed to record the server";

    synth::SynthConfig config = synth::DefaultSynthConfig();
    config.pulseServer = pulse.Server();
    config.audioDrivers = {"pulseaudio"};
    ASSERT_GT(config.pulseQueueFrames, kRate / 10) << "this test is about a deep queue";
    auto port = synth::CreateSynthesizerPort(config);
    ASSERT_EQ(port->Open(), winmm::MMSYSERR_NOERROR) << pulse.Log();
    port->ShortMessage(0x000018C1u);  // nylon-string guitar on channel 1
    port->ShortMessage(0x000019C2u);  // steel-string guitar on channel 2

    // A first note opens the output (which takes a while); the soft note
    // then starts from a silence, as after any pause.
    port->ShortMessage(0x00012891u);
    std::this_thread::sleep_for(200ms);
    port->ShortMessage(0x00002881u);
    std::this_thread::sleep_for(1500ms);
    const long opened = static_cast<long>(recording.Frames());

    port->ShortMessage(0x00142891u);  // E2, velocity 20
    const auto soft = Clock::now();
    std::this_thread::sleep_for(1000ms);
    port->ShortMessage(0x007F4092u);  // E4, velocity 127, on channel 2
    const auto loud = Clock::now();
    std::this_thread::sleep_for(1000ms);
    port->ShortMessage(0x00004082u);  // E4 off
    const auto loudOff = Clock::now();
    std::this_thread::sleep_for(600ms);
    port->ShortMessage(0x00002881u);  // E2 off
    std::this_thread::sleep_for(800ms);
    port->Close();
    std::this_thread::sleep_for(100ms);
    const std::vector<float> s = recording.Stop();

    const long softHeard = FirstAbove(s, opened, 1e-4f);
    ASSERT_GE(softHeard, 0) << "nothing was heard";
    float softPeak = 0.0f;
    for (long i = softHeard; i < softHeard + kRate / 2 && i < static_cast<long>(s.size()); ++i)
        softPeak = std::max(softPeak, std::fabs(s[i]));
    // The loud note is heard where the sound first rises well above the soft
    // one, searched from 50 ms before it could be at the earliest.
    const double sinceSoft = Ms(loud - soft);
    const long earliest = softHeard + static_cast<long>((sinceSoft - 50.0) * kRate / 1000.0);
    const long loudHeard = FirstAbove(s, earliest, 2.5f * softPeak);
    ASSERT_GE(loudHeard, 0) << "the loud note was not heard (soft note's peak " << softPeak << ")";
    const double lateBy = 1000.0 * (loudHeard - softHeard) / kRate - sinceSoft;
    EXPECT_LT(lateBy, 60.0) << "the loud note came this much later after its note-on than the soft one";
    EXPECT_GT(lateBy, -20.0) << "the loud note cannot come before its note-on";

    // Its end: 30 ms after the note-off would be heard, the sound has fallen
    // well below the loud note's level (a guitar's release is quick), not
    // still ringing from the queue.
    const long offHeard = softHeard + static_cast<long>((Ms(loudOff - soft) + 30.0 + 60.0) * kRate / 1000.0);
    ASSERT_LT(offHeard + kRate / 50, static_cast<long>(s.size()));
    float before = 0.0f, after = 0.0f;
    for (long i = offHeard - kRate / 5 - kRate / 50; i < offHeard - kRate / 5; ++i)
        before = std::max(before, std::fabs(s[i]));
    for (long i = offHeard; i < offHeard + kRate / 50; ++i)
        after = std::max(after, std::fabs(s[i]));
    EXPECT_LT(after, 0.5f * before) << "the loud note still sounded 90 ms after its note-off";
}
