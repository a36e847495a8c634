// SPDX-License-Identifier: GPL-3.0-or-later
// One reading as the command-line tuner prints it, tab-separated:
// seconds since start (3 decimals), note with octave, frequency in Hz
// (3 decimals), cents from that note with sign (2 decimals):
//   "1.250\tA2\t110.046\t+0.73"
// and "-" in the last three fields when no pitch is heard.
#pragma once

#include "listener/notes.h"
#include "listener/strum_detector.h"

#include <string>

namespace listener {

// `hz` <= 0 (or not finite) means no pitch.
std::string FormatReadingLine(double seconds, double hz, double referenceHz = kDefaultReferenceHz);

// One reading of every string, tab-separated: seconds (3 decimals), then a
// field a string from the sixth (thickest) to the first, its note and its
// cents from that note (2 decimals, with sign), or its note and "-" when it
// is not heard:
//   "1.250\tE2:-4.21\tA2:+0.03\tD3:-\tG3:+1.50\tB3:-0.20\tE4:+0.00"
std::string FormatStringsLine(double seconds, const StrumReading& reading,
                              const std::array<int, tuning::kStrings>& notes);

}  // namespace listener
