// SPDX-License-Identifier: GPL-3.0-or-later
// Notes played through a real PulseAudio server while both processors are
// busy come out whole: not one stretch of silence inside a note, as heard
// from the server's own recording of its sink, and no underflow reported by
// the server. The server runs at normal priority, as on desktops without
// real-time rights: it is the one that falls behind, and the sound the
// output keeps queued at it has to cover for it from the first note on.
#include "synth/synth_port.h"
#include "support/private_pulse.h"
#include "support/sink_recording.h"
#include "support/soundfont.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <sstream>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

constexpr int kRate = 48000;  // the null sink's and the recording's: nothing resampled

// Threads that spin for as long as this lives. The test runs two per
// processor: every processor busy, and the server waiting behind two of
// them whenever it wakes (with one per processor, a short queue ran dry in
// only some runs here; with two, in every run).
class BusyThreads {
public:
    explicit BusyThreads(int count) {
        for (int i = 0; i < count; ++i)
            threads_.emplace_back([this] {
                volatile unsigned long spin = 0;
                while (!stop_.load(std::memory_order_relaxed))
                    spin = spin + 1;
            });
    }
    ~BusyThreads() {
        stop_ = true;
        for (auto& t : threads_)
            t.join();
    }

private:
    std::atomic<bool> stop_{false};
    std::vector<std::thread> threads_;
};

struct Note {
    long onset = 0;
    std::vector<double> gapsMs;  // where a silence starts, from the onset
};

// Notes are stretches of sound between silences of at least `pause`; a
// shorter silent run of `minRun` samples or more inside one, right after
// sound well above the fading tail of a released note (at least 0.01 in the
// 10 ms before it), is a gap. A sounding note never rests at zero for even
// two samples.
bool Loud(const std::vector<float>& s, long before) {
    float peak = 0.0f;
    for (long k = std::max(0L, before - kRate / 100); k < before; ++k)
        peak = std::max(peak, std::fabs(s[k]));
    return peak >= 0.01f;
}

std::vector<Note> FindNotes(const std::vector<float>& s, double pause, long minRun) {
    std::vector<Note> notes;
    const long ended = static_cast<long>(pause * kRate);
    long quiet = ended;  // the recording starts in silence
    const long n = static_cast<long>(s.size());
    for (long i = 0; i < n; ++i) {
        if (std::fabs(s[i]) <= 1e-6f) {
            ++quiet;
            continue;
        }
        if (quiet >= ended) {
            notes.push_back(Note{i, {}});
        } else if (quiet >= minRun && Loud(s, i - quiet)) {
            notes.back().gapsMs.push_back(1000.0 * (i - quiet - notes.back().onset) / kRate);
        }
        quiet = 0;
    }
    return notes;
}

TEST(SynthGapsUnderLoad, NotesThroughARealServerHaveNoGapWithBothProcessorsBusy) {
    REQUIRE_SOUNDFONT();
    testing_support::PrivatePulse pulse;
    if (!pulse.Running())
        GTEST_SKIP() << "a PulseAudio server cannot start here: " << pulse.Why();
    testing_support::SinkRecording recording(pulse, kRate);
    ASSERT_TRUE(recording.Running()) << "parec (pulseaudio-utils) is needed to record the server";

    synth::SynthConfig config = synth::DefaultSynthConfig();
    config.pulseServer = pulse.Server();
    config.audioDrivers = {"pulseaudio"};
    auto port = synth::CreateSynthesizerPort(config);
    ASSERT_EQ(port->Open(), winmm::MMSYSERR_NOERROR) << pulse.Log();
    ASSERT_EQ(port->AudioDriver(), "pulseaudio");
    port->ShortMessage(0x000018C1u);  // nylon-string guitar on channel 1, as the window selects it

    // The six strings: three after a silence each (the output is flushed
    // and filled anew), then three one after another, each started as the
    // one before ends (the queued sound is then replaced, twice a note).
    const int kApart[] = {64, 59, 55};
    const int kChained[] = {50, 45, 40};
    {
        BusyThreads busy(2 * static_cast<int>(std::max(1u, std::thread::hardware_concurrency())));
        std::this_thread::sleep_for(200ms);
        const auto on = [&](int note) { port->ShortMessage(0x007F0091u | static_cast<std::uint32_t>(note) << 8); };
        const auto off = [&](int note) { port->ShortMessage(0x00000081u | static_cast<std::uint32_t>(note) << 8); };
        const auto silence = [&] {
            for (int i = 0; i < 300 && port->ActiveVoices() > 0; ++i)
                std::this_thread::sleep_for(10ms);
            // The synthesizer renders ahead of what is heard by the queue
            // the output keeps: wait that long again for a silence heard.
            std::this_thread::sleep_for(700ms);
        };
        for (int note : kApart) {
            on(note);
            std::this_thread::sleep_for(1500ms);
            off(note);
            silence();
        }
        for (std::size_t k = 0; k < std::size(kChained); ++k) {
            if (k > 0)
                off(kChained[k - 1]);
            on(kChained[k]);
            std::this_thread::sleep_for(1200ms);
        }
        off(kChained[std::size(kChained) - 1]);
        silence();
    }
    const long underflows = port->UnderflowCount();
    const int buffered = port->AudioBufferFrames();
    port->Close();
    std::this_thread::sleep_for(100ms);

    const std::vector<float> recorded = recording.Stop();
    const auto notes = FindNotes(recorded, 0.15, 4);
    std::ostringstream onsets;
    for (const Note& note : notes)
        onsets << " " << 1000.0 * note.onset / kRate << " ms";
    ASSERT_EQ(notes.size(), std::size(kApart) + 1)
        << "a note missing, or cut in two by a long silence; sounds start at" << onsets.str() << " of "
        << 1000.0 * static_cast<double>(recorded.size()) / kRate << " ms recorded";
    std::ostringstream found;
    int gaps = 0;
    for (std::size_t i = 0; i < notes.size(); ++i) {
        gaps += static_cast<int>(notes[i].gapsMs.size());
        for (double at : notes[i].gapsMs)
            found << " sound " << i + 1 << " at " << at << " ms;";
    }
    EXPECT_EQ(gaps, 0) << "silences inside notes:" << found.str() << " (" << buffered << " frames queued at the end)";
    EXPECT_EQ(underflows, 0) << "the server ran out of sound this many times";
}

}  // namespace
