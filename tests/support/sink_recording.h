// SPDX-License-Identifier: GPL-3.0-or-later
// A recording of a private PulseAudio server's null sink, as the server
// played it: `parec` on "nullsink.monitor", mono float samples at `rate`
// (the sink's own rate, so nothing is resampled).
#pragma once

#include "support/private_pulse.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace testing_support {

class SinkRecording {
public:
    SinkRecording(const PrivatePulse& pulse, int rate) : path_(pulse.Folder() + "/monitor.raw") {
        pid_ = SpawnWith({"parec", "--server=" + pulse.Server(), "--device=nullsink.monitor", "--raw",
                          "--format=float32le", "--rate=" + std::to_string(rate), "--channels=1",
                          "--latency-msec=20"},
                         {}, pulse.Folder() + "/parec.log", path_);
        // The recorder is slow to connect on a busy machine: nothing is
        // played before it records (the sink's silence comes in at once).
        for (int i = 0; pid_ > 0 && i < 500 && !Started(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ~SinkRecording() { StopProcess(pid_); }
    SinkRecording(const SinkRecording&) = delete;
    SinkRecording& operator=(const SinkRecording&) = delete;

    bool Running() const { return pid_ > 0; }

    // Samples recorded so far (what the recorder has written out).
    std::size_t Frames() const {
        std::error_code error;
        const auto bytes = std::filesystem::file_size(path_, error);
        return error ? 0 : static_cast<std::size_t>(bytes / sizeof(float));
    }

    // Ends the recording and returns what it holds.
    std::vector<float> Stop() {
        StopProcess(pid_);
        std::vector<float> samples;
        if (FILE* f = std::fopen(path_.c_str(), "rb")) {
            float buffer[4096];
            std::size_t n = 0;
            while ((n = std::fread(buffer, sizeof(float), 4096, f)) > 0)
                samples.insert(samples.end(), buffer, buffer + n);
            std::fclose(f);
        }
        return samples;
    }

private:
    bool Started() const {
        std::error_code error;
        return std::filesystem::exists(path_, error) && std::filesystem::file_size(path_, error) > 0;
    }

    std::string path_;
    pid_t pid_ = 0;
};

}  // namespace testing_support
