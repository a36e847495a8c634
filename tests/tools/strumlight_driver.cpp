// The program as its entry point runs it, with a user played from a script:
// tests and the memory checker use it to watch a whole process from start to
// exit. It runs on any Qt platform (offscreen in the tests) and sounds
// through a recording port instead of the synthesizer, unless --synth.
//
//   strumlight_driver [--no-output | --synth] [--answer-no] [--close-at-eof] STEP...
//
// Each STEP is <ms>:<action>, <ms> counted from the start of the event loop:
//   dur=<text>   puts <text> into the duration box
//   click=<n>    clicks string button n with the mouse
//   inst=<n>     chooses list item n of the instruments
//   tune=<n>     chooses list item n of the tunings
//   defaults     clicks Load Defaults (the question is answered Yes, or No
//                with --answer-no)
//   close        closes the window as its close box does
// --no-output makes the MIDI Mapper refuse to open; --synth leaves the
// program's own synthesizer behind it (no midi lines are reported then).
// --close-at-eof closes the window as "close" does once standard input ends,
// for a test that plays the user from outside and then wants the report.
//
// Once the process is about to return from main it prints, one per line:
//   step <start ms> <end ms> <action>     an action and when it returned
//   midi <ms> <word, 8 hex digits>        a message the port received
//   box <title>|<text>                    a message box it answered
//   closed <ms> visible=<0|1> device-open=<0|1> settings=<file, base64>
//   exec-returned <ms>
//   cpu-after-close <ms>                  processor time from close to exit
#include "app/Application.h"
#include "app/Instruments.h"
#include "app/ModMain.h"
#include "app/frmMain.h"
#include "app/synth_wiring.h"
#include "controls/xpbutton/XPButton.h"
#include "support/recording_midi_port.h"
#include "support/message_boxes.h"

#include <QComboBox>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QStandardPaths>
#include <QTest>
#include <QSocketNotifier>
#include <QTimer>
#include <QWindow>

#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

double CpuMs() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
}

struct Step {
    int at = 0;
    std::string action, argument;
    qint64 started = -1, ended = -1;
};

}  // namespace

int main(int argc, char** argv) {
    QElapsedTimer clock;
    clock.start();
    const auto origin = std::chrono::steady_clock::now();
    bool noOutput = false, answerNo = false, synth = false, closeAtEof = false;
    std::vector<Step> steps;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--no-output") { noOutput = true; continue; }
        if (arg == "--answer-no") { answerNo = true; continue; }
        if (arg == "--synth") { synth = true; continue; }
        if (arg == "--close-at-eof") { closeAtEof = true; continue; }
        const auto colon = arg.find(':');
        if (colon == std::string::npos) {
            std::fprintf(stderr, "strumlight_driver: bad step '%s'\n", arg.c_str());
            return 2;
        }
        Step step;
        step.at = std::atoi(arg.substr(0, colon).c_str());
        const std::string rest = arg.substr(colon + 1);
        const auto equals = rest.find('=');
        step.action = rest.substr(0, equals);
        if (equals != std::string::npos) step.argument = rest.substr(equals + 1);
        steps.push_back(step);
    }

    Application app(argc, argv);
    auto port = std::make_shared<platform::RecordingMidiPort>("MIDI Mapper");
    if (noOutput) port->openResult = platform::MMSYSERR_NODRIVER;
    if (synth)
        startup::WireSynthesizer(instruments::Programs());
    else
        platform::SetMidiMapperPort(port);
    testing_support::MessageBoxAnswerer boxes(answerNo ? QMessageBox::No : QMessageBox::Yes);

    ModMain::Main();
    frmMain* window = ModMain::MainWindow();
    if (!window) return 3;

    std::string closedLine;
    double cpuAtClose = -1;
    auto closeWindow = [&closedLine, &cpuAtClose, &clock, window, port] {
        window->windowHandle()->close();
        cpuAtClose = CpuMs();
        QFile file(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
                   "/Strumlight/Strumlight.ini");
        const QByteArray saved = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        closedLine = "closed " + std::to_string(clock.elapsed()) + " visible=" +
                     (window->isVisible() ? "1" : "0") + " device-open=" + (port->isOpen ? "1" : "0") +
                     " settings=" + saved.toBase64().toStdString();
    };
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    input.setEnabled(closeAtEof);
    QObject::connect(&input, &QSocketNotifier::activated, [&input, &closeWindow] {
        char buffer[256];
        if (read(STDIN_FILENO, buffer, sizeof buffer) <= 0) {
            input.setEnabled(false);
            closeWindow();
        }
    });
    for (Step& step : steps) {
        QTimer::singleShot(step.at, Qt::PreciseTimer, [&step, &clock, &closeWindow, window] {
            step.started = clock.elapsed();
            const int n = std::atoi(step.argument.c_str());
            if (step.action == "dur") {
                window->txtDur->setText(QString::fromStdString(step.argument));
            } else if (step.action == "click") {
                QTest::mouseClick(window->cmdNote.at(static_cast<std::size_t>(n)), Qt::LeftButton);
            } else if (step.action == "inst" || step.action == "tune") {
                QComboBox* list = step.action == "inst" ? window->cmbInst : window->cmbTune;
                list->setCurrentIndex(n);
                emit list->activated(n);
            } else if (step.action == "defaults") {
                QTest::mouseClick(window->cmdDefaults, Qt::LeftButton);
            } else if (step.action == "close") {
                closeWindow();
            }
            step.ended = clock.elapsed();
        });
    }

    const int status = app.exec();
    const qint64 returned = clock.elapsed();
    ModMain::Shutdown();

    for (const Step& step : steps)
        std::printf("step %lld %lld %s%s%s\n", static_cast<long long>(step.started),
                    static_cast<long long>(step.ended), step.action.c_str(), step.argument.empty() ? "" : "=",
                    step.argument.c_str());
    for (const auto& message : port->messages)
        std::printf("midi %lld %08X\n",
                    static_cast<long long>(
                        std::chrono::duration_cast<std::chrono::milliseconds>(message.at - origin).count()),
                    static_cast<unsigned>(message.word));
    for (const auto& box : boxes.seen) std::printf("box %s|%s\n", box.title.c_str(), box.text.c_str());
    if (!closedLine.empty()) std::printf("%s\n", closedLine.c_str());
    std::printf("exec-returned %lld\n", static_cast<long long>(returned));
    if (cpuAtClose >= 0) std::printf("cpu-after-close %.0f\n", CpuMs() - cpuAtClose);
    return status;
}
