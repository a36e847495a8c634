// SPDX-License-Identifier: GPL-3.0-or-later
// The audio output pauses while nothing sounds and a note-on resumes it.
#include "synth/synth_engine.h"
#include "synth/synth_port.h"
#include "support/soundfont.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <thread>

namespace {

using synth::SynthConfig;
using namespace std::chrono_literals;


// Counts the periods the output renders, and those with sound in them, to show that a silent
// output stops rendering yet stays open and that a note-on wakes it quickly. CountPeriods is
// installed as render observer once the port is open. The counters are atomic because the test
// reads them while rendering goes on.
std::atomic<int> g_periods{0};
std::atomic<int> g_soundPeriods{0};

// One sample above 1e-6 in any channel marks the whole period as sounding, and the early return
// keeps it from being counted twice.
void CountPeriods(float* const* buffers, int channels, int frames) {
    ++g_periods;
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < frames; ++i)
            if (std::fabs(buffers[c][i]) > 1e-6f) {
                ++g_soundPeriods;
                return;
            }
}

TEST(SynthPause, ASilentOutputRendersNothingAndANoteOnResumesItAtOnce) {
    REQUIRE_SOUNDFONT();
    SynthConfig config = synth::DefaultSynthConfig();
    config.checkInterval = 20ms;
    auto port = synth::CreateSynthesizerPort(config);
    testing::internal::CaptureStderr();
    const auto opened = port->Open();
    testing::internal::GetCapturedStderr();
    if (opened == winmm::MMSYSERR_NODRIVER)
        GTEST_SKIP() << "no audio output here";
    ASSERT_EQ(opened, winmm::MMSYSERR_NOERROR);
    if (port->AudioDriver() != "pulseaudio")
        GTEST_SKIP() << "only the PulseAudio output pauses";
    synth::SetRenderObserver(CountPeriods);
    std::this_thread::sleep_for(300ms);  // nothing sounds: paused by now
    const int before = g_periods;
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(g_periods, before) << "a paused output still renders";
    EXPECT_TRUE(port->AudioRunning());  // paused, not closed

    port->ShortMessage(0x000019C1u);
    // Taken before the note-on, so the measured delay includes the call itself.
    const auto sent = std::chrono::steady_clock::now();
    port->ShortMessage(0x007F4091u);
    while (g_soundPeriods == 0 && std::chrono::steady_clock::now() - sent < 2s)
        std::this_thread::sleep_for(1ms);
    const auto heard = std::chrono::steady_clock::now() - sent;
    EXPECT_GT(g_soundPeriods, 0);
    EXPECT_LT(heard, 100ms);
    std::this_thread::sleep_for(300ms);
    // The count stood still at this value during silence, so the new periods, more than ten, stem
    // from the resumed output.
    EXPECT_GT(g_periods, before + 10);  // it renders while the note sounds
    synth::SetRenderObserver(nullptr);
    port->ShortMessage(0x00004081u);
    EXPECT_EQ(port->Close(), winmm::MMSYSERR_NOERROR);
}

}  // namespace
