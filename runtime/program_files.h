// SPDX-License-Identifier: GPL-3.0-or-later
// The program's own folder, its compiled-in resources, and whole-file writes.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace runtime {

// The folder that holds the program file, without a trailing separator
// except at the root.
std::string ProgramFolder();
// Makes ProgramFolder answer `folder` instead (empty restores the real one).
void OverrideProgramFolder(const std::string& folder);

// The bytes of a resource compiled into the program, by name and type;
// nothing when there is no such resource.
std::optional<std::vector<char>> LoadResData(const std::string& name, const std::string& type);

// Deletes a file; false when there was none or it could not be deleted.
bool Kill(const std::string& path);

// Writes exactly `bytes` as the whole content of the file at `path`,
// creating it when needed. Throws std::runtime_error when it cannot.
void WriteFileBytes(const std::string& path, const std::vector<char>& bytes);

}  // namespace runtime
