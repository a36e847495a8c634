// The command-line tuner: `strumlight --listen --stdout [--source NAME |
// --file PATH.wav]` prints one reading per line (listener/reading_line.h),
// flushed line by line, and ends with 0 at the end of the file or on
// SIGINT/SIGTERM; on an error it prints one line to stderr and ends with 2.
#pragma once

#include "tuning/temperament.h"

#include <string>
#include <vector>

namespace listener {

struct ListenArguments {
    bool listen = false;
    bool toStdout = false;
    std::string source;
    std::string file;
    std::string error;  // a malformed command line, else empty
};

// Picks the listening options out of the program's arguments (argv[1..]);
// other arguments are left for the toolkit.
ListenArguments ParseListenArguments(const std::vector<std::string>& arguments);

// Runs the tuner on stdout; the process's status. No Qt.
int RunCommandLineTuner(const ListenArguments& arguments, double referenceHz = tuning::kStandardReferenceHz);

}  // namespace listener
