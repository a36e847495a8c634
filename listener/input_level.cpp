// SPDX-License-Identifier: GPL-3.0-or-later
#include "listener/input_level.h"

#include <cmath>
#include <limits>

namespace listener {

// Finds the block's largest magnitude in one pass, then converts only that to decibels.
double PeakDb(const float* samples, std::size_t count) {
    float peak = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const float magnitude = std::fabs(samples[i]);
        if (magnitude > peak)  // a NaN sample is passed over
            peak = magnitude;
    }
    // Also taken when every sample is NaN.
    if (peak <= 0)
        return -std::numeric_limits<double>::infinity();
    // A peak of 0.5 gives about -6.02; one above 1.0 comes out positive.
    return 20.0 * std::log10(static_cast<double>(peak));
}

}  // namespace listener
