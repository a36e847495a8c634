// SPDX-License-Identifier: GPL-3.0-or-later
// The program's own name: the application its settings are stored under,
// and the name it gives the audio server and the window system.
#pragma once

namespace tuning {

inline constexpr const char* kProgramName = "Strumlight";

}  // namespace tuning
