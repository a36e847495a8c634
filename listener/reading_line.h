// One reading as the command-line tuner prints it, tab-separated:
// seconds since start (3 decimals), note with octave, frequency in Hz
// (3 decimals), cents from that note with sign (2 decimals):
//   "1.250\tA2\t110.046\t+0.73"
// and "-" in the last three fields when no pitch is heard.
#pragma once

#include "listener/notes.h"

#include <string>

namespace listener {

// `hz` <= 0 (or not finite) means no pitch.
std::string FormatReadingLine(double seconds, double hz, double referenceHz = kDefaultReferenceHz);

}  // namespace listener
