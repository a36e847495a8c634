// The synthesizer made ahead of Open.
#include "platform/synth_engine.h"
#include "platform/synth_port.h"
#include "support/soundfont.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

namespace {

using platform::SynthConfig;
using namespace std::chrono_literals;


// Checks that a port prepared before Open fails with the expected codes and messages, and can be
// destroyed without being opened. The shared configuration allows only PulseAudio at a socket path
// that does not exist, so Open finds no output even where a sound server runs. Standard error is
// captured around Open because the reason for a failure is written there.
SynthConfig NoAudioConfig() {
    SynthConfig config = platform::DefaultSynthConfig();
    config.audioDrivers = {"pulseaudio"};
    config.pulseServer = "unix:/nonexistent/strumlight-test-socket";
    return config;
}

TEST(SynthPrepare, OpenUsesThePreparedSynthesizerAndReportsAsBefore) {
    REQUIRE_SOUNDFONT();
    auto port = platform::CreateSynthesizerPort(NoAudioConfig());
    port->Prepare();
    port->Prepare();  // a second call changes nothing
    testing::internal::CaptureStderr();
    EXPECT_EQ(port->Open(), platform::MMSYSERR_NODRIVER);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("no audio output"), std::string::npos) << err;
    EXPECT_EQ(port->Soundfont(), "");
    // The prepared synthesizer went with that open; the next makes its own.
    testing::internal::CaptureStderr();
    EXPECT_EQ(port->Open(), platform::MMSYSERR_NODRIVER);
    // The text is dropped, but the capture has to be ended: gtest allows one stderr capture at a
    // time.
    testing::internal::GetCapturedStderr();
}

TEST(SynthPrepare, WithoutASoundfontOpenFailsAsBefore) {
    SynthConfig config = NoAudioConfig();
    // Replaces the whole list, so the test does not depend on an installed soundfont and needs no
    // REQUIRE_SOUNDFONT.
    config.soundfonts = {"/nonexistent/strumlight.sf2"};
    auto port = platform::CreateSynthesizerPort(config);
    port->Prepare();
    testing::internal::CaptureStderr();
    EXPECT_EQ(port->Open(), platform::MMSYSERR_ERROR);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("no General MIDI soundfont"), std::string::npos) << err;
}

TEST(SynthPrepare, APreparedPortThatIsNeverOpenedGoesQuietly) {
    auto port = platform::CreateSynthesizerPort(NoAudioConfig());
    port->Prepare();
    port.reset();  // waits for the helper, releases what it made
}

}  // namespace
