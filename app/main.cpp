// SPDX-License-Identifier: GPL-3.0-or-later
// Process entry: reads the command line (app/command_line.h), then starts
// the toolkit and hands over to ModMain, or runs the command-line tuner.
//
//   strumlight                      the tuner's window
//   strumlight --listen [--source NAME]
//                                   the window and the listening meter
//   strumlight --preferences        the window and the Preferences dialog
//   strumlight --listen --stdout [--source NAME | --file PATH.wav] ...
//   strumlight --list-sources | --list-tunings
//                                   no window: readings, sources or tunings on stdout
//   strumlight --help | --version
#include "app/Application.h"
#include "app/Instruments.h"
#include "app/ModMain.h"
#include "app/command_line.h"
#include "app/frmMain.h"
#include "app/listen_action.h"
#include "app/parent_console.h"
#include "app/preferences_command.h"
#include "app/settings_keys.h"
#include "app/shipped_fonts.h"
#include "app/synth_wiring.h"
#include "listener/command_line.h"
#include "preferences/live_settings.h"
#include "runtime/settings_store.h"

#include <QTimer>

#include <cstdio>

namespace {

// The tuning the window last had: [Main] Tuning holds its display name, and
// the window selects it only when a tuning has exactly that name, else its
// default.
int StoredTuning(runtime::SettingsStore& store) {
    using app::settings_keys::kTuning;
    const std::string name = store.GetSetting(app::settings_keys::kApplication, kTuning.section, kTuning.key, "");
    return tuning::FindTuning(name).value_or(kTuning.defaultItem);
}

}  // namespace

int main(int argc, char** argv) {
#ifdef _WIN32
    // A windowed program on Windows: what it prints goes to the console it
    // was started from, if any (a plain start has no arguments and prints
    // nothing).
    if (argc > 1)
        app::console::UseParentConsole();
#endif
    // Answered before the toolkit starts: no display is needed to ask for
    // help or to be told that an option is wrong.
    const app::startup::CommandLine line = app::startup::ReadCommandLine(argc, argv);
    // The settings the program runs on, read once: a small text file.
    preferences::LiveSettings live(runtime::UserSettings());
    preferences::LiveSettings::SetOfProgram(&live);
    switch (line.run) {
    case app::startup::CommandLine::Run::Help:
    case app::startup::CommandLine::Run::Version:
        std::fputs(line.text.c_str(), stdout);
        return std::fflush(stdout) == 0 ? 0 : 2;
    case app::startup::CommandLine::Run::Refused:
        std::fprintf(stderr, "strumlight: %s\n", line.text.c_str());
        return 2;
    case app::startup::CommandLine::Run::Tuner: {
        // The command-line tuner needs neither the toolkit nor the
        // synthesizer; A4 is the Preferences' unless --reference names it,
        // the tuning the window's unless --tuning does.
        const double referenceHz = line.listen.referenceHz ? *line.listen.referenceHz : live.ReferencePitchHz();
#ifdef _WIN32
        app::console::EndTunerOnConsoleControl();
#endif
        return listener::RunCommandLineTuner(line.listen, referenceHz, StoredTuning(runtime::UserSettings()));
    }
    case app::startup::CommandLine::Run::Window:
        break;
    }

    // The soundfont loads on a second thread while the toolkit starts and
    // the window is built, with the presets of the catalogue's programs
    // only; Load then connects without waiting for it.
    app::startup::WireSynthesizer(app::instruments::Programs(), live);
    Application app(argc, argv);
#ifdef _WIN32
    app::startup::UseShippedFontsWhereMissing();
#endif
    ModMain::Main();
    if (frmMain* window = ModMain::MainWindow()) {
        if (line.listen.listen)
            app::listening::OpenMeter(*window, window->Live(), &window->Strings(), line.listen.source);
        // Once the window is up, as the user would open it.
        if (line.preferences)
            QTimer::singleShot(0, window, [window] { window->Preferences().PreferencesAction()->trigger(); });
    }
    // The loop ends once the window has closed and the last handler on the
    // stack (a note still held, say) has returned.
    const int status = app.exec();
    ModMain::Shutdown();
    preferences::LiveSettings::SetOfProgram(nullptr);
    return status;
}
