// SPDX-License-Identifier: GPL-3.0-or-later
// The program's command line, read by the usual conventions before any
// window exists (no display is needed to answer --help or to refuse an
// option):
//
//   strumlight [--listen [--source NAME]] [--preferences]
//                                   the tuner's window, with the listening
//                                   meter or the Preferences dialog open
//   strumlight --listen --stdout [--source NAME | --file PATH.wav]
//              [--reference HZ] [--heard-only] [--header]
//              [--strings [--tuning NAME]]
//                                   no window: readings on stdout (with
//                                   --strings: every string of the tuning)
//   strumlight --list-sources [--header]
//                                   no window: the audio server's sources
//   strumlight --list-tunings       no window: the tunings' names
//   strumlight --help | --version
//
// Qt's own options (-platform NAME, -display DISPLAY, -style NAME, ...) are
// accepted and left to the toolkit.
#pragma once

#include "listener/command_line.h"

#include <QStringList>

#include <string>

namespace app::startup {

struct CommandLine {
    enum class Run {
        Window,   // the tuner's window (with `listen.listen`: and the meter)
        Tuner,    // listener::RunCommandLineTuner(listen, ...), no window
        Help,     // print `text` on stdout, status 0
        Version,  // the same
        Refused,  // print `text` on stderr (one line), status 2
    };
    Run run = Run::Window;
    listener::ListenArguments listen;
    bool preferences = false;  // the window opens with the Preferences dialog
    std::string text;
};

// `arguments` as the process got them, the program's name first, each byte
// of an argument one Latin-1 character: a file name that is not valid UTF-8
// reaches `listen.file` byte for byte.
CommandLine ReadCommandLine(const QStringList& arguments);

// The same from main's arguments (read byte for byte, as above).
CommandLine ReadCommandLine(int argc, char** argv);

}  // namespace app::startup
