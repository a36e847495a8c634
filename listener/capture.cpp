// SPDX-License-Identifier: GPL-3.0-or-later
#include "listener/capture.h"

#include "listener/fragments.h"
#include "tuning/program.h"

#include <pulse/context.h>
#include <pulse/error.h>
#include <pulse/mainloop.h>
#include <pulse/stream.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

namespace listener {

struct Capture::State {
    std::mutex mutex;  // held while a callback runs, and to clear them
    Samples onSamples;
    Failure onFailure;
    std::atomic<bool> stop{false};
    std::atomic<bool> running{false};
    std::thread thread;
    // The capture thread's main loop while it runs, so that Stop can wake
    // it (guarded by `mutex`).
    pa_mainloop* loop = nullptr;
};

namespace {

// The stream is read on the capture thread's own main loop: the server's
// fragments wake this thread and nothing else (no second thread handing
// them over, as the simple API has), a wake-up a fragment.
struct Reader {
    Capture::State& state;
    Fragments fragments;
    bool broken = false;

    void Deliver(const float* samples, std::size_t count) {
        fragments.Push(samples, count,
                       [this](const float* fragment, std::size_t frames) { return HandOn(state, fragment, frames); });
    }

    static void OnRead(pa_stream* stream, std::size_t, void* self) {
        auto& reader = *static_cast<Reader*>(self);
        for (;;) {
            const void* data = nullptr;
            std::size_t bytes = 0;
            if (pa_stream_peek(stream, &data, &bytes) < 0) {
                reader.broken = true;
                return;
            }
            if (bytes == 0)
                return;
            // A hole (data lost by the server) is skipped, as the simple API does.
            if (data != nullptr)
                reader.Deliver(static_cast<const float*>(data), bytes / sizeof(float));
            pa_stream_drop(stream);
        }
    }
};

void Run(std::shared_ptr<Capture::State> state, CaptureOptions options) {
    auto fail = [&](const std::string& why) {
        std::lock_guard<std::mutex> lock(state->mutex);
        if (!state->stop && state->onFailure)
            state->onFailure(why);
    };
    const std::string cannot =
        std::string("cannot capture") + (options.source.empty() ? "" : " from " + options.source) + ": ";

    pa_mainloop* loop = pa_mainloop_new();
    pa_context* context = loop ? pa_context_new(pa_mainloop_get_api(loop), tuning::kProgramName) : nullptr;
    pa_stream* stream = nullptr;
    {
        std::lock_guard<std::mutex> lock(state->mutex);
        state->loop = loop;
    }
    Reader reader{*state, Fragments(static_cast<std::size_t>(options.fragmentFrames))};
    // Runs the loop until `done` says so or Stop is called; false when stopped.
    auto iterateUntil = [&](auto done) {
        while (!state->stop && !done())
            if (pa_mainloop_iterate(loop, 1, nullptr) < 0)
                return false;
        return !state->stop;
    };

    if (!context) {
        fail(cannot + pa_strerror(PA_ERR_INTERNAL));
    } else if (pa_context_connect(context, options.server.empty() ? nullptr : options.server.c_str(),
                                  PA_CONTEXT_NOFLAGS, nullptr) < 0) {
        fail(cannot + pa_strerror(pa_context_errno(context)));
    } else if (iterateUntil([&] { return !PA_CONTEXT_IS_GOOD(pa_context_get_state(context)) ||
                                         pa_context_get_state(context) == PA_CONTEXT_READY; })) {
        if (pa_context_get_state(context) != PA_CONTEXT_READY) {
            fail(cannot + pa_strerror(pa_context_errno(context)));
        } else {
            pa_sample_spec format{};
            format.format = PA_SAMPLE_FLOAT32NE;
            format.rate = static_cast<uint32_t>(options.sampleRate);
            format.channels = 1;
            pa_buffer_attr attr{};
            attr.maxlength = static_cast<uint32_t>(-1);
            attr.tlength = static_cast<uint32_t>(-1);
            attr.prebuf = static_cast<uint32_t>(-1);
            attr.minreq = static_cast<uint32_t>(-1);
            attr.fragsize = static_cast<uint32_t>(options.fragmentFrames * sizeof(float));
            stream = pa_stream_new(context, "Listening", &format, nullptr);
            if (stream)
                pa_stream_set_read_callback(stream, &Reader::OnRead, &reader);
            // No timing updates: nothing here needs the stream's latency.
            if (!stream || pa_stream_connect_record(stream, options.source.empty() ? nullptr : options.source.c_str(),
                                                    &attr, PA_STREAM_ADJUST_LATENCY) < 0) {
                fail(cannot + pa_strerror(pa_context_errno(context)));
            } else if (iterateUntil([&] { return !PA_STREAM_IS_GOOD(pa_stream_get_state(stream)) ||
                                                 pa_stream_get_state(stream) == PA_STREAM_READY; })) {
                if (pa_stream_get_state(stream) != PA_STREAM_READY) {
                    fail(cannot + pa_strerror(pa_context_errno(context)));
                } else {
                    const bool running = iterateUntil([&] {
                        return reader.broken || pa_stream_get_state(stream) != PA_STREAM_READY ||
                               pa_context_get_state(context) != PA_CONTEXT_READY;
                    });
                    if (running)
                        fail(std::string("capture stopped: ") + pa_strerror(pa_context_errno(context)));
                }
            }
        }
    }
    {
        std::lock_guard<std::mutex> lock(state->mutex);
        state->loop = nullptr;
    }
    if (stream) {
        pa_stream_set_read_callback(stream, nullptr, nullptr);
        pa_stream_disconnect(stream);
        pa_stream_unref(stream);
    }
    if (context) {
        pa_context_disconnect(context);
        pa_context_unref(context);
    }
    if (loop)
        pa_mainloop_free(loop);
    state->running = false;
}

}  // namespace

Capture::Capture() = default;

Capture::~Capture() { Stop(false); }

void Capture::Start(const CaptureOptions& options, Samples onSamples, Failure onFailure) {
    Stop(false);
    state_ = std::make_shared<State>();
    state_->onSamples = std::move(onSamples);
    state_->onFailure = std::move(onFailure);
    state_->running = true;
    state_->thread = std::thread(Run, state_, options);
}

void Capture::Stop(bool wait) {
    if (!state_)
        return;
    {
        std::lock_guard<std::mutex> lock(state_->mutex);
        state_->stop = true;
        state_->onSamples = nullptr;
        state_->onFailure = nullptr;
        // A loop waiting for a fragment (or for a server that does not
        // answer) ends now, not at the next fragment.
        if (state_->loop)
            pa_mainloop_wakeup(state_->loop);
    }
    if (state_->thread.joinable()) {
        if (wait)
            state_->thread.join();
        else
            state_->thread.detach();  // holds its own share of the state
    }
    state_.reset();
}

bool Capture::Running() const { return state_ && state_->running; }

}  // namespace listener
