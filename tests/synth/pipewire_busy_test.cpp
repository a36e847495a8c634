// SPDX-License-Identifier: GPL-3.0-or-later
// The synthesizer sounding through PipeWire's PulseAudio service, as most
// current desktops run it: a private pipewire, wireplumber and
// pipewire-pulse with a null sink (tests/services/pipewire.sh), the note
// recorded from the sink's monitor and measured. Skips only where PipeWire
// cannot start.
#include "synth/synth_port.h"
#include "support/busy_processes.h"
#include "support/reference_tone.h"
#include "support/simple_stream.h"
#include "synth/note_pitch.h"
#include "synth/pitch_measure.h"
#include "support/soundfont.h"

#include <gtest/gtest.h>
#include <pulse/error.h>
#include <pulse/simple.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

constexpr int kRecordRate = 48000;

// A PipeWire server of our own, stopped at the end.
class PipeWire {
public:
    PipeWire() {
        char pattern[] = "/tmp/strumlight-pipewire-XXXXXX";
        if (mkdtemp(pattern) == nullptr) {
            why_ = "no temporary folder";
            return;
        }
        dir_ = pattern;
        const std::string command = Script() + " start " + dir_ + " 2>&1";
        FILE* out = popen(command.c_str(), "r");
        std::string text;
        char line[512];
        while (out != nullptr && std::fgets(line, sizeof line, out) != nullptr)
            text += line;
        const int status = out != nullptr ? pclose(out) : -1;
        const std::string key = "PULSE_SERVER=";
        const auto at = text.find(key);
        if (status == 0 && at != std::string::npos) {
            server_ = text.substr(at + key.size());
            server_.erase(server_.find_last_not_of("\r\n") + 1);
        } else {
            why_ = text.empty() ? "tests/services/pipewire.sh failed" : text;
        }
    }
    ~PipeWire() {
        if (dir_.empty())
            return;
        std::system((Script() + " stop " + dir_).c_str());
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    const std::string& Server() const { return server_; }  // empty when it did not start
    // Another null sink beside "nullsink", recorded through NAME.monitor.
    bool AddSink(const std::string& name) const {
        const std::string command = "pactl --server=" + server_ + " load-module module-null-sink sink_name=" + name +
                                    " >/dev/null 2>&1";
        return !server_.empty() && std::system(command.c_str()) == 0;
    }
    // Makes the server mix `frames` at a time whatever its streams ask for;
    // 0 lets the streams set it again.
    bool ForceCycle(int frames) const {
        const std::string command = "XDG_RUNTIME_DIR=" + dir_ + " PIPEWIRE_RUNTIME_DIR=" + dir_ +
                                    " pw-metadata -n settings 0 clock.force-quantum " + std::to_string(frames) +
                                    " >/dev/null 2>&1";
        return !server_.empty() && std::system(command.c_str()) == 0;
    }
    const std::string& Why() const { return why_; }

private:
    static std::string Script() { return STRUMLIGHT_SERVICES_DIR "/pipewire.sh"; }
    std::string dir_, server_, why_;
};

// Records a source of `server` on a thread of its own.
class Recorder {
public:
    bool Start(const std::string& server, const std::string& source, std::string* why) {
        const pa_sample_spec format{PA_SAMPLE_FLOAT32NE, kRecordRate, 1};
        pa_buffer_attr attr{};
        attr.maxlength = static_cast<std::uint32_t>(-1);
        attr.fragsize = 480 * sizeof(float);
        return stream_.Start(
            server, "strumlight-test", PA_STREAM_RECORD, source, "monitor", format, attr,
            [this, chunk = std::vector<float>(480)](pa_simple* pa) mutable {
                int err = 0;
                if (pa_simple_read(pa, chunk.data(), chunk.size() * sizeof(float), &err) < 0)
                    return false;
                std::lock_guard<std::mutex> lock(m_);
                samples_.insert(samples_.end(), chunk.begin(), chunk.end());
                return true;
            },
            why);
    }
    std::vector<float> Stop() {
        stream_.Stop();
        std::lock_guard<std::mutex> lock(m_);
        return samples_;
    }

private:
    std::mutex m_;
    std::vector<float> samples_;
    testing_support::SimpleStream stream_;  // last: its thread ends before the samples go
};

bool Sounding(float s) { return std::fabs(s) > 1e-6f; }

// Where a struck note starts: its first sample at 0.01 or more. The note
// before still fades in the recording when the next one is struck (a guitar
// voice rings on for seconds after its note-off), a few ten-thousandths at
// most by then, flickering to zero and back as it dies; neither its first
// sample nor its flicker belongs to the new note.
long Onset(const std::vector<float>& s) {
    const auto at = std::find_if(s.begin(), s.end(), [](float x) { return std::fabs(x) >= 0.01f; });
    return at == s.end() ? -1 : static_cast<long>(at - s.begin());
}

// Silent runs of 1 ms or more between `from` and `to`, as "start ms (length ms)".
std::vector<std::string> Gaps(const std::vector<float>& s, long from, long to) {
    std::vector<std::string> gaps;
    long run = 0;
    for (long i = from; i <= to; ++i) {
        if (i < to && !Sounding(s[static_cast<std::size_t>(i)])) {
            ++run;
            continue;
        }
        if (run >= kRecordRate / 1000) {
            char text[64];
            std::snprintf(text, sizeof text, "%ld ms (%.1f ms long)", 1000 * (i - run - from) / kRecordRate,
                          1000.0 * run / kRecordRate);
            gaps.push_back(text);
        }
        run = 0;
    }
    return gaps;
}

}  // namespace

// The note before fading at the start of a recording, then a note with one
// mixing cycle (256 frames) missing: the onset is the new note's, and the one
// silence inside it is the only gap.
TEST(SynthPipeWire, TheNoteBeforeFadingIsNeitherTheOnsetNorAGap) {
    std::vector<float> s;
    for (int i = 0; i < kRecordRate / 3; ++i)  // a dying tail: 0.0009 and less, with silent runs of 2 ms
        s.push_back((i / 96) % 2 == 0 ? 0.0009f * static_cast<float>(std::sin(i * 0.05)) : 0.0f);
    const long struck = static_cast<long>(s.size());
    for (int i = 1; i <= 2 * kRecordRate; ++i)
        s.push_back(0.3f * static_cast<float>(std::sin(2 * M_PI * 330.0 * i / kRecordRate)));
    const long dropped = struck + kRecordRate / 2 + 7;  // 500.1 ms in, where the tone is not at a zero crossing
    std::fill(s.begin() + dropped, s.begin() + dropped + 256, 0.0f);

    const long onset = Onset(s);
    EXPECT_EQ(onset, struck);
    const auto gaps = Gaps(s, onset, onset + static_cast<long>(1.9 * kRecordRate));
    ASSERT_EQ(gaps.size(), 1u);
    EXPECT_EQ(gaps[0].substr(0, 6), "500 ms");
}

// Each string's note of the standard tuning on the steel guitar, held two
// seconds while every processor is kept busy: the recording starts with the
// note, never falls silent while it is held, and sounds the pitch the same
// synthesizer renders offline, within a cent of equal temperament.
// Meanwhile a plain client plays a steady tone to a second null sink of the
// same server with the same buffering as ours. Where that tone falls silent
// too, the server itself skipped mixing cycles (its threads waited, or the
// machine stalled): no client could have played without a gap then, and the
// key is heard again with a cycle long enough to ride out such stalls. A gap
// in our note while the tone played on fails; only where the server drops
// the tone even then does the test say so and skip.
TEST(SynthPipeWire, NotesSoundInTuneWithoutGapsWhileEveryProcessorIsBusy) {
    REQUIRE_SOUNDFONT();
    PipeWire server;
    if (server.Server().empty())
        GTEST_SKIP() << "PipeWire cannot start here: " << server.Why();
    ASSERT_TRUE(server.AddSink("refsink"));

    synth::SynthConfig config = synth::MidiMapperConfig({25});
    config.audioDrivers = {"pulseaudio"};
    config.pulseServer = server.Server();
    auto port = synth::CreateSynthesizerPort(config);
    ASSERT_EQ(port->Open(), winmm::MMSYSERR_NOERROR);
    EXPECT_EQ(port->AudioDriver(), "pulseaudio");
    port->ShortMessage(0x000019C1u);  // steel-string guitar on channel 1

    const int program = 25;
    const double kHeld = 2.0;
    // One hearing of `key`: our note recorded from the null sink, and the
    // plain client's tone from the second sink over the same seconds.
    struct Take {
        std::vector<float> recorded;
        long onset = -1;
        std::vector<std::string> gaps, toneGaps;
        std::string lost;  // what the server's capture lost, if anything
    };
    const auto play = [&](int key, std::chrono::milliseconds afterRelease, Take* take) {
        Recorder recorder, referenceRecorder;
        testing_support::ReferenceTone reference;
        std::string why;
        ASSERT_TRUE(recorder.Start(server.Server(), "nullsink.monitor", &why)) << why;
        ASSERT_TRUE(referenceRecorder.Start(server.Server(), "refsink.monitor", &why)) << why;
        ASSERT_TRUE(reference.Start(server.Server(), "refsink", 440.0, config.pulseQueueFrames,
                                    config.normalBuffering.pulsePeriodSize / 2, &why))
            << why;
        std::vector<float> referenceRecorded;
        {
            testing_support::BusyProcesses busy(static_cast<int>(std::max(2u, std::thread::hardware_concurrency())));
            std::this_thread::sleep_for(300ms);
            port->ShortMessage(0x007F0091u | (static_cast<std::uint32_t>(key) << 8));
            std::this_thread::sleep_for(std::chrono::duration<double>(kHeld));
            port->ShortMessage(0x00000081u | (static_cast<std::uint32_t>(key) << 8));
            std::this_thread::sleep_for(afterRelease);
            take->recorded = recorder.Stop();
            referenceRecorded = referenceRecorder.Stop();
        }
        reference.Stop();

        take->onset = Onset(take->recorded);
        ASSERT_GE(take->onset, 0) << "nothing was heard";
        const long heldEnd = take->onset + static_cast<long>((kHeld - 0.1) * kRecordRate);
        const long size = static_cast<long>(take->recorded.size());
        if (heldEnd > size) {
            // Samples went missing on the way to the recorder: whatever we
            // play, the server's capture lost them.
            take->lost = "the recording lost " + std::to_string(1000 * (heldEnd - size) / kRecordRate) +
                         " ms or more of the note's seconds";
            return;
        }
        take->gaps = Gaps(take->recorded, take->onset, heldEnd);
        // The tone, from its first sound to the end of the busy seconds.
        const auto toneFirst = std::find_if(referenceRecorded.begin(), referenceRecorded.end(), Sounding);
        ASSERT_NE(toneFirst, referenceRecorded.end()) << "the reference tone was not heard";
        take->toneGaps = Gaps(referenceRecorded, toneFirst - referenceRecorded.begin(),
                              static_cast<long>(referenceRecorded.size()) - kRecordRate / 10);
    };
    const auto dropped = [](const Take& take) {
        return !take.lost.empty() || (!take.gaps.empty() && !take.toneGaps.empty());
    };
    const auto describe = [](const Take& take) {
        if (!take.lost.empty())
            return take.lost;
        return std::to_string(take.gaps.size()) + " gaps in the note, " + std::to_string(take.toneGaps.size()) +
               " in a plain client's tone at the same time" +
               (take.toneGaps.empty() ? std::string() : " (the first at " + take.toneGaps.front() + ")");
    };

    std::string serverDropped;
    bool lengthened = false;
    for (const int key : {40, 64}) {
        SCOPED_TRACE("key " + std::to_string(key));
        if (lengthened && !server.ForceCycle(0)) {  // each key is heard first at the cycle our stream sets
            ADD_FAILURE() << "pw-metadata could not give the server its own cycle back";
            return;
        }
        lengthened = false;
        Take take;
        play(key, 300ms, &take);
        if (HasFatalFailure())
            return;
        const auto cycle = [&] { return lengthened ? ", cycle of 8192 frames" : ""; };
        std::printf("key %d through PipeWire%s: %s\n", key, cycle(), describe(take).c_str());
        if (dropped(take)) {
            // The server lost the plain client's sound too, at the cycle our
            // stream's requests set (256 frames here). Hear the key again
            // with the server's cycle lengthened to 8192 frames (170 ms),
            // which rides out a stall of a processor for that long: the
            // clicks then sound late, but a hole of ours in the note would
            // show while the tone played on.
            if (!server.ForceCycle(8192)) {
                ADD_FAILURE() << "pw-metadata could not lengthen the server's cycle";
                return;
            }
            lengthened = true;
            const std::string first = describe(take);
            take = Take{};
            play(key, 800ms, &take);  // two long cycles more for the release to reach the recorder
            if (HasFatalFailure())
                return;
            std::printf("key %d through PipeWire%s: %s\n", key, cycle(), describe(take).c_str());
            if (dropped(take)) {
                serverDropped += "key " + std::to_string(key) + ": " + first + "; with a cycle of 8192 frames, " +
                                 describe(take) + "; ";
                continue;  // the pitch of a note with holes in it says nothing
            }
        }
        const std::vector<float>& recorded = take.recorded;
        const long onset = take.onset;
        const auto& gaps = take.gaps;
        EXPECT_TRUE(gaps.empty()) << gaps.size() << " silent runs, the first at " << gaps.front()
                                  << " into the note, while the reference tone played without a gap";

        // The settled part, as the offline pitch measurement takes it.
        const auto from = static_cast<std::size_t>(onset + synth::pitch::kSettledFrom * kRecordRate);
        const auto to = static_cast<std::size_t>(onset + synth::pitch::kSettledTo * kRecordRate);
        const double expected = synth::pitch::EqualTemperedHz(key);
        const auto heard = synth::pitch::EstimateFundamental(recorded.data() + from, to - from, kRecordRate, expected);
        ASSERT_TRUE(heard.ok) << heard.why;
        std::string why;
        const auto offline = synth::pitch::MeasureProgram(program, key, key, synth::MidiMapperConfig({program}), &why);
        ASSERT_EQ(offline.size(), 1u) << why;
        const double cents = synth::pitch::Cents(heard.hz, expected);
        std::printf("key %d through PipeWire%s: %.3f Hz, %+.3f cents (offline %+.3f cents), %zu gaps\n", key,
                    cycle(), heard.hz, cents, offline[0].cents, gaps.size());
        EXPECT_LE(std::fabs(cents), 1.0);
        EXPECT_NEAR(cents, offline[0].cents, 0.1);
    }
    EXPECT_EQ(port->Close(), winmm::MMSYSERR_NOERROR);
    if (!serverDropped.empty() && !HasFailure())
        GTEST_SKIP() << "PipeWire itself skipped mixing cycles on this machine while every processor was busy: "
                     << serverDropped;
}
