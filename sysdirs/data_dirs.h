// SPDX-License-Identifier: GPL-3.0-or-later
// The system's data folders, where packages put what programs share
// (soundfonts under sounds/sf2 and sounds/sf3).
#pragma once

#include <string>
#include <vector>

namespace sysdirs {

// XDG_DATA_DIRS in its order ("/usr/local/share:/usr/share" when it is
// unset or empty): absolute folders only, without trailing slashes, each
// once.
std::vector<std::string> SystemDataDirectories();

// Adds `dir` at the end of `dirs` unless it is there already.
void AddDataDirectory(std::vector<std::string>& dirs, const std::string& dir);

}  // namespace sysdirs
