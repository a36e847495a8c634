// SPDX-License-Identifier: GPL-3.0-or-later
// The audio server's sources (microphones, line inputs, the monitors of its
// outputs), asked once over a connection of its own: what
// `strumlight --list-sources` prints and `--source NAME` takes.
#pragma once

#include <string>
#include <vector>

namespace listener {

struct AudioSource {
    std::string name;         // what --source takes
    std::string description;  // for people: "Built-in Audio Analog Stereo"
    bool monitor = false;     // the monitor of an output, not an input
};

struct SourceList {
    bool ok = false;
    std::string why;  // when not ok: one line, no newline
    std::vector<AudioSource> sources;
    std::string defaultSource;  // the server's default input, may be empty
};

// Blocks until the server has answered, at most `timeoutMs`; `server` empty:
// the default server.
SourceList ListAudioSources(const std::string& server = std::string(), int timeoutMs = 5000);

}  // namespace listener
