// SPDX-License-Identifier: GPL-3.0-or-later
// A stream of libpulse's simple API worked on a thread of its own: the
// recorders of a sink's monitor and the plain client's reference tone.
#pragma once

#include <pulse/error.h>
#include <pulse/simple.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>

namespace testing_support {

class SimpleStream {
public:
    SimpleStream() = default;
    SimpleStream(const SimpleStream&) = delete;
    SimpleStream& operator=(const SimpleStream&) = delete;
    ~SimpleStream() { Stop(); }

    // Connects to `device` of `server` (empty: the default server) and
    // calls `step` with the stream on a thread of its own until it returns
    // false or Stop() is called. Each step is one blocking read or write.
    bool Start(const std::string& server, const char* client, pa_stream_direction_t direction,
               const std::string& device, const char* name, const pa_sample_spec& format, const pa_buffer_attr& attr,
               std::function<bool(pa_simple*)> step, std::string* why) {
        int err = 0;
        pa_ = pa_simple_new(server.empty() ? nullptr : server.c_str(), client, direction, device.c_str(), name,
                            &format, nullptr, &attr, &err);
        if (pa_ == nullptr) {
            *why = pa_strerror(err);
            return false;
        }
        running_ = true;
        thread_ = std::thread([this, step = std::move(step)] {
            while (running_ && step(pa_)) {
            }
        });
        return true;
    }

    // Ends the thread (after the step it is in) and the stream.
    void Stop() {
        running_ = false;
        if (thread_.joinable())
            thread_.join();
        if (pa_ != nullptr)
            pa_simple_free(pa_);
        pa_ = nullptr;
    }

private:
    pa_simple* pa_ = nullptr;
    std::atomic<bool> running_{false};
    std::thread thread_;
};

}  // namespace testing_support
