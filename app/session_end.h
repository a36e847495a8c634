// SPDX-License-Identifier: GPL-3.0-or-later
// Ends of a session that do not go through the window's close box: a signal
// from the session (SIGTERM, SIGHUP, SIGINT) or the loss of the display
// connection, on which the toolkit ends the process with exit().
#pragma once

namespace app::session_end {

// SIGTERM, SIGHUP and SIGINT no longer end the process at once: their
// handler only writes a byte to a pipe, and `end` runs on the window thread
// when the event loop reads it. Once per process; later calls do nothing.
// Throws std::runtime_error when the pipe or the handlers cannot be set up.
void CatchEndSignals(void (*end)());

// `last` runs when the process ends, through exit() or by returning from
// main, before the static objects that exist at this call are destroyed; it
// must find for itself whether anything is left to do. Once per process.
void AtExit(void (*last)());

}  // namespace app::session_end
