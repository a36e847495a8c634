// SPDX-License-Identifier: GPL-3.0-or-later
// Starts the program exactly as its entry point (app/main.cpp) does and
// quits once the window is on screen with the synthesizer connected. Prints
//   shown <CLOCK_MONOTONIC ns> rss_kb <resident kB> midi <1 connected, 0 not>
//         cpu_ns <the window thread's processor time since the start>
//         queued_ns <its time waiting for a processor>
// for startup_bench, which measures from the moment it started the process.
#include "app/Application.h"
#include "app/Instruments.h"
#include "app/ModMain.h"
#include "app/frmMain.h"
#include "bench_util.h"
#include "app/synth_wiring.h"
#include "shown.h"
#include "preferences/live_settings.h"
#include "runtime/settings_store.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

int main(int argc, char** argv) {
    // With --phases, where the time went, on stderr: the moments the
    // synthesizer's preparation was started, the toolkit was up and the
    // window was built (its MIDI device connected), in ns of CLOCK_MONOTONIC.
    const bool phases = argc > 1 && std::strcmp(argv[1], "--phases") == 0;
    const long long begun = bench::NowNs();
    preferences::LiveSettings live(runtime::UserSettings());
    preferences::LiveSettings::SetOfProgram(&live);
    app::startup::WireSynthesizer(app::instruments::Programs(), live);
    const long long wired = bench::NowNs();
    Application app(argc, argv);
    const long long toolkit = bench::NowNs();
    // A start that never shows (a message box waiting for a click, say) ends here.
    QTimer watchdog;
    QObject::connect(&watchdog, &QTimer::timeout, [] {
        std::printf("timeout\n");
        std::fflush(stdout);
        std::_Exit(3);
    });
    watchdog.start(20000);
    ModMain::Main();
    const long long built = bench::NowNs();
    if (phases)
        std::fprintf(stderr, "phases main %lld wired %lld toolkit %lld built %lld\n", begun, wired, toolkit, built);
    frmMain* window = ModMain::MainWindow();
    if (window == nullptr)
        return 2;
    std::unique_ptr<bench::ShownWatcher> watcher(new bench::ShownWatcher(window, [window] {
        const long long shown = bench::NowNs();
        std::printf("shown %lld rss_kb %ld midi %d cpu_ns %lld queued_ns %lld\n", shown, bench::StatusKb("VmRSS"),
                    window->MidiOut().DeviceOpen() == vb::True ? 1 : 0, bench::ThreadCpuNs(),
                    bench::ThreadRunQueueNs());
        std::fflush(stdout);
        QCoreApplication::quit();
    }));
    const int status = app.exec();
    watcher.reset();
    ModMain::Shutdown();
    return status;
}
