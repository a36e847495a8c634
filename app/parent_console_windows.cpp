// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/parent_console.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <thread>

#define WIN32_LEAN_AND_MEAN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

namespace app::console {

namespace {

// Whether the standard handle `which` already leads somewhere: a file, a
// pipe, a console or a character device the starting process handed over.
bool Given(DWORD which) {
    const HANDLE handle = GetStdHandle(which);
    return handle != nullptr && handle != INVALID_HANDLE_VALUE && GetFileType(handle) != FILE_TYPE_UNKNOWN;
}

using Handler = void (*)(int);

// The handler SIGINT has now; SIG_DFL, SIG_IGN or SIG_ERR when none of ours.
Handler InterruptHandler() {
    const Handler current = std::signal(SIGINT, SIG_IGN);
    if (current != SIG_ERR)
        std::signal(SIGINT, current);
    return current;
}

BOOL WINAPI OnControl(DWORD event) {
    // Ctrl+C reaches the C runtime's own handler first (it is registered
    // when the tuner sets its SIGINT handler, after this one): it comes here
    // only when nothing listens, and the system's default holds.
    if (event == CTRL_C_EVENT)
        return FALSE;
    const Handler interrupt = InterruptHandler();
    if (interrupt == SIG_DFL || interrupt == SIG_IGN || interrupt == SIG_ERR)
        return FALSE;
    std::raise(SIGINT);
    if (event == CTRL_BREAK_EVENT)
        return TRUE;
    // Close, log-off and shut-down: the system ends the process once this
    // returns. The tuner stops within a tenth of a second and the process
    // ends from main, which ends this thread too; wait a few seconds for it.
    std::this_thread::sleep_for(std::chrono::seconds(5));
    return TRUE;
}

}  // namespace

void UseParentConsole() {
    const bool in = Given(STD_INPUT_HANDLE);
    const bool out = Given(STD_OUTPUT_HANDLE);
    const bool err = Given(STD_ERROR_HANDLE);
    if (in && out && err)
        return;
    if (!AttachConsole(ATTACH_PARENT_PROCESS))
        return;  // started from Explorer or a shortcut: nothing to print into
    // Windows' C runtime reopens a stream that began without a handle; wine's
    // does not. (Wine hands a program started from a Unix shell the shell's
    // own handles, so there this is reached only through `start`.)
    if (!in)
        std::freopen("CONIN$", "r", stdin);
    if (!out)
        std::freopen("CONOUT$", "w", stdout);
    if (!err && std::freopen("CONOUT$", "w", stderr))
        std::setvbuf(stderr, nullptr, _IONBF, 0);
}

void EndTunerOnConsoleControl() {
    static const bool set = SetConsoleCtrlHandler(OnControl, TRUE) != 0;
    (void)set;
}

}  // namespace app::console
