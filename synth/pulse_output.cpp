// SPDX-License-Identifier: GPL-3.0-or-later
#include "synth/pulse_output.h"

#include "synth/realtime_kit.h"
#include "tuning/program.h"

#include <pulse/pulseaudio.h>
#include <sys/eventfd.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <vector>

namespace synth {

namespace {

constexpr std::size_t kFrameBytes = 2 * sizeof(float);
// An underflow doubles the queue, up to this many times the first one (a
// deep one), or up to this many periods (a queue of one period).
constexpr int kMaxGrowth = 4;
constexpr int kMaxPeriodGrowth = 8;
// Replacing queued sound: how far past the server's read point the new
// sound starts beyond the sink's own latency (the read point moves in steps
// of the sink's blocks, and the new sound takes a moment to get there), and
// how long the old sound fades into the new.
constexpr double kRewriteMarginSeconds = 0.004;
constexpr double kCrossfadeSeconds = 0.003;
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
        pa_proplist_sets(properties, PA_PROP_APPLICATION_NAME, tuning::kProgramName);
        context_ = pa_context_new_with_proplist(pa_threaded_mainloop_get_api(loop_), tuning::kProgramName,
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
    pa_mainloop_api* Api() const { return pa_threaded_mainloop_get_api(loop_); }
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
        request_ = first / 2;
        deep_ = options.queueFrames > first;
        const int queue = deep_ ? options.queueFrames : first;
        maxPeriod_ = deep_ ? kMaxGrowth * queue : kMaxPeriodGrowth * first;
        const int period = std::clamp(connection_->GrownPeriod(), queue, maxPeriod_);
        period_.store(period, std::memory_order_relaxed);
        rate_ = options.rate;
        if (deep_) {
            // What was written, for the crossfade into sound that replaces it.
            historyFrames_ = static_cast<std::size_t>(2 * maxPeriod_ + first);
            history_.assign(2 * historyFrames_, 0.0f);
            fade_.assign(2 * static_cast<std::size_t>(std::lround(kCrossfadeSeconds * options.rate)), 0.0f);
            wakeFd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        }

        pa_sample_spec sampleSpec{};
        sampleSpec.format = PA_SAMPLE_FLOAT32NE;
        sampleSpec.channels = 2;
        sampleSpec.rate = static_cast<std::uint32_t>(std::lround(options.rate));
        frames_ = static_cast<std::size_t>(4 * period);
        left_.assign(frames_, 0.0f);
        right_.assign(frames_, 0.0f);
        const pa_buffer_attr attr = BufferAttr(period);
        // Early requests: the sink holds about one request, the rest of the
        // queue stays at the server where it can still be replaced.
        const auto flags = static_cast<pa_stream_flags_t>(
            (options.adjustLatency ? PA_STREAM_ADJUST_LATENCY : PA_STREAM_EARLY_REQUESTS) |
            (deep_ ? PA_STREAM_AUTO_TIMING_UPDATE : PA_STREAM_NOFLAGS));
        sampleSpec_ = sampleSpec;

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
        if (ready && wakeFd_ >= 0) {
            pa_mainloop_api* api = connection_->Api();
            wakeEvent_ = api->io_new(api, wakeFd_, PA_IO_EVENT_INPUT, &PulseOutput::OnSoundChanged, this);
        }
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
            // The flush leaves the write index unknown here until the
            // server says where it is: ask now, for the next note.
            if (!pause && deep_)
                if (pa_operation* asked = pa_stream_update_timing_info(stream_, nullptr, nullptr))
                    pa_operation_unref(asked);
            paused_ = pause;
        }
        connection_->Unlock();
        return true;
    }

    long RenderThread() const override { return connection_ != nullptr ? connection_->LoopThread() : 0; }
    long Underflows() const override { return underflows_.load(std::memory_order_relaxed); }
    int BufferFrames() const override { return period_.load(std::memory_order_relaxed); }
    bool Grew() const override { return grew_.load(std::memory_order_relaxed); }

    void SoundChanged() override {
        if (wakeFd_ < 0)
            return;
        const std::uint64_t one = 1;
        // Non-blocking: a counter already set stays set, which is all it takes.
        [[maybe_unused]] const ssize_t n = write(wakeFd_, &one, sizeof one);
    }

private:
    void Close() {
        if (stream_ != nullptr) {
            // With the loop locked no callback of ours is running, and once
            // these are cleared none will.
            connection_->Lock();
            if (wakeEvent_ != nullptr) {
                pa_mainloop_api* api = connection_->Api();
                api->io_free(wakeEvent_);
                wakeEvent_ = nullptr;
            }
            pa_stream_set_state_callback(stream_, nullptr, nullptr);
            pa_stream_set_write_callback(stream_, nullptr, nullptr);
            pa_stream_set_underflow_callback(stream_, nullptr, nullptr);
            pa_stream_disconnect(stream_);
            pa_stream_unref(stream_);
            connection_->Unlock();
            stream_ = nullptr;
        }
        connection_.reset();  // the last output of a connection that is no longer kept closes it
        if (wakeFd_ >= 0) {
            close(wakeFd_);
            wakeFd_ = -1;
        }
    }

    static void OnStreamState(pa_stream*, void* self) {
        static_cast<PulseOutput*>(self)->connection_->Signal();
    }

    // The server keeps `queue` frames queued and asks for half a period
    // at a time: see PulseOutputOptions. A deep queue starts playing once
    // the first request's worth is there, so a note after a silence does
    // not wait for the whole queue to fill.
    pa_buffer_attr BufferAttr(int queue) const {
        pa_buffer_attr attr{};
        attr.maxlength = static_cast<std::uint32_t>(-1);
        attr.tlength = static_cast<std::uint32_t>(queue * kFrameBytes);
        attr.minreq = static_cast<std::uint32_t>((deep_ ? request_ : queue / 2) * kFrameBytes);
        attr.prebuf = deep_ ? attr.minreq : static_cast<std::uint32_t>(-1);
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
        const pa_buffer_attr attr = out->BufferAttr(grown);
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
            // A deep queue is filled a request at a time: after a flush
            // the first one is heard before the rest is rendered.
            const std::size_t chunk = out->deep_ ? static_cast<std::size_t>(out->request_) : out->frames_;
            const std::size_t frames = std::min({size, bytes, chunk * kFrameBytes}) / kFrameBytes;
            if (frames == 0) {
                pa_stream_cancel_write(stream);
                return;
            }
            auto* interleaved = static_cast<float*>(target);
            out->RenderInto(interleaved, frames);
            if (pa_stream_write(stream, target, frames * kFrameBytes, nullptr, 0, PA_SEEK_RELATIVE) < 0)
                return;
            out->Remember(interleaved, frames);
            bytes -= frames * kFrameBytes;
        }
        if (started != 0)
            Trace(PulseTraceEvent::Kind::Rendered, static_cast<long long>(asked - bytes), MonotonicNs() - started);
    }

    // Renders `frames` (at most frames_) interleaved into `target`.
    void RenderInto(float* target, std::size_t frames) {
        float* channels[2] = {left_.data(), right_.data()};
        render_(data_, static_cast<int>(frames), 0, nullptr, 2, channels);
        for (std::size_t i = 0; i < frames; ++i) {
            target[2 * i] = left_[i];
            target[2 * i + 1] = right_[i];
        }
    }

    // Keeps what was just written at the write index, for a later crossfade.
    void Remember(const float* interleaved, std::size_t frames) {
        if (historyFrames_ == 0)
            return;
        for (std::size_t i = 0; i < frames; ++i) {
            const std::size_t at = static_cast<std::size_t>((head_ + i) % historyFrames_);
            history_[2 * at] = interleaved[2 * i];
            history_[2 * at + 1] = interleaved[2 * i + 1];
        }
        head_ += frames;
    }

    static void OnSoundChanged(pa_mainloop_api*, pa_io_event*, int fd, pa_io_event_flags_t, void* self) {
        std::uint64_t count = 0;
        [[maybe_unused]] const ssize_t n = read(fd, &count, sizeof count);
        static_cast<PulseOutput*>(self)->Rewrite();
    }

    // Replaces the queued sound from a little past the server's read point
    // with sound rendered now (the synthesizer already has the new note),
    // the first milliseconds crossfaded from the sound they replace so the
    // seam does not click. The queue keeps its depth. Runs on the loop
    // thread.
    void Rewrite() {
        if (paused_ || stream_ == nullptr)
            return;
        const pa_timing_info* t = pa_stream_get_timing_info(stream_);
        if (t == nullptr || t->write_index_corrupt || t->read_index_corrupt)
            return;
        // Where the server reads now: where it read when it last said, and
        // on at the sound's pace since (late, if the server is late: the
        // seam is then further on, never in what it has already taken).
        const long long age = static_cast<long long>(pa_timeval_age(&t->timestamp));
        const long long read = t->read_index + static_cast<long long>(pa_usec_to_bytes(age, &sampleSpec_));
        const double sink = std::max(static_cast<double>(t->sink_usec) * 1e-6, request_ / rate_);
        const long long margin =
            static_cast<long long>(std::lround((sink + kRewriteMarginSeconds) * rate_)) * kFrameBytes;
        const long long seam = read + margin;
        const long long back = (t->write_index - seam) / static_cast<long long>(kFrameBytes);
        const std::size_t fade = fade_.size() / 2;
        if (back < static_cast<long long>(2 * fade) || static_cast<std::size_t>(back) > historyFrames_ ||
            static_cast<unsigned long long>(back) > head_)
            return;  // the queue is short already: the new sound is near

        // What the queue held at the seam, to fade out of.
        const unsigned long long from = head_ - static_cast<unsigned long long>(back);
        for (std::size_t i = 0; i < fade; ++i) {
            const std::size_t at = static_cast<std::size_t>((from + i) % historyFrames_);
            fade_[2 * i] = history_[2 * at];
            fade_[2 * i + 1] = history_[2 * at + 1];
        }
        head_ = from;
        // All of it in one write: the server takes it as one message, so
        // its queue is never seen short of the part still to come (a server
        // whose mixing runs at real-time priority, as PipeWire's does, would
        // play silence for that part while its own main loop is slow).
        const long long started = MonotonicNs();
        const std::size_t total = static_cast<std::size_t>(back);
        rewrite_.resize(2 * total);
        for (std::size_t done = 0; done < total;) {
            const std::size_t frames = std::min(total - done, frames_);
            RenderInto(rewrite_.data() + 2 * done, frames);
            done += frames;
        }
        for (std::size_t i = 0; i < fade && i < total; ++i) {
            const float in = static_cast<float>(i + 1) / static_cast<float>(fade + 1);
            rewrite_[2 * i] = in * rewrite_[2 * i] + (1.0f - in) * fade_[2 * i];
            rewrite_[2 * i + 1] = in * rewrite_[2 * i + 1] + (1.0f - in) * fade_[2 * i + 1];
        }
        // Relative to the write index, so the library's count of what the
        // server asked for stays right.
        if (pa_stream_write(stream_, rewrite_.data(), total * kFrameBytes, nullptr,
                            -back * static_cast<long long>(kFrameBytes), PA_SEEK_RELATIVE) < 0)
            return;
        Remember(rewrite_.data(), total);
        Trace(PulseTraceEvent::Kind::Rewritten, back * kFrameBytes, seam - t->read_index, static_cast<long long>(fade),
              MonotonicNs() - started);
        // The server answers in order: the read index it gives was read
        // after it had the replacement.
        if (Tracing()) {
            seamAt_ = seam;
            seamAsked_ = MonotonicNs();
            if (pa_operation* o = pa_stream_update_timing_info(stream_, &PulseOutput::OnSeamTiming, this))
                pa_operation_unref(o);
        }
    }

    static void OnSeamTiming(pa_stream* stream, int success, void* self) {
        auto* out = static_cast<PulseOutput*>(self);
        const pa_timing_info* t = success ? pa_stream_get_timing_info(stream) : nullptr;
        if (t != nullptr && !t->read_index_corrupt)
            Trace(PulseTraceEvent::Kind::SeamChecked, t->read_index - out->seamAt_, MonotonicNs() - out->seamAsked_);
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
    int request_ = 0;             // frames the server asks for at a time
    bool deep_ = false;           // a deep queue, replaced when the sound changes
    double rate_ = 48000;
    pa_sample_spec sampleSpec_{};
    int wakeFd_ = -1;             // SoundChanged -> the loop thread
    pa_io_event* wakeEvent_ = nullptr;
    // Loop thread only: the sound written, by frames since the stream opened.
    std::vector<float> history_, fade_, rewrite_;
    std::size_t historyFrames_ = 0;
    unsigned long long head_ = 0;
    long long grownAt_ = 0;       // loop thread only
    long long seamAt_ = 0, seamAsked_ = 0;  // loop thread only, when tracing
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

}  // namespace synth

