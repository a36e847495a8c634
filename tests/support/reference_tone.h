// SPDX-License-Identifier: GPL-3.0-or-later
// A plain client's steady tone, played to a sink of the same audio server
// at the same time as our sound, to tell the server's own dropouts from
// ours: when the server skips a mixing cycle (a sound server whose threads
// wait behind busy processes, or a machine that stalls for tens of
// milliseconds), the tone falls silent too. libpulse's simple API on a
// thread of its own, with the buffering the caller asks for.
#pragma once

#include "simple_stream.h"  // beside this header: the benches include it too

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace testing_support {

class ReferenceTone {
public:
    // Plays a sine of `hz` to `sink` of `server` (empty: the default
    // server), asking the server to keep `queueFrames` queued and to ask
    // for `requestFrames` at a time; 0 for both takes the server's own
    // buffering. Plays until Stop().
    bool Start(const std::string& server, const std::string& sink, double hz, int queueFrames, int requestFrames,
               std::string* why) {
        const pa_sample_spec format{PA_SAMPLE_FLOAT32NE, kRate, 1};
        pa_buffer_attr attr{};
        attr.maxlength = static_cast<std::uint32_t>(-1);
        attr.tlength = queueFrames > 0 ? static_cast<std::uint32_t>(queueFrames * sizeof(float))
                                       : static_cast<std::uint32_t>(-1);
        attr.minreq = requestFrames > 0 ? static_cast<std::uint32_t>(requestFrames * sizeof(float))
                                        : static_cast<std::uint32_t>(-1);
        attr.prebuf = static_cast<std::uint32_t>(-1);
        attr.fragsize = static_cast<std::uint32_t>(-1);
        // Written a request's worth at a time: the call blocks while the
        // server's queue is full, which paces the loop.
        std::vector<float> chunk(static_cast<std::size_t>(requestFrames > 0 ? requestFrames : 1024));
        const double step = 2.0 * M_PI * hz / kRate;
        return stream_.Start(
            server, "strumlight-reference", PA_STREAM_PLAYBACK, sink, "reference tone", format, attr,
            [chunk, step, phase = 0.0](pa_simple* pa) mutable {
                for (float& s : chunk) {
                    s = static_cast<float>(0.25 * std::sin(phase));
                    phase = std::fmod(phase + step, 2.0 * M_PI);
                }
                int err = 0;
                return pa_simple_write(pa, chunk.data(), chunk.size() * sizeof(float), &err) >= 0;
            },
            why);
    }

    void Stop() { stream_.Stop(); }

    static constexpr int kRate = 48000;

private:
    SimpleStream stream_;
};

}  // namespace testing_support
