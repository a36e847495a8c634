// Process entry: starts the toolkit and hands over to ModMain.
//
//   strumlight                      the tuner's window
//   strumlight --listen [--source NAME]
//                                   the window and the listening meter
//   strumlight --listen --stdout [--source NAME | --file PATH.wav]
//                                   no window: readings on stdout
#include "app/Application.h"
#include "app/Instruments.h"
#include "app/ModMain.h"
#include "app/frmMain.h"
#include "app/listen_action.h"
#include "app/synth_wiring.h"
#include "listener/command_line.h"
#include "preferences/live_settings.h"
#include "runtime/settings_store.h"

#include <string>
#include <vector>

int main(int argc, char** argv) {
    const listener::ListenArguments listen =
        listener::ParseListenArguments(std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc));
    // The settings the program runs on, read once: a small text file.
    preferences::LiveSettings live(platform::UserSettings());
    preferences::LiveSettings::SetOfProgram(&live);
    // The command-line tuner needs neither the toolkit nor the synthesizer;
    // it measures against the user's reference pitch.
    if (listen.toStdout || !listen.error.empty())
        return listener::RunCommandLineTuner(listen, live.ReferencePitchHz());

    // The soundfont loads on a second thread while the toolkit starts and
    // the window is built, with the presets of the catalogue's programs
    // only; Load then connects without waiting for it.
    startup::WireSynthesizer(instruments::Programs(), live);
    Application app(argc, argv);
    ModMain::Main();
    if (listen.listen && ModMain::MainWindow())
        listening::OpenMeter(*ModMain::MainWindow(), listen.source);
    // The loop ends once the window has closed and the last handler on the
    // stack (a note still held, say) has returned.
    const int status = app.exec();
    ModMain::Shutdown();
    preferences::LiveSettings::SetOfProgram(nullptr);
    return status;
}
