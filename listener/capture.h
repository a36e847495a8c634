// SPDX-License-Identifier: GPL-3.0-or-later
// Capture from the audio server (PulseAudio, or PipeWire's PulseAudio
// service): mono 32-bit float at 48 kHz in fragments of about 43 ms (one
// reading each), read on a thread of its own with its own main loop.
// Whoever starts it never waits on the audio.
#pragma once

#include <functional>
#include <memory>
#include <string>

namespace listener {

struct CaptureOptions {
    std::string source;  // empty: the default input
    std::string server;  // empty: the default server
    int sampleRate = 48000;
    int fragmentFrames = 2048;
};

class Capture {
public:
    // Called on the capture thread. `samples` holds `count` mono samples.
    using Samples = std::function<void(const float* samples, std::size_t count)>;
    // Called on the capture thread, once, when the stream cannot be opened
    // or breaks; the capture has then ended. One line, no newline.
    using Failure = std::function<void(const std::string& why)>;

    Capture();
    ~Capture();  // stops, without waiting
    Capture(const Capture&) = delete;
    Capture& operator=(const Capture&) = delete;

    // Starts the thread (stopping a capture already running). Returns at once:
    // connecting to the server happens on the thread.
    void Start(const CaptureOptions& options, Samples onSamples, Failure onFailure);
    // No callback is called once Stop has returned. The thread is woken and
    // ends by itself; with `wait` Stop waits for that.
    void Stop(bool wait = false);
    bool Running() const;

    struct State;

private:
    std::shared_ptr<State> state_;
};

}  // namespace listener
