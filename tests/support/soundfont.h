// SPDX-License-Identifier: GPL-3.0-or-later
// The General MIDI soundfont the synthesizer would find on this machine, for
// tests and measurements that need a real one.
#pragma once

#include "synth/synth_port.h"

#include <filesystem>
#include <string>

namespace testing_support {

// The first of the program's candidates that is a file; empty when none is.
inline std::string InstalledSoundfont() {
    for (const auto& path : synth::DefaultSoundfontCandidates())
        if (std::filesystem::is_regular_file(path))
            return path;
    return {};
}

// The smallest of the program's candidates that is a file, of those whose
// name ends in `extension` when one is given (".sf2": plain PCM samples);
// empty when none is.
inline std::string SmallestInstalledSoundfont(const std::string& extension = {}) {
    std::string best;
    std::uintmax_t bestSize = 0;
    for (const auto& path : synth::DefaultSoundfontCandidates()) {
        std::error_code ec;
        if (!std::filesystem::is_regular_file(path, ec) ||
            (!extension.empty() && std::filesystem::path(path).extension() != extension))
            continue;
        const auto size = std::filesystem::file_size(path, ec);
        if (!ec && (best.empty() || size < bestSize)) {
            best = path;
            bestSize = size;
        }
    }
    return best;
}

}  // namespace testing_support

// Skips the running test on a machine without a soundfont.
#define REQUIRE_SOUNDFONT()                                            \
    do {                                                               \
        if (testing_support::InstalledSoundfont().empty())             \
            GTEST_SKIP() << "no General MIDI soundfont installed";     \
    } while (0)
