// SPDX-License-Identifier: GPL-3.0-or-later
// Gathers captured samples, however the audio system hands them over, into
// fragments of one size, and hands each whole one on: a reading a fragment,
// on every system the capture runs on.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <mutex>
#include <vector>

namespace listener {

class Fragments {
public:
    explicit Fragments(std::size_t frames) : buffer_(std::max<std::size_t>(1, frames)) {}

    // Calls `hand(samples, count)` for each fragment completed; a `hand` that
    // returns false drops the rest of this call's samples.
    template <typename Hand>
    void Push(const float* samples, std::size_t count, Hand&& hand) {
        while (count > 0) {
            const std::size_t take = std::min(count, buffer_.size() - filled_);
            std::memcpy(buffer_.data() + filled_, samples, take * sizeof(float));
            filled_ += take;
            samples += take;
            count -= take;
            if (filled_ == buffer_.size()) {
                filled_ = 0;
                if (!hand(static_cast<const float*>(buffer_.data()), buffer_.size()))
                    return;
            }
        }
    }

private:
    std::vector<float> buffer_;
    std::size_t filled_ = 0;
};

// A capture's `hand` for Push: gives the fragment to the capture's listener
// (`state.onSamples`) under the capture's lock, or, once it is stopping,
// nothing and false. Each system's capture has a State of its own with
// these three members.
template <typename State>
bool HandOn(State& state, const float* fragment, std::size_t frames) {
    std::lock_guard<std::mutex> lock(state.mutex);
    if (state.stop)
        return false;
    if (state.onSamples)
        state.onSamples(fragment, frames);
    return true;
}

}  // namespace listener
