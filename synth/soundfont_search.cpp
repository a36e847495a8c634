#include "synth/synth_port.h"

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

namespace platform {

namespace {

const char* const kSoundfontNames[] = {"TimGM6mb.sf2", "default-GM.sf2", "default-GM.sf3",
                                       "FluidR3_GM.sf2"};

std::vector<std::string> DataDirectories() {
    std::vector<std::string> dirs{"/usr/share"};
    const char* xdg = std::getenv("XDG_DATA_DIRS");
    std::string list = xdg != nullptr && *xdg != '\0' ? xdg : "/usr/local/share:/usr/share";
    std::size_t start = 0;
    while (start <= list.size()) {
        std::size_t end = list.find(':', start);
        if (end == std::string::npos)
            end = list.size();
        std::string dir = list.substr(start, end - start);
        while (dir.size() > 1 && dir.back() == '/')
            dir.pop_back();
        if (!dir.empty() && dir.front() == '/' &&
            std::find(dirs.begin(), dirs.end(), dir) == dirs.end())
            dirs.push_back(dir);
        start = end + 1;
    }
    return dirs;
}

}  // namespace

std::vector<std::string> DefaultSoundfontCandidates() {
    const std::vector<std::string> dirs = DataDirectories();
    std::vector<std::string> candidates;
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

}  // namespace platform
