// SPDX-License-Identifier: GPL-3.0-or-later
// The note duration as the window's text box holds it: the one reading of
// that text, for the string click and for repeating a string.
#pragma once

#include "runtime/vb.h"

#include <string>

namespace app::note_duration {

struct Duration {
    enum class Kind { Empty, NotNumeric, Seconds };
    Kind kind = Kind::Empty;
    vb::Integer seconds = 0;  // for Seconds: the value rounded half to even
};

// Throws the overflow a value beyond 16 bits raises.
Duration Read(const std::string& text);

}  // namespace app::note_duration
