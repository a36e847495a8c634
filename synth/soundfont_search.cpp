// SPDX-License-Identifier: GPL-3.0-or-later
#include "synth/synth_port.h"

#include "sysdirs/data_dirs.h"

#include <string>
#include <vector>

namespace synth {

namespace {

// Builds the default configuration: soundfont paths to try, made by crossing file names with data
// folders and their subfolders without checking that a file exists, plus the audio driver names.
const char* const kSoundfontNames[] = {"TimGM6mb.sf2", "default-GM.sf2", "default-GM.sf3",
                                       "FluidR3_GM.sf2"};

// The Debian soundfonts' own folder first, then the system's data folders.
std::vector<std::string> DataDirectories() {
    std::vector<std::string> dirs{"/usr/share"};
    for (const std::string& dir : sysdirs::SystemDataDirectories())
        sysdirs::AddDataDirectory(dirs, dir);
    return dirs;
}

}  // namespace

std::vector<std::string> DefaultSoundfontCandidates() {
    const std::vector<std::string> dirs = DataDirectories();
    std::vector<std::string> candidates;
    // Names vary slowest, so an earlier name in the last folder still comes before a later name in
    // the first: /usr/share/sounds/sf3/TimGM6mb.sf2 precedes /usr/share/sounds/sf2/default-GM.sf2.
    // Each folder adds 4 x 2 = 8 candidates.
    for (const char* name : kSoundfontNames)
        for (const auto& dir : dirs)
            for (const char* sub : {"/sounds/sf2/", "/sounds/sf3/"})
                candidates.push_back(dir + sub + name);
    return candidates;
}

SynthConfig DefaultSynthConfig() {
    SynthConfig config;
    config.soundfonts = DefaultSoundfontCandidates();
    config.audioDrivers = {"pulseaudio", "alsa", "jack"};
    return config;
}

}  // namespace synth
