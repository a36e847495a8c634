// SPDX-License-Identifier: GPL-3.0-or-later
// Records a PulseAudio source (the null sink's monitor) with the moment
// each sample was captured, and finds the silent gaps inside a note.
#pragma once

#include "tests/support/simple_stream.h"

#include <pulse/simple.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

namespace bench {

constexpr int kRecordRate = 48000;

// Records a source on its own thread; every sample gets the moment it was
// captured, from the read time less the stream's reported latency.
class Recorder {
public:
    using Clock = std::chrono::steady_clock;

    bool Start(const std::string& source, const char* client) {
        pa_sample_spec format{PA_SAMPLE_FLOAT32NE, kRecordRate, 1};
        pa_buffer_attr attr{};
        attr.maxlength = static_cast<std::uint32_t>(-1);
        attr.fragsize = kChunk * sizeof(float);
        std::string why;
        if (!stream_.Start({}, client, PA_STREAM_RECORD, source, "probe", format, attr,
                           [this](pa_simple* pa) { return Read(pa); }, &why)) {
            std::fprintf(stderr, "bench: cannot record %s: %s\n", source.c_str(), why.c_str());
            return false;
        }
        return true;
    }
    void Stop() { stream_.Stop(); }

    // Samples captured from `from` on, with the capture time of the first.
    std::vector<float> Since(Clock::time_point from, Clock::time_point* first) {
        std::lock_guard<std::mutex> lock(m_);
        std::vector<float> out;
        bool found = false;
        for (const auto& c : chunks_) {
            for (int i = 0; i < kChunk; ++i) {
                const auto at = c.lastAt - std::chrono::microseconds(static_cast<long>(
                                                 (kChunk - 1 - i) * 1e6 / kRecordRate));
                if (!found && at < from)
                    continue;
                if (!found) {
                    found = true;
                    *first = at;
                }
                out.push_back(c.samples[i]);
            }
        }
        return out;
    }

private:
    static constexpr int kChunk = 240;  // 5 ms
    struct Chunk {
        Clock::time_point lastAt;
        float samples[kChunk];
    };
    bool Read(pa_simple* pa) {
        Chunk c{};
        int err = 0;
        if (pa_simple_read(pa, c.samples, sizeof c.samples, &err) < 0)
            return false;
        const auto now = Clock::now();
        const pa_usec_t latency = pa_simple_get_latency(pa, &err);
        c.lastAt = now - std::chrono::microseconds(latency);
        std::lock_guard<std::mutex> lock(m_);
        chunks_.push_back(c);
        return true;
    }
    std::mutex m_;
    std::vector<Chunk> chunks_;
    testing_support::SimpleStream stream_;  // last: its thread ends before the chunks go
};

struct GapReport {
    long onset = -1;       // first sample at -80 dB or more (or the level asked for)
    long end = -1;         // last sounding sample
    int gaps = 0;          // silent runs of minRun samples or more in between
    double longestMs = 0;
    double totalMs = 0;
    std::vector<double> startsMs;  // from the onset
};

// The loudest of the `count` samples before `at`.
inline float PeakBefore(const std::vector<float>& s, long at, long count) {
    float peak = 0.0f;
    for (long k = std::max(0L, at - count); k < at; ++k)
        peak = std::max(peak, std::fabs(s[static_cast<std::size_t>(k)]));
    return peak;
}

// Silent runs between the first sound and `span` seconds later (the held part
// of the note; the release tail fades below any threshold by itself). A gap
// is `minRun` samples or more (default: 1 ms) with no sound at all: what the
// server inserts when a stream runs dry. A sounding note never holds still
// for even two samples, so a tenth of a millisecond is a fair minimum when
// the recording is not resampled. Only a silence right after sound well
// above a fading tail (a peak of 0.01 in the 10 ms before it) counts: a
// sixteen-bit sink plays a released note's last whisper, and the first
// samples of an attack, as one or two steps flickering to zero and back,
// 90 dB down, which is no gap.
inline GapReport FindGaps(const std::vector<float>& s, int rate, double span, long minRun = 0, float onsetLevel = 1e-4f) {
    GapReport r;
    const float silent = 1e-6f;
    // A note starts where it reaches `onsetLevel` (-80 dB unless the caller
    // knows of a louder background): the first samples of a pluck, and
    // above a sixteen-bit sink's last step of an earlier note (3e-5).
    for (long i = 0; i < static_cast<long>(s.size()); ++i) {
        const float level = std::fabs(s[i]);
        if (r.onset < 0 && level > onsetLevel)
            r.onset = i;
        if (r.onset >= 0 && level > silent)
            r.end = i;
    }
    if (r.onset < 0)
        return r;
    r.end = std::min(r.end, r.onset + static_cast<long>(span * rate));
    long run = 0;
    if (minRun <= 0)
        minRun = rate / 1000;
    for (long i = r.onset; i <= r.end + 1; ++i) {
        if (i <= r.end && std::fabs(s[i]) <= silent) {
            ++run;
            continue;
        }
        if (run >= minRun && PeakBefore(s, i - run, rate / 100) >= 0.01f) {
            ++r.gaps;
            const double ms = 1000.0 * run / rate;
            r.longestMs = std::max(r.longestMs, ms);
            r.totalMs += ms;
            r.startsMs.push_back(1000.0 * (i - run - r.onset) / rate);
        }
        run = 0;
    }
    return r;
}

}  // namespace bench
