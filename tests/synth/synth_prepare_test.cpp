// SPDX-License-Identifier: GPL-3.0-or-later
// The synthesizer made ahead of Open.
#include "synth/synth_engine.h"
#include "synth/synth_port.h"
#include "support/soundfont.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

namespace {

using synth::SynthConfig;
using namespace std::chrono_literals;


// Checks that work done ahead of Open leaves its result codes and messages unchanged. The port
// tests share a configuration whose only driver is PulseAudio at a socket path that does not
// exist, so Open gets no output even where a sound server runs. One test goes below the port and
// passes a single instance through ConnectAudioServer and OpenDriver, because the early connection
// is kept in that instance.
SynthConfig NoAudioConfig() {
    SynthConfig config = synth::DefaultSynthConfig();
    config.audioDrivers = {"pulseaudio"};
    config.pulseServer = "unix:/nonexistent/strumlight-test-socket";
    return config;
}

TEST(SynthPrepare, OpenUsesThePreparedSynthesizerAndReportsAsBefore) {
    REQUIRE_SOUNDFONT();
    auto port = synth::CreateSynthesizerPort(NoAudioConfig());
    port->Prepare();
    port->Prepare();  // a second call changes nothing
    // Capture starts after Prepare has returned twice, so the message checked below cannot come
    // from those calls themselves.
    testing::internal::CaptureStderr();
    EXPECT_EQ(port->Open(), winmm::MMSYSERR_NODRIVER);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("no audio output"), std::string::npos) << err;
    EXPECT_EQ(port->Soundfont(), "");
    // The prepared synthesizer went with that open; the next makes its own.
    testing::internal::CaptureStderr();
    EXPECT_EQ(port->Open(), winmm::MMSYSERR_NODRIVER);
    testing::internal::GetCapturedStderr();
}

TEST(SynthPrepare, WithoutASoundfontOpenFailsAsBefore) {
    SynthConfig config = NoAudioConfig();
    config.soundfonts = {"/nonexistent/strumlight.sf2"};
    auto port = synth::CreateSynthesizerPort(config);
    port->Prepare();
    testing::internal::CaptureStderr();
    // Soundfont and audio socket are both missing here; MMSYSERR_ERROR instead of
    // MMSYSERR_NODRIVER shows that the soundfont failure is the one reported.
    EXPECT_EQ(port->Open(), winmm::MMSYSERR_ERROR);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("no General MIDI soundfont"), std::string::npos) << err;
}

TEST(SynthPrepare, TheAudioServerIsConnectedAheadAndTheFirstOutputUsesThatConnection) {
    REQUIRE_SOUNDFONT();
    SynthConfig config = synth::DefaultSynthConfig();
    std::string error;
    auto instance = synth::CreateInstance(config, config.sampleRate, &error);
    ASSERT_TRUE(instance) << error;

    // Only when PulseAudio is the first driver to try.
    config.audioDrivers = {"alsa", "pulseaudio"};
    synth::ConnectAudioServer(config, *instance);
    EXPECT_EQ(instance->pulseConnection, nullptr);
    // No server: nothing kept, nothing said; the output reports it.
    config.audioDrivers = {"pulseaudio"};
    config.pulseServer = "unix:/nonexistent/strumlight-test-socket";
    testing::internal::CaptureStderr();
    synth::ConnectAudioServer(config, *instance);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(instance->pulseConnection, nullptr);

    config.pulseServer.clear();
    synth::ConnectAudioServer(config, *instance);
    // Null here means no connection was made, which skips only the rest; the checks above have
    // already run.
    if (instance->pulseConnection == nullptr)
        GTEST_SKIP() << "no PulseAudio server";
    const auto* ahead = instance->pulseConnection.get();
    double deviceRate = 0;
    auto output = synth::OpenDriver(config, "pulseaudio", *instance, &error, &deviceRate);
    ASSERT_NE(output, nullptr) << error;
    // An unchanged address shows that OpenDriver left the connection in the instance instead of
    // replacing it with another.
    EXPECT_EQ(instance->pulseConnection.get(), ahead);
}

// Has no expectations: it passes when reset() returns without a crash or a hang.
TEST(SynthPrepare, APreparedPortThatIsNeverOpenedGoesQuietly) {
    auto port = synth::CreateSynthesizerPort(NoAudioConfig());
    port->Prepare();
    port.reset();  // waits for the helper, releases what it made
}

}  // namespace
