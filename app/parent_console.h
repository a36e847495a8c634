// SPDX-License-Identifier: GPL-3.0-or-later
// Windows: strumlight.exe is a windowed program, so the system gives it no
// console of its own. Asked for help, its version or the command-line tuner
// from a console, it prints into the console it was started from; and that
// console's Ctrl+C, Ctrl+Break and close end the command-line tuner the way
// SIGINT and SIGTERM do on Linux (readings stop, status 0).
// (Linux needs neither: the calls are made on Windows only.)
#pragma once

namespace app::console {

// Attaches to the console of the process that started this one, when there
// is one, and points stdin, stdout and stderr at it: each only where the
// system handed over no handle of its own (`> file`, a pipe and `<` keep
// theirs). Call first thing, before anything is printed.
void UseParentConsole();

// The console's control events end the command-line tuner cleanly: Ctrl+C
// and Ctrl+Break, the console closing, log-off and shut-down reach the
// tuner's SIGINT handler while it listens; otherwise the system's default
// (the process ends) holds. Once per process.
void EndTunerOnConsoleControl();

}  // namespace app::console
