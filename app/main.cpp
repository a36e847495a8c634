// Process entry: starts the toolkit and hands over to ModMain.
#include "app/Application.h"
#include "app/Instruments.h"
#include "app/ModMain.h"
#include "app/synth_wiring.h"

int main(int argc, char** argv) {
    // The soundfont loads on a second thread while the toolkit starts and
    // the window is built, with the presets of the catalogue's programs
    // only; Load then connects without waiting for it.
    startup::WireSynthesizer(instruments::Programs());
    Application app(argc, argv);
    ModMain::Main();
    // The loop ends once the window has closed and the last handler on the
    // stack (a note still held, say) has returned.
    const int status = app.exec();
    ModMain::Shutdown();
    return status;
}
