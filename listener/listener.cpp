// SPDX-License-Identifier: GPL-3.0-or-later
#include "listener/listener.h"

namespace listener {

// Each start makes a new detector at the capture's sample rate; the sample callback shares its
// ownership, which keeps it alive, and pushes every block through it.
void Listener::Start(const CaptureOptions& capture, const DetectorOptions& detector, Reading onReading,
                     Capture::Failure onFailure) {
    auto pitch = std::make_shared<PitchDetector>(capture.sampleRate, detector);
    capture_.Start(
        capture,
        [pitch, onReading = std::move(onReading)](const float* samples, std::size_t count) {
            pitch->Push(samples, count, onReading);
        },
        std::move(onFailure));
}

}  // namespace listener
