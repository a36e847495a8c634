// SPDX-License-Identifier: GPL-3.0-or-later
// Opening an address or a file with the desktop's default handler.
#pragma once

#include <string>

namespace windowing {

// Asks the desktop to open a web address ("https://...") or a local file
// path with its default application. True when the request was handed over.
bool ShellOpen(const std::string& addressOrPath);

}  // namespace windowing
