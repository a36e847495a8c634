// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/note_duration.h"

#include "runtime/numeric_text.h"

namespace app::note_duration {

Duration Read(const std::string& text) {
    Duration duration;
    // Tested before IsNumeric so that empty text keeps the default Kind::Empty and is never
    // reported as NotNumeric.
    if (text.empty())
        return duration;
    if (!runtime::IsNumeric(text)) {
        duration.kind = Duration::Kind::NotNumeric;
        return duration;
    }
    duration.kind = Duration::Kind::Seconds;
    // CInt settles halves on the even neighbour: "2.5" gives 2, "3.5" gives 4.
    duration.seconds = vb::CInt(runtime::Val(text));
    return duration;
}

}  // namespace app::note_duration
