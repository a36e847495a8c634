// SPDX-License-Identifier: GPL-3.0-or-later
// The boundary between the toolkit's event dispatch and the program's
// handlers: an error that a handler lets pass is shown in an error box and
// the program goes on. Nothing thrown ever reaches the event loop. (A step
// whose failure is passed over without a word is runtime/run_or_skip.h.)
#pragma once

#include <exception>
#include <utility>

namespace app::dispatch {

// Shows the error in a modal error box (or on stderr when no box can be shown).
void ReportError(const std::exception* error) noexcept;

// While one lives, errors go to stderr instead of a box: the session is
// ending, and a box would hold up its end with no one there to answer it.
class QuietReports {
public:
    QuietReports() noexcept;
    ~QuietReports();
    QuietReports(const QuietReports&) = delete;
    QuietReports& operator=(const QuietReports&) = delete;
};

// Runs the handler; an error it lets pass is reported as above.
template <class Handler>
void RunOrReport(Handler&& handler) noexcept {
    try {
        std::forward<Handler>(handler)();
    } catch (const std::exception& error) {
        ReportError(&error);
    } catch (...) {
        ReportError(nullptr);
    }
}

}  // namespace app::dispatch
