// SPDX-License-Identifier: GPL-3.0-or-later
// The command-line tuner: `strumlight --listen --stdout [--source NAME |
// --file PATH.wav]` prints one reading per line (listener/reading_line.h);
// with `--strings [--tuning NAME]` one line a reading holds every string of
// the tuning (listener/strum_detector.h),
// flushed line by line, and ends with 0 at the end of the file, on
// SIGINT/SIGTERM or when the reader of its output goes away (a closed pipe);
// on an error it prints one line to stderr and ends with 2.
// `strumlight --list-sources` prints the audio server's sources instead,
// `strumlight --list-tunings` the tunings' names.
// The program's entry point reads the command line and hands over the
// options here as plain values.
#pragma once

#include "tuning/catalogue.h"
#include "tuning/temperament.h"

#include <optional>
#include <string>

namespace listener {

struct ListenArguments {
    bool listen = false;
    bool toStdout = false;
    std::string source;
    std::string file;
    bool listSources = false;  // print the sources, one a line, and end
    bool heardOnly = false;    // leave out the lines where no pitch is heard
    bool header = false;       // a first line naming the columns
    std::optional<double> referenceHz;  // A4; absent: the caller's
    bool strings = false;      // every string of the tuning, one line a reading
    std::optional<int> tuning; // the tuning's list position; absent: the caller's
    bool listTunings = false;  // print the tunings' names, one a line, and end
    std::string error;  // a malformed command line, else empty
};

// Runs the tuner on stdout; the process's status. `referenceHz` is A4 and
// `tuningPosition` the tuning (for --strings) when the arguments name none.
// No Qt.
int RunCommandLineTuner(const ListenArguments& arguments, double referenceHz = tuning::kStandardReferenceHz,
                        int tuningPosition = tuning::kDefaultTuning);

}  // namespace listener
