// SPDX-License-Identifier: GPL-3.0-or-later
#include "sysdirs/data_dirs.h"

#include <algorithm>
#include <cstdlib>

namespace sysdirs {

// Cuts the colon-separated list into pieces and hands each absolute one to AddDataDirectory, whose
// search lets a repeated folder keep its first place.
std::vector<std::string> SystemDataDirectories() {
    const char* xdg = std::getenv("XDG_DATA_DIRS");
    const std::string list = xdg != nullptr && *xdg != '\0' ? xdg : "/usr/local/share:/usr/share";
    std::vector<std::string> dirs;
    std::size_t start = 0;
    while (start <= list.size()) {
        std::size_t end = list.find(':', start);
        if (end == std::string::npos)
            end = list.size();
        std::string dir = list.substr(start, end - start);
        // Trimming comes before the duplicate check, so "/usr/share/" and "/usr/share" count as
        // one; stopping at one character keeps the root "/".
        while (dir.size() > 1 && dir.back() == '/')
            dir.pop_back();
        if (!dir.empty() && dir.front() == '/')
            AddDataDirectory(dirs, dir);
        start = end + 1;
    }
    return dirs;
}

void AddDataDirectory(std::vector<std::string>& dirs, const std::string& dir) {
    if (std::find(dirs.begin(), dirs.end(), dir) == dirs.end())
        dirs.push_back(dir);
}

}  // namespace sysdirs
