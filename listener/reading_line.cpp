// SPDX-License-Identifier: GPL-3.0-or-later
#include "listener/reading_line.h"

#include <cmath>
#include <cstdio>

namespace listener {

// Turns readings into tab-separated text without a line ending, one function for a single pitch
// and one for a whole set of strings. Both round cents to hundredths before printing and write a
// dash for a missing pitch, so the field count holds.
std::string FormatReadingLine(double seconds, double hz, double referenceHz) {
    char buffer[96];
    // NaN fails the comparison and infinity the second test, so neither reaches Nearest.
    if (!(hz > 0) || !std::isfinite(hz)) {
        std::snprintf(buffer, sizeof buffer, "%.3f\t-\t-\t-", seconds);
        return buffer;
    }
    const NearestNote note = Nearest(hz, referenceHz);
    // The cents as printed, so that the sign agrees with the figure: a
    // rounded -0.001 prints "+0.00", not "-0.00".
    double cents = std::round(note.cents * 100.0) / 100.0;
    if (cents == 0)
        cents = 0;
    std::snprintf(buffer, sizeof buffer, "%.3f\t%s\t%.3f\t%+.2f", seconds, NoteName(note.midiNote).c_str(), hz,
                  cents);
    return buffer;
}

std::string FormatStringsLine(double seconds, const StrumReading& reading,
                              const std::array<int, tuning::kStrings>& notes) {
    // Holds one number at a time: line copies the seconds before the loop overwrites them.
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.3f", seconds);
    std::string line = buffer;
    for (int s = tuning::kStrings - 1; s >= 0; --s) {
        const StringPitch& string = reading.strings[s];
        line += '\t';
        line += NoteName(notes[s]);
        if (!string.heard || !std::isfinite(string.cents)) {
            line += ":-";
            continue;
        }
        double cents = std::round(string.cents * 100.0) / 100.0;
        // Drops the sign of negative zero: -0.004 rounds to -0, which would otherwise print as
        // "-0.00".
        if (cents == 0)
            cents = 0;
        std::snprintf(buffer, sizeof buffer, ":%+.2f", cents);
        line += buffer;
    }
    return line;
}

}  // namespace listener
