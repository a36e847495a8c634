// SPDX-License-Identifier: GPL-3.0-or-later
// The pitch a string settled on. As a string dies away its last readings
// wander (the partials sink into the noise), so the figure worth keeping
// when the sound stops is not the last reading but the middle of the last
// stretch of readings that agreed with each other. Plain numbers, no
// toolkit.
#pragma once

#include <cstddef>
#include <vector>

namespace meter {

struct SettledPitch {
    bool settled = false;  // no steady stretch: nothing worth holding
    double hz = 0;         // the median of the stretch
    std::size_t first = 0, count = 0;  // which readings it took
};

// Readings agree when they lie within this many cents of each other (the
// widest minus the narrowest of a stretch).
constexpr double kSteadySpreadCents = 2.0;
// A stretch is steady from this many readings (about a fifth of a second).
constexpr std::size_t kMinSteadyReadings = 5;
// The last stretch at least this long (about half a second), or at least
// half as long as the longest, is the one held: a string tuned while it
// rings settles on its last pitch, and a short wobble as it dies is passed
// over.
constexpr std::size_t kLongSteadyReadings = 12;

// `hz`: the readings of one note in the order heard (each > 0).
SettledPitch Settle(const std::vector<double>& hz);

}  // namespace meter
