#include "app/note_duration.h"

#include "runtime/numeric_text.h"

namespace note_duration {

Duration Read(const std::string& text) {
    Duration duration;
    if (text.empty())
        return duration;
    if (!platform::IsNumeric(text)) {
        duration.kind = Duration::Kind::NotNumeric;
        return duration;
    }
    duration.kind = Duration::Kind::Seconds;
    duration.seconds = vb::CInt(platform::Val(text));
    return duration;
}

}  // namespace note_duration
