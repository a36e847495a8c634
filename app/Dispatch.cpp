// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/Dispatch.h"

#include "windowing/message_box.h"

#include <cstdio>
#include <stdexcept>
#include <string>

namespace app::dispatch {

namespace {
// Counts the living QuietReports instead of flagging one, so the end of a nested one does not
// bring the boxes back early.
int g_quiet = 0;
}  // namespace

QuietReports::QuietReports() noexcept { ++g_quiet; }
QuietReports::~QuietReports() { --g_quiet; }

void ReportError(const std::exception* error) noexcept {
    const std::string text = error ? error->what() : "Unexpected error";
    try {
        // Jumps to the handler below, which also catches a failing box, so both cases print to
        // stderr.
        if (g_quiet > 0)
            throw std::runtime_error("no box while the session ends");
        windowing::MsgBox(text, windowing::vbOKOnly | windowing::vbCritical, "Strumlight");
    } catch (...) {
        std::fprintf(stderr, "strumlight: %s\n", text.c_str());
    }
}

}  // namespace app::dispatch
