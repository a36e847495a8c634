// Which string of the tuning a heard pitch belongs to. Free of Qt.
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

}  // namespace meter
