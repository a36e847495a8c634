#include "app/Dispatch.h"

#include "windowing/message_box.h"

#include <cstdio>
#include <string>

namespace dispatch {

void ReportError(const std::exception* error) noexcept {
    const std::string text = error ? error->what() : "Unexpected error";
    try {
        platform::MsgBox(text, platform::vbOKOnly | platform::vbCritical, "Strumlight");
    } catch (...) {
        std::fprintf(stderr, "strumlight: %s\n", text.c_str());
    }
}

}  // namespace dispatch
