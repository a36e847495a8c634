/*
 * Plays stereo float sound through PulseAudio, pulling it from a render function whenever the
 * server asks for more. Opening connects a context and then a stream, sleeping after each
 * connection until a state callback signals that something changed. From then on the library's
 * loop thread calls the write callback, which renders into two separate channel buffers and
 * interleaves them into memory the library lends. The opening and pausing thread shares the
 * context and stream with that thread under the loop's lock. Closing stops the thread before
 * anything it uses is released.
 */
#include "platform/pulse_output.h"

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace platform::synth {

namespace {

// One left and one right sample: 8 bytes with 4-byte floats. PulseAudio counts in bytes, the
// render function in frames.
constexpr std::size_t kFrameBytes = 2 * sizeof(float);

class PulseOutput final : public AudioOutput {
public:
    // Both are used on the loop thread, so whatever data points to must stay valid until this
    // object is destroyed.
    PulseOutput(RenderFunction render, void* data) : render_(render), data_(data) {}
    ~PulseOutput() override { Close(); }

    // Failures before the lock is taken go straight to Fail; later ones unlock first, because
    // Close joins the loop thread, which could not finish while this thread held the lock. The
    // reason pointer must not be null.
    bool Open(const PulseOutputOptions& options, std::string* reason) {
        loop_ = pa_threaded_mainloop_new();
        if (loop_ == nullptr)
            return Fail("no main loop", reason);
        pa_proplist* properties = pa_proplist_new();
        pa_proplist_sets(properties, PA_PROP_APPLICATION_NAME, "Strumlight");
        context_ = pa_context_new_with_proplist(pa_threaded_mainloop_get_api(loop_), "Strumlight",
                                                properties);
        pa_proplist_free(properties);
        if (context_ == nullptr)
            return Fail("no context", reason);
        pa_context_set_state_callback(context_, &PulseOutput::OnContextState, this);
        // A null server name lets the library pick its default server.
        if (pa_context_connect(context_, options.server.empty() ? nullptr : options.server.c_str(),
                               PA_CONTEXT_NOFLAGS, nullptr) < 0)
            return Fail(pa_strerror(pa_context_errno(context_)), reason);

        pa_threaded_mainloop_lock(loop_);
        if (pa_threaded_mainloop_start(loop_) < 0) {
            pa_threaded_mainloop_unlock(loop_);
            return Fail("the main loop does not start", reason);
        }
        // The wait gives up the lock while it sleeps, letting the loop thread make the connection.
        // On false, AwaitReady has already unlocked and closed, so there is nothing left to undo
        // here.
        if (!AwaitReady([this] { return pa_context_get_state(context_); }, PA_CONTEXT_READY,
                        [](pa_context_state_t state) { return PA_CONTEXT_IS_GOOD(state) != 0; }, reason))
            return false;

        pa_sample_spec sampleSpec{};
        sampleSpec.format = PA_SAMPLE_FLOAT32NE;
        sampleSpec.channels = 2;
        sampleSpec.rate = static_cast<std::uint32_t>(std::lround(options.rate));
        stream_ = pa_stream_new(context_, "Strumlight synthesizer", &sampleSpec, nullptr);
        if (stream_ == nullptr) {
            pa_threaded_mainloop_unlock(loop_);
            return Fail(pa_strerror(pa_context_errno(context_)), reason);
        }
        const int period = std::max(64, options.periodFrames);
        // Sized before the stream connects, because the write callback can run as soon as a wait
        // releases the lock. With a period of 256 each channel holds 1024 frames, and the callback
        // never renders more than that in one pass.
        frames_ = static_cast<std::size_t>(4 * period);
        left_.assign(frames_, 0.0f);
        right_.assign(frames_, 0.0f);
        pa_buffer_attr attr{};
        // The largest unsigned value leaves a choice to the server. For a period of 256 the target
        // fill below is 2048 bytes and the smallest request 1024.
        attr.maxlength = static_cast<std::uint32_t>(-1);
        attr.tlength = static_cast<std::uint32_t>(period * kFrameBytes);
        attr.minreq = static_cast<std::uint32_t>(period / 2 * kFrameBytes);
        attr.prebuf = static_cast<std::uint32_t>(-1);
        attr.fragsize = static_cast<std::uint32_t>(-1);
        pa_stream_set_state_callback(stream_, &PulseOutput::OnStreamState, this);
        pa_stream_set_write_callback(stream_, &PulseOutput::OnWrite, this);
        // With the latency flag the server tries to fit its whole latency, the device's buffer
        // included, into tlength; without it, tlength describes the stream's own buffer.
        const auto flags = options.adjustLatency ? PA_STREAM_ADJUST_LATENCY : PA_STREAM_NOFLAGS;
        if (pa_stream_connect_playback(stream_, nullptr, &attr, flags, nullptr, nullptr) < 0) {
            pa_threaded_mainloop_unlock(loop_);
            return Fail(pa_strerror(pa_context_errno(context_)), reason);
        }
        if (!AwaitReady([this] { return pa_stream_get_state(stream_); }, PA_STREAM_READY,
                        [](pa_stream_state_t state) { return PA_STREAM_IS_GOOD(state) != 0; }, reason))
            return false;
        pa_threaded_mainloop_unlock(loop_);
        return true;
    }

    // Needs an opened stream. Asking for the state already in force sends nothing, so a repeated
    // resume does not flush sound that is playing.
    bool Pause(bool pause) override {
        pa_threaded_mainloop_lock(loop_);
        if (pause != paused_) {
            // Nothing is waited for: the server acts on these in order.
            if (!pause)
                if (pa_operation* flushed = pa_stream_flush(stream_, nullptr, nullptr))
                    pa_operation_unref(flushed);
            // Dropping the reference does not cancel the request. The flush goes out before the
            // uncork, so sound queued before the pause is discarded rather than heard on resuming.
            if (pa_operation* corked = pa_stream_cork(stream_, pause ? 1 : 0, nullptr, nullptr))
                pa_operation_unref(corked);
            paused_ = pause;
        }
        pa_threaded_mainloop_unlock(loop_);
        return true;
    }

private:
    // With the loop locked, waits until `state()` reaches `ready`. A state
    // that can no longer get there unlocks the loop, closes and says why.
    template <class GetState, class State, class IsGood>
    bool AwaitReady(GetState state, State ready, IsGood good, std::string* reason) {
        // The state is checked before each sleep, with the lock held, so a change that came
        // earlier is not missed. A signal only means that some state changed, hence the loop.
        for (;;) {
            const State now = state();
            if (now == ready)
                return true;
            if (!good(now)) {
                pa_threaded_mainloop_unlock(loop_);
                return Fail(pa_strerror(pa_context_errno(context_)), reason);
            }
            pa_threaded_mainloop_wait(loop_);
        }
    }

    // Call with the loop unlocked. It returns false so that callers can close and report in one
    // statement.
    bool Fail(const char* why, std::string* reason) {
        *reason = why != nullptr && *why != '\0' ? why : "could not be opened";
        Close();
        return false;
    }

    // Also runs after a partial Open, and again from the destructor after a failure: each pointer
    // is tested and then cleared. The loop is freed last, since the context was built on its API.
    void Close() {
        // As the library's own simple API closes: the loop thread ends first,
        // so no callback runs while the rest goes.
        if (loop_ != nullptr)
            pa_threaded_mainloop_stop(loop_);
        if (stream_ != nullptr)
            pa_stream_unref(stream_);
        stream_ = nullptr;
        if (context_ != nullptr) {
            pa_context_disconnect(context_);
            pa_context_unref(context_);
        }
        context_ = nullptr;
        if (loop_ != nullptr)
            pa_threaded_mainloop_free(loop_);
        loop_ = nullptr;
    }

    // Runs on the loop thread and wakes the thread sleeping in AwaitReady; the 0 means it does not
    // wait for that thread to respond.
    static void OnContextState(pa_context*, void* self) {
        pa_threaded_mainloop_signal(static_cast<PulseOutput*>(self)->loop_, 0);
    }

    static void OnStreamState(pa_stream*, void* self) {
        pa_threaded_mainloop_signal(static_cast<PulseOutput*>(self)->loop_, 0);
    }

    // The server wants `bytes` more: render them into its own memory.
    static void OnWrite(pa_stream* stream, std::size_t bytes, void* self) {
        auto* out = static_cast<PulseOutput*>(self);
        // One request may take several passes. With 1024-frame buffers and enough room lent each
        // time, 20000 bytes go out as 1024, 1024 and 452 frames.
        while (bytes >= kFrameBytes) {
            void* target = nullptr;
            // Goes in as the size wanted and comes back as the size lent, which may be smaller or
            // larger; that is why the minimum below includes both.
            std::size_t size = bytes;
            if (pa_stream_begin_write(stream, &target, &size) < 0 || target == nullptr)
                return;
            const std::size_t frames = std::min({size, bytes, out->frames_ * kFrameBytes}) / kFrameBytes;
            if (frames == 0) {
                // Memory obtained from begin_write has to be either written or cancelled.
                pa_stream_cancel_write(stream);
                return;
            }
            float* channels[2] = {out->left_.data(), out->right_.data()};
            out->render_(out->data_, static_cast<int>(frames), 0, nullptr, 2, channels);
            auto* interleaved = static_cast<float*>(target);
            for (std::size_t i = 0; i < frames; ++i) {
                interleaved[2 * i] = out->left_[i];
                interleaved[2 * i + 1] = out->right_[i];
            }
            // No free callback is given because the memory belongs to the library. Offset 0,
            // relative, appends after what is already queued.
            if (pa_stream_write(stream, target, frames * kFrameBytes, nullptr, 0, PA_SEEK_RELATIVE) < 0)
                return;
            bytes -= frames * kFrameBytes;
        }
    }

    RenderFunction render_;
    void* data_;
    pa_threaded_mainloop* loop_ = nullptr;
    pa_context* context_ = nullptr;
    pa_stream* stream_ = nullptr;
    std::size_t frames_ = 0;
    std::vector<float> left_, right_;
    // Starts false to match the stream, which is connected without being corked.
    bool paused_ = false;
};

}  // namespace

// Returns null on failure, with the reason filled in. The callbacks keep the object's raw address,
// so it lives on the heap and ownership moves to the caller without moving the object.
std::unique_ptr<AudioOutput> OpenPulseOutput(const PulseOutputOptions& options,
                                             RenderFunction render, void* data,
                                             std::string* reason) {
    auto output = std::make_unique<PulseOutput>(render, data);
    if (!output->Open(options, reason))
        return nullptr;
    return output;
}

}  // namespace platform::synth
