// SPDX-License-Identifier: GPL-3.0-or-later
#include "meter/string_match.h"

#include <cmath>

namespace meter {

StringMatch NearestString(double hz, const std::array<int, 6>& notes, double referenceHz) {
    StringMatch best;
    if (!(hz > 0))
        return best;
    // From the sixth string up, so that a tie keeps the thicker one.
    for (int i = 5; i >= 0; --i) {
        if (notes[i] <= 0)
            continue;
        const double cents = listener::CentsBetween(hz, listener::NoteHz(notes[i], referenceHz));
        if (best.string == 0 || std::fabs(cents) < std::fabs(best.cents) - 1e-9) {
            best.string = i + 1;
            best.midiNote = notes[i];
            best.cents = cents;
        }
    }
    return best;
}

bool InTune(double cents, bool wasInTune) {
    return std::fabs(cents) <= kInTuneCents + (wasInTune ? kInTuneRelease : 0.0);
}

}  // namespace meter
