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

}  // namespace testing_support

// Skips the running test on a machine without a soundfont.
#define REQUIRE_SOUNDFONT()                                            \
    do {                                                               \
        if (testing_support::InstalledSoundfont().empty())             \
            GTEST_SKIP() << "no General MIDI soundfont installed";     \
    } while (0)
