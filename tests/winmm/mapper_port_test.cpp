// SPDX-License-Identifier: GPL-3.0-or-later
// The system's MIDI Mapper as our port: the reference pitch reaches it as
// master tuning messages on every channel, each time it opens and whenever
// the pitch changes; the system's refusals pass through unchanged.
#include "winmm/mapper_port.h"
#include "winmm/midi_out.h"
#include "winmm/tuning_messages.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <memory>
#include <vector>

namespace {

// What a device makes of the tuning messages: per channel, the registered
// parameters' 14-bit values as last entered.
struct Decoded {
    std::map<int, std::map<int, int>> parameters;  // channel -> parameter -> value
    std::map<int, int> selected;                   // channel -> parameter selected at the end
};

Decoded Decode(const std::vector<std::uint32_t>& words) {
    Decoded d;
    std::map<int, int> high, low;
    for (const std::uint32_t w : words) {
        const int status = w & 0xFF, controller = (w >> 8) & 0xFF, value = (w >> 16) & 0xFF;
        EXPECT_EQ(status & 0xF0, 0xB0) << std::hex << w;
        EXPECT_LT(controller, 128);
        EXPECT_LT(value, 128);
        const int channel = status & 0x0F;
        if (controller == 101) high[channel] = value;
        else if (controller == 100) low[channel] = value;
        else if (controller == 6) d.parameters[channel][high[channel] << 7 | low[channel]] = value << 7;
        else if (controller == 38) d.parameters[channel][high[channel] << 7 | low[channel]] |= value;
        d.selected[channel] = high[channel] << 7 | low[channel];
    }
    return d;
}

// Cents from 440 Hz that the device plays after the messages.
double CentsPlayed(const Decoded& d, int channel) {
    const auto& p = d.parameters.at(channel);
    const int coarse = (p.at(2) >> 7) - 64;
    const double fine = (p.at(1) - 8192) * 100.0 / 8192.0;
    return 100.0 * coarse + fine;
}

TEST(MasterTuning, EveryReferencePitchIsSetOnAllChannelsWithinAHundredthOfACent) {
    for (const double hz : {440.0, 415.0, 415.3, 432.0, 442.0, 445.0, 449.9, 466.0}) {
        SCOPED_TRACE(hz);
        const std::vector<std::uint32_t> words = winmm::MasterTuningMessages(hz);
        EXPECT_EQ(words.size(), 160u);
        const Decoded d = Decode(words);
        ASSERT_EQ(d.parameters.size(), 16u);
        const double wanted = 1200.0 * std::log2(hz / 440.0);
        for (int channel = 0; channel < 16; ++channel) {
            EXPECT_NEAR(CentsPlayed(d, channel), wanted, 100.0 / 8192.0 / 2.0 + 1e-9);
            // A later data entry (another program's, or a stray one) changes nothing.
            EXPECT_EQ(d.selected.at(channel), 0x3FFF);
        }
    }
}

TEST(MasterTuning, FarPitchesTakeWholeSemitonesAndKeepTheRestWithinHalfOne) {
    struct Case { double hz; int semitones; };
    for (const Case c : {Case{440.0, 0}, Case{415.0, -1}, Case{466.0, 1}, Case{432.0, 0}, Case{220.0, -12}}) {
        SCOPED_TRACE(c.hz);
        const winmm::MasterTuning t = winmm::MasterTuningFor(c.hz);
        EXPECT_EQ(t.semitones, c.semitones);
        EXPECT_LE(std::abs(t.cents), 50.0);
    }
    EXPECT_EQ(winmm::MasterTuningFor(440.0).FineValue(), 8192);
    // Nonsense plays untuned rather than at an absurd pitch.
    EXPECT_EQ(winmm::MasterTuningFor(0.0).FineValue(), 8192);
    EXPECT_EQ(winmm::MasterTuningFor(std::nan("")).semitones, 0);
}

// The system's calls, kept.
struct FakeSystem {
    std::uint32_t openResult = winmm::MMSYSERR_NOERROR;
    int opens = 0, closes = 0;
    std::vector<std::uint32_t> sent;

    winmm::SystemMidiCalls Calls() {
        winmm::SystemMidiCalls calls;
        calls.open = [this](std::uintptr_t* handle) {
            ++opens;
            if (openResult == winmm::MMSYSERR_NOERROR)
                *handle = 0x42;
            return openResult;
        };
        calls.shortMessage = [this](std::uintptr_t handle, std::uint32_t word) {
            EXPECT_EQ(handle, 0x42u);
            sent.push_back(word);
            return winmm::MMSYSERR_NOERROR;
        };
        calls.close = [this](std::uintptr_t handle) {
            EXPECT_EQ(handle, 0x42u);
            ++closes;
            return winmm::MMSYSERR_NOERROR;
        };
        return calls;
    }
};

TEST(MapperPort, OpeningTunesEveryChannelBeforeTheFirstNote) {
    FakeSystem system;
    winmm::MapperPort port(system.Calls(), 432.0);
    ASSERT_EQ(port.Open(), winmm::MMSYSERR_NOERROR);
    ASSERT_EQ(system.sent, winmm::MasterTuningMessages(432.0));
    port.ShortMessage(0x7F2890);  // note on, channel 0, note 40 (E2), velocity 127
    EXPECT_EQ(system.sent.back(), 0x7F2890u);
    EXPECT_EQ(port.Close(), winmm::MMSYSERR_NOERROR);
    EXPECT_EQ(system.closes, 1);
    // Closed, nothing reaches the system.
    port.ShortMessage(0x7F2890);
    EXPECT_EQ(system.sent.size(), 161u);
}

TEST(MapperPort, AChangedReferencePitchPlaysAtOnceAndAtEveryLaterOpen) {
    FakeSystem system;
    winmm::MapperPort port(system.Calls(), 440.0);
    port.SetReferencePitch(445.0);  // closed: nothing sent yet
    EXPECT_TRUE(system.sent.empty());
    ASSERT_EQ(port.Open(), winmm::MMSYSERR_NOERROR);
    EXPECT_EQ(system.sent, winmm::MasterTuningMessages(445.0));
    system.sent.clear();
    port.SetReferencePitch(415.0);
    EXPECT_EQ(system.sent, winmm::MasterTuningMessages(415.0));
    ASSERT_EQ(port.Close(), winmm::MMSYSERR_NOERROR);
    system.sent.clear();
    ASSERT_EQ(port.Open(), winmm::MMSYSERR_NOERROR);
    EXPECT_EQ(system.sent, winmm::MasterTuningMessages(415.0));
}

TEST(MapperPort, TheSystemsRefusalReachesTheProgramAndNothingIsSent) {
    // Under wine without a sequencer, and on a Windows with no MIDI synthesizer,
    // the Mapper refuses with 69 (an invalid set-up).
    FakeSystem system;
    system.openResult = 69;
    winmm::SetMidiMapperPort(std::make_shared<winmm::MapperPort>(system.Calls(), 440.0));
    winmm::HMIDIOUT handle = 0;
    EXPECT_EQ(winmm::midiOutOpen(&handle, winmm::MIDI_MAPPER, 0, 0, winmm::CALLBACK_NULL), 69u);
    EXPECT_EQ(handle, 0u);
    EXPECT_TRUE(system.sent.empty());
    // Tried again, it asks the system again.
    EXPECT_EQ(winmm::midiOutOpen(&handle, winmm::MIDI_MAPPER, 0, 0, winmm::CALLBACK_NULL), 69u);
    EXPECT_EQ(system.opens, 2);
    system.openResult = winmm::MMSYSERR_NOERROR;
    ASSERT_EQ(winmm::midiOutOpen(&handle, winmm::MIDI_MAPPER, 0, 0, winmm::CALLBACK_NULL), winmm::MMSYSERR_NOERROR);
    EXPECT_EQ(winmm::midiOutShortMsg(handle, 0x7F4090), winmm::MMSYSERR_NOERROR);
    EXPECT_EQ(system.sent.back(), 0x7F4090u);
    EXPECT_EQ(winmm::midiOutClose(handle), winmm::MMSYSERR_NOERROR);
    winmm::SetMidiMapperPort(nullptr);
}

}  // namespace
