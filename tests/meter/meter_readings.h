// SPDX-License-Identifier: GPL-3.0-or-later
// A reading of `hz` as the listener hands it to the meter, for the meter's
// tests.
#pragma once

#include "listener/pitch_detector.h"

namespace meter_tests {

inline listener::PitchReading Reading(double hz) {
    listener::PitchReading r;
    r.hz = hz;
    return r;
}

}  // namespace meter_tests
