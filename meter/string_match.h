// SPDX-License-Identifier: GPL-3.0-or-later
// Which string of the tuning a heard pitch belongs to, and whether it is in
// tune. Free of Qt.
#pragma once

#include "listener/notes.h"

#include <array>

namespace meter {

struct StringMatch {
    int string = 0;     // 1 (first, thinnest) to 6; 0 when there are no strings
    int midiNote = 0;   // that string's note
    double cents = 0;   // the heard pitch from that string's note
};

// The string whose note is nearest to `hz` in cents; on a tie the thicker
// string (the lower note is the likelier one to have been tuned up to).
// Strings with note 0 are not tuned and are skipped.
StringMatch NearestString(double hz, const std::array<int, 6>& notes,
                          double referenceHz = listener::kDefaultReferenceHz);

// The in-tune zone: within +-kInTuneCents. A pitch counts as in tune once
// it is inside, and stays so until it leaves by more than kInTuneRelease
// more: a string held right at the edge would otherwise light and darken the
// zone with every hundredth of a cent the readings wander.
constexpr double kInTuneCents = 3.0;
constexpr double kInTuneRelease = 0.3;
bool InTune(double cents, bool wasInTune);

}  // namespace meter
