#include "listener/capture.h"

#include <pulse/error.h>
#include <pulse/simple.h>

#include <atomic>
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
};

namespace {

void Run(std::shared_ptr<Capture::State> state, CaptureOptions options) {
    auto fail = [&](const std::string& why) {
        std::lock_guard<std::mutex> lock(state->mutex);
        if (!state->stop && state->onFailure)
            state->onFailure(why);
    };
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
    int error = 0;
    pa_simple* stream = pa_simple_new(options.server.empty() ? nullptr : options.server.c_str(), "Strumlight",
                                      PA_STREAM_RECORD, options.source.empty() ? nullptr : options.source.c_str(),
                                      "Listening", &format, nullptr, &attr, &error);
    if (!stream) {
        fail(std::string("cannot capture") + (options.source.empty() ? "" : " from " + options.source) + ": " +
             pa_strerror(error));
        state->running = false;
        return;
    }
    std::vector<float> buffer(static_cast<std::size_t>(options.fragmentFrames));
    while (!state->stop) {
        if (pa_simple_read(stream, buffer.data(), buffer.size() * sizeof(float), &error) < 0) {
            fail(std::string("capture stopped: ") + pa_strerror(error));
            break;
        }
        std::lock_guard<std::mutex> lock(state->mutex);
        if (state->stop)
            break;
        if (state->onSamples)
            state->onSamples(buffer.data(), buffer.size());
    }
    pa_simple_free(stream);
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
