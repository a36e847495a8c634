// SPDX-License-Identifier: GPL-3.0-or-later
// The Windows build has no capture yet: every start fails at once, on a
// thread of its own as a real capture's failure would, and says so.
#include "listener/capture.h"

#include <atomic>
#include <mutex>
#include <thread>

namespace listener {

namespace {
constexpr const char* kUnavailable = "listening is not available in this build for Windows";
}

struct Capture::State {
    std::mutex mutex;
    Failure onFailure;
    std::atomic<bool> running{false};
    std::thread thread;
};

Capture::Capture() = default;

Capture::~Capture() { Stop(false); }

void Capture::Start(const CaptureOptions& /*options*/, Samples /*onSamples*/, Failure onFailure) {
    Stop(false);
    state_ = std::make_shared<State>();
    state_->onFailure = std::move(onFailure);
    state_->running = true;
    state_->thread = std::thread([state = state_] {
        {
            std::lock_guard<std::mutex> lock(state->mutex);
            if (state->onFailure)
                state->onFailure(kUnavailable);
        }
        state->running = false;
    });
}

void Capture::Stop(bool wait) {
    if (!state_)
        return;
    {
        std::lock_guard<std::mutex> lock(state_->mutex);
        state_->onFailure = nullptr;
    }
    if (state_->thread.joinable()) {
        if (wait)
            state_->thread.join();
        else
            state_->thread.detach();
    }
    state_.reset();
}

bool Capture::Running() const { return state_ && state_->running; }

}  // namespace listener
