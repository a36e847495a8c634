// A plain client's steady tone, played to a sink of the same audio server
// at the same time as our sound, to tell the server's own dropouts from
// ours: when the server skips a mixing cycle (a sound server whose threads
// wait behind busy processes, or a machine that stalls for tens of
// milliseconds), the tone falls silent too. libpulse's simple API on a
// thread of its own, with the buffering the caller asks for.
#pragma once

#include <pulse/error.h>
#include <pulse/simple.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

namespace testing_support {

class ReferenceTone {
public:
    ReferenceTone() = default;
    ReferenceTone(const ReferenceTone&) = delete;
    ReferenceTone& operator=(const ReferenceTone&) = delete;
    ~ReferenceTone() { Stop(); }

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
        int err = 0;
        pa_ = pa_simple_new(server.empty() ? nullptr : server.c_str(), "strumlight-reference", PA_STREAM_PLAYBACK,
                            sink.c_str(), "reference tone", &format, nullptr, &attr, &err);
        if (pa_ == nullptr) {
            *why = pa_strerror(err);
            return false;
        }
        running_ = true;
        thread_ = std::thread([this, hz, requestFrames] {
            // Written a request's worth at a time: the call blocks while
            // the server's queue is full, which paces the loop.
            std::vector<float> chunk(static_cast<std::size_t>(requestFrames > 0 ? requestFrames : 1024));
            const double step = 2.0 * M_PI * hz / kRate;
            double phase = 0;
            while (running_) {
                for (float& s : chunk) {
                    s = static_cast<float>(0.25 * std::sin(phase));
                    phase = std::fmod(phase + step, 2.0 * M_PI);
                }
                int err = 0;
                if (pa_simple_write(pa_, chunk.data(), chunk.size() * sizeof(float), &err) < 0)
                    break;
            }
        });
        return true;
    }

    void Stop() {
        running_ = false;
        if (thread_.joinable())
            thread_.join();
        if (pa_ != nullptr)
            pa_simple_free(pa_);
        pa_ = nullptr;
    }

    static constexpr int kRate = 48000;

private:
    pa_simple* pa_ = nullptr;
    std::atomic<bool> running_{false};
    std::thread thread_;
};

}  // namespace testing_support
