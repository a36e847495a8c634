// SPDX-License-Identifier: GPL-3.0-or-later
// Start-up: the process hands over to Main once the toolkit runs.
#pragma once

class frmMain;

namespace ModMain {

// Anything with a position and size in twips.
template <class Window, class Screen>
void CenterHorizontally(Window& window, const Screen& screen) noexcept {
    try {
        window.Left(static_cast<float>(0.5 * screen.Width() - 0.5 * window.Width()));
    } catch (...) {
        // The window simply stays where it was.
    }
}

template <class Window, class Screen>
void CenterVertically(Window& window, const Screen& screen) noexcept {
    try {
        window.Top(static_cast<float>(0.5 * screen.Height() - 0.5 * window.Height()));
    } catch (...) {
    }
}

// The primary screen, measured in twips.
struct Screen {
    double Width() const;
    double Height() const;
};

// Registers the common controls, creates the main window if needed and shows
// it modeless. The program then lives on window events. Ends of the session
// that bypass the window's close (a signal, the display connection lost) save
// the settings and close the device as the close does.
void Main();

// The main window, once Main has made it.
frmMain* MainWindow();

// Releases the main window after the event loop has ended.
void Shutdown();

// The session is ending (a signal): the window is closed as its close box
// closes it, its settings saved and its device closed, errors going to stderr,
// and the event loop ends.
void EndSession();

}  // namespace ModMain
