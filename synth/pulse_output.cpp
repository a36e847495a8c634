#include "synth/pulse_output.h"

#include "synth/realtime_kit.h"

#include <pulse/pulseaudio.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <vector>

namespace platform::synth {

namespace {

constexpr std::size_t kFrameBytes = 2 * sizeof(float);
// An underflow doubles the period, up to this many times the first one.
constexpr int kMaxGrowth = 8;
// Underflows closer together than this are one dry spell: the server may
// report several before the larger queue it was asked for is filled.
constexpr long long kGrowthSpacingNs = 500'000'000;

std::atomic<PulseTrace> g_trace{nullptr};

long long MonotonicNs() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<long long>(t.tv_sec) * 1000000000LL + t.tv_nsec;
}

void Trace(PulseTraceEvent::Kind kind, long long a = 0, long long b = 0, long long c = 0, long long d = 0) {
    if (const PulseTrace trace = g_trace.load(std::memory_order_acquire)) {
        PulseTraceEvent event{kind, MonotonicNs(), a, b, c, d};
        trace(event);
    }
}

bool Tracing() { return g_trace.load(std::memory_order_relaxed) != nullptr; }

bool Fail(const char* why, std::string* reason) {
    *reason = why != nullptr && *why != '\0' ? why : "could not be opened";
    return false;
}

}  // namespace

// The library's main loop thread and its connection to the server.
class PulseConnection {
public:
    PulseConnection() = default;
    PulseConnection(const PulseConnection&) = delete;
    PulseConnection& operator=(const PulseConnection&) = delete;

    ~PulseConnection() {
        // As the library's own simple API closes: the loop thread ends first,
        // so no callback runs while the rest goes.
        if (loop_ != nullptr)
            pa_threaded_mainloop_stop(loop_);
        if (context_ != nullptr) {
            pa_context_disconnect(context_);
            pa_context_unref(context_);
        }
        if (loop_ != nullptr)
            pa_threaded_mainloop_free(loop_);
    }

    // Connects and starts the loop thread, then sees that it runs with
    // real-time scheduling if it can (options.raiseLoopThread).
    bool Connect(const PulseOutputOptions& options, std::string* reason) {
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
        pa_context_set_state_callback(context_, &PulseConnection::OnContextState, this);
        if (pa_context_connect(context_, options.server.empty() ? nullptr : options.server.c_str(),
                               PA_CONTEXT_NOFLAGS, nullptr) < 0)
            return Fail(pa_strerror(pa_context_errno(context_)), reason);

        Lock();
        if (pa_threaded_mainloop_start(loop_) < 0) {
            Unlock();
            return Fail("the main loop does not start", reason);
        }
        const bool ready = AwaitReady([this] { return pa_context_get_state(context_); }, PA_CONTEXT_READY,
                                      [](pa_context_state_t state) { return PA_CONTEXT_IS_GOOD(state) != 0; });
        Unlock();
        if (!ready)
            return Fail(pa_strerror(pa_context_errno(context_)), reason);

        const long thread = loopThread_.load();
        if (thread == 0)
            return true;  // not seen: taken as normal scheduling
        realtime_ = SchedulingOf(thread).realtime;
        if (!realtime_ && options.raiseLoopThread)
            realtime_ = options.raiseLoopThread(thread) && SchedulingOf(thread).realtime;
        return true;
    }

    // Still connected (the server may have gone away since).
    bool Usable() {
        Lock();
        const bool ready = pa_context_get_state(context_) == PA_CONTEXT_READY;
        Unlock();
        return ready;
    }

    bool RealtimeLoop() const { return realtime_; }
    // The period an output grew to after underflows (0: none did); later
    // outputs on this connection start with it.
    int GrownPeriod() const { return grownPeriod_.load(std::memory_order_relaxed); }
    void SetGrownPeriod(int frames) { grownPeriod_.store(frames, std::memory_order_relaxed); }
    long LoopThread() const { return loopThread_.load(); }
    pa_context* Context() const { return context_; }
    void Lock() { pa_threaded_mainloop_lock(loop_); }
    void Unlock() { pa_threaded_mainloop_unlock(loop_); }
    void Signal() { pa_threaded_mainloop_signal(loop_, 0); }

    // With the loop locked, waits until `state()` reaches `ready`; false
    // once it can no longer get there.
    template <class GetState, class State, class IsGood>
    bool AwaitReady(GetState state, State ready, IsGood good) {
        for (;;) {
            const State now = state();
            if (now == ready)
                return true;
            if (!good(now))
                return false;
            pa_threaded_mainloop_wait(loop_);
        }
    }

private:
    // Runs on the loop thread (and once from pa_context_connect, on the
    // connecting thread): how Connect learns the loop thread's id.
    static void OnContextState(pa_context*, void* self) {
        auto* connection = static_cast<PulseConnection*>(self);
        if (connection->loopThread_.load(std::memory_order_relaxed) == 0 &&
            pa_threaded_mainloop_in_thread(connection->loop_))
            connection->loopThread_.store(static_cast<long>(gettid()));
        connection->Signal();
    }

    pa_threaded_mainloop* loop_ = nullptr;
    pa_context* context_ = nullptr;
    std::atomic<long> loopThread_{0};
    std::atomic<int> grownPeriod_{0};
    bool realtime_ = false;
};

namespace {

class PulseOutput final : public AudioOutput {
public:
    PulseOutput(RenderFunction render, void* data) : render_(render), data_(data) {}
    ~PulseOutput() override { Close(); }

    bool Open(const PulseOutputOptions& options, std::string* reason) {
        if (options.connection != nullptr && *options.connection != nullptr && (*options.connection)->Usable()) {
            connection_ = *options.connection;
        } else {
            connection_ = ConnectPulse(options, reason);
            if (connection_ == nullptr)
                return false;
        }
        // Real-time scheduling decides the period (see SynthConfig), unless
        // an earlier output on this connection had to grow it.
        const int first = std::max(64, connection_->RealtimeLoop() || options.normalPeriodFrames <= 0
                                           ? options.periodFrames
                                           : options.normalPeriodFrames);
        maxPeriod_ = kMaxGrowth * first;
        const int period = std::clamp(connection_->GrownPeriod(), first, maxPeriod_);
        period_.store(period, std::memory_order_relaxed);

        pa_sample_spec sampleSpec{};
        sampleSpec.format = PA_SAMPLE_FLOAT32NE;
        sampleSpec.channels = 2;
        sampleSpec.rate = static_cast<std::uint32_t>(std::lround(options.rate));
        frames_ = static_cast<std::size_t>(4 * period);
        left_.assign(frames_, 0.0f);
        right_.assign(frames_, 0.0f);
        const pa_buffer_attr attr = BufferAttr(period);
        const auto flags = options.adjustLatency ? PA_STREAM_ADJUST_LATENCY : PA_STREAM_NOFLAGS;

        pa_context* context = connection_->Context();
        connection_->Lock();
        stream_ = pa_stream_new(context, "Strumlight synthesizer", &sampleSpec, nullptr);
        bool ready = stream_ != nullptr;
        if (ready) {
            pa_stream_set_state_callback(stream_, &PulseOutput::OnStreamState, this);
            pa_stream_set_write_callback(stream_, &PulseOutput::OnWrite, this);
            pa_stream_set_underflow_callback(stream_, &PulseOutput::OnUnderflow, this);
            ready = pa_stream_connect_playback(stream_, nullptr, &attr, flags, nullptr, nullptr) >= 0 &&
                    connection_->AwaitReady([this] { return pa_stream_get_state(stream_); }, PA_STREAM_READY,
                                            [](pa_stream_state_t state) { return PA_STREAM_IS_GOOD(state) != 0; });
        }
        const char* why = ready ? nullptr : pa_strerror(pa_context_errno(context));
        if (ready)
            if (const pa_buffer_attr* got = pa_stream_get_buffer_attr(stream_))
                Trace(PulseTraceEvent::Kind::Opened, got->tlength, got->minreq, got->prebuf, got->maxlength);
        connection_->Unlock();
        if (!ready) {
            Fail(why, reason);
            Close();
        }
        return ready;
    }

    bool Pause(bool pause) override {
        connection_->Lock();
        if (pause != paused_) {
            // Nothing is waited for: the server acts on these in order.
            if (!pause)
                if (pa_operation* flushed = pa_stream_flush(stream_, nullptr, nullptr))
                    pa_operation_unref(flushed);
            if (pa_operation* corked = pa_stream_cork(stream_, pause ? 1 : 0, nullptr, nullptr))
                pa_operation_unref(corked);
            paused_ = pause;
        }
        connection_->Unlock();
        return true;
    }

    long RenderThread() const override { return connection_ != nullptr ? connection_->LoopThread() : 0; }
    long Underflows() const override { return underflows_.load(std::memory_order_relaxed); }
    int BufferFrames() const override { return period_.load(std::memory_order_relaxed); }
    bool Grew() const override { return grew_.load(std::memory_order_relaxed); }

private:
    void Close() {
        if (stream_ != nullptr) {
            // With the loop locked no callback of ours is running, and once
            // these are cleared none will.
            connection_->Lock();
            pa_stream_set_state_callback(stream_, nullptr, nullptr);
            pa_stream_set_write_callback(stream_, nullptr, nullptr);
            pa_stream_set_underflow_callback(stream_, nullptr, nullptr);
            pa_stream_disconnect(stream_);
            pa_stream_unref(stream_);
            connection_->Unlock();
            stream_ = nullptr;
        }
        connection_.reset();  // the last output of a connection that is no longer kept closes it
    }

    static void OnStreamState(pa_stream*, void* self) {
        static_cast<PulseOutput*>(self)->connection_->Signal();
    }

    // The server asks for half a period at a time and keeps its sink at
    // its shortest latency: see PulseOutputOptions.
    static pa_buffer_attr BufferAttr(int period) {
        pa_buffer_attr attr{};
        attr.maxlength = static_cast<std::uint32_t>(-1);
        attr.tlength = static_cast<std::uint32_t>(period * kFrameBytes);
        attr.minreq = static_cast<std::uint32_t>(period / 2 * kFrameBytes);
        attr.prebuf = static_cast<std::uint32_t>(-1);
        attr.fragsize = static_cast<std::uint32_t>(-1);
        return attr;
    }

    // The server found the queue empty while playing: a gap was heard.
    // Queue more from now on, so the next time the server falls as far
    // behind it still has sound to play.
    static void OnUnderflow(pa_stream* stream, void* self) {
        auto* out = static_cast<PulseOutput*>(self);
        const long count = out->underflows_.fetch_add(1, std::memory_order_relaxed) + 1;
        Trace(PulseTraceEvent::Kind::Underflow, count);
        const int period = out->period_.load(std::memory_order_relaxed);
        const long long now = MonotonicNs();
        if (period >= out->maxPeriod_ || now - out->grownAt_ < kGrowthSpacingNs)
            return;
        const int grown = std::min(2 * period, out->maxPeriod_);
        const pa_buffer_attr attr = BufferAttr(grown);
        pa_operation* asked = pa_stream_set_buffer_attr(stream, &attr, nullptr, nullptr);
        if (asked == nullptr)
            return;
        pa_operation_unref(asked);
        out->grownAt_ = now;
        out->period_.store(grown, std::memory_order_relaxed);
        out->grew_.store(true, std::memory_order_relaxed);
        out->connection_->SetGrownPeriod(grown);
        Trace(PulseTraceEvent::Kind::Grown, attr.tlength, attr.minreq);
    }

    static void OnTiming(pa_stream* stream, int success, void*) {
        const pa_timing_info* t = success ? pa_stream_get_timing_info(stream) : nullptr;
        if (t != nullptr)
            Trace(PulseTraceEvent::Kind::Timing, t->write_index - t->read_index,
                  static_cast<long long>(t->sink_usec), static_cast<long long>(t->transport_usec), t->playing);
    }

    // The server wants `bytes` more: render them into its own memory.
    static void OnWrite(pa_stream* stream, std::size_t bytes, void* self) {
        auto* out = static_cast<PulseOutput*>(self);
        if (Tracing()) {
            const pa_timing_info* t = pa_stream_get_timing_info(stream);
            Trace(PulseTraceEvent::Kind::Request, static_cast<long long>(bytes),
                  t != nullptr ? t->write_index - t->read_index : -1);
            if (pa_operation* o = pa_stream_update_timing_info(stream, &PulseOutput::OnTiming, nullptr))
                pa_operation_unref(o);
        }
        const long long started = Tracing() ? MonotonicNs() : 0;
        const std::size_t asked = bytes;
        while (bytes >= kFrameBytes) {
            void* target = nullptr;
            std::size_t size = bytes;
            if (pa_stream_begin_write(stream, &target, &size) < 0 || target == nullptr)
                return;
            const std::size_t frames = std::min({size, bytes, out->frames_ * kFrameBytes}) / kFrameBytes;
            if (frames == 0) {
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
            if (pa_stream_write(stream, target, frames * kFrameBytes, nullptr, 0, PA_SEEK_RELATIVE) < 0)
                return;
            bytes -= frames * kFrameBytes;
        }
        if (started != 0)
            Trace(PulseTraceEvent::Kind::Rendered, static_cast<long long>(asked - bytes), MonotonicNs() - started);
    }

    RenderFunction render_;
    void* data_;
    std::shared_ptr<PulseConnection> connection_;
    pa_stream* stream_ = nullptr;
    std::size_t frames_ = 0;
    std::vector<float> left_, right_;
    bool paused_ = false;
    std::atomic<long> underflows_{0};
    std::atomic<int> period_{0};  // frames asked for now
    int maxPeriod_ = 0;
    long long grownAt_ = 0;       // loop thread only
    std::atomic<bool> grew_{false};
};

}  // namespace

void SetPulseTrace(PulseTrace trace) { g_trace.store(trace, std::memory_order_release); }

std::shared_ptr<PulseConnection> ConnectPulse(const PulseOutputOptions& options, std::string* reason) {
    auto connection = std::make_shared<PulseConnection>();
    if (!connection->Connect(options, reason))
        return nullptr;
    if (options.connection != nullptr)
        *options.connection = connection;
    return connection;
}

std::unique_ptr<AudioOutput> OpenPulseOutput(const PulseOutputOptions& options,
                                             RenderFunction render, void* data,
                                             std::string* reason) {
    auto output = std::make_unique<PulseOutput>(render, data);
    if (!output->Open(options, reason))
        return nullptr;
    return output;
}

}  // namespace platform::synth

