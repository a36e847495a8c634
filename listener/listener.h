// SPDX-License-Identifier: GPL-3.0-or-later
// Listening: the capture's samples through the pitch detector, on the
// capture thread. Readings and a failure arrive there too; a window hands
// them over to its own thread.
#pragma once

#include "listener/capture.h"
#include "listener/pitch_detector.h"

namespace listener {

class Listener {
public:
    using Reading = std::function<void(const PitchReading&)>;

    void Start(const CaptureOptions& capture, const DetectorOptions& detector, Reading onReading,
               Capture::Failure onFailure);
    // Nothing is called once Stop has returned; see Capture::Stop.
    void Stop(bool wait = false) { capture_.Stop(wait); }
    bool Running() const { return capture_.Running(); }

private:
    Capture capture_;
};

}  // namespace listener
