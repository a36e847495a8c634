// SPDX-License-Identifier: GPL-3.0-or-later
// The program as its entry point runs it, with a user played from a script:
// tests and the memory checker use it to watch a whole process from start to
// exit. It runs on any Qt platform (offscreen in the tests) and sounds
// through a recording port instead of the synthesizer, unless --synth.
//
//   strumlight_driver [--no-output | --synth] [--answer-no] [--close-at-eof] [--live] STEP...
//
// Each STEP is <ms>:<action>, <ms> counted from the start of the event loop:
//   dur=<text>   puts <text> into the duration box
//   click=<n>    clicks string button n with the mouse
//   inst=<n>     chooses list item n of the instruments
//   tune=<n>     chooses list item n of the tunings
//   defaults     clicks Load Defaults (the question is answered Yes, or No
//                with --answer-no)
//   close        closes the window as its close box does
//   report       prints at once (and flushes) a line
//                  report <ms> frame=<x>,<y>,<w>,<h> screen=<x>,<y>,<w>,<h> available=<x>,<y>,<w>,<h>
//                in pixels: the window with its frame, the screen it is on and that screen's available area
// --no-output makes the MIDI Mapper refuse to open; --synth leaves the
// program's own synthesizer behind it (no midi lines are reported then).
// --close-at-eof closes the window as "close" does once standard input ends,
// for a test that plays the user from outside and then wants the report.
// --live also reads actions from standard input, one a line, done as they
// come (say close to end), and reports while it runs, flushed at once:
//   shown <ms>                            the window is on the screen
//   hover <ms> <n> enter|leave            string button n raised MouseEnters
//                                         or MouseLeaves
//   note <ms> <n>                         string button n raised Click
//
// Whenever the program asks the desktop to open a web page (the banner), it
// prints at once (flushed) instead of starting a browser:
//   opened <ms> <address>
// Once the process is about to return from main it prints, one per line:
//   step <start ms> <end ms> <action>     an action and when it returned
//   midi <ms> <word, 8 hex digits>        a message the port received
//   box <title>|<text>                    a message box it answered
//   closed <ms> visible=<0|1> device-open=<0|1> settings=<file, base64>
//   exec-returned <ms>
//   cpu-after-close <ms>                  processor time from close to exit
// and, at once (flushed) whenever the program closes the device, also when
// the process ends through exit() without returning from main:
//   device-closed <ms> settings=<the settings file at that moment, base64>
#include "app/Application.h"
#include "app/Instruments.h"
#include "app/ModMain.h"
#include "app/frmMain.h"
#include "app/synth_wiring.h"
#include "controls/xpbutton/XPButton.h"
#include "support/recording_midi_port.h"
#include "support/message_boxes.h"

#include <QComboBox>
#include <QDesktopServices>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QScreen>
#include <QStandardPaths>
#include <QTest>
#include <QSocketNotifier>
#include <QTimer>
#include <QUrl>
#include <QWindow>

#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <list>
#include <memory>
#include <string>
#include <vector>

namespace {

QByteArray SettingsFile() {
    QFile file(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
               "/Strumlight/Strumlight.ini");
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

std::string RectText(const QRect& r) {
    return std::to_string(r.x()) + "," + std::to_string(r.y()) + "," + std::to_string(r.width()) + "," +
           std::to_string(r.height());
}

double CpuMs() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
}

// Stands in for the browser: tells each web address the program asks the
// desktop to open.
class PageReporter : public QObject {
    Q_OBJECT
public:
    explicit PageReporter(const QElapsedTimer& clock) : clock_(clock) {
        for (const char* scheme : {"https", "http"})
            QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), this, "open");
    }
    ~PageReporter() override {
        for (const char* scheme : {"https", "http"})
            QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
    }

public slots:
    void open(const QUrl& url) {
        std::printf("opened %lld %s\n", static_cast<long long>(clock_.elapsed()),
                    url.toString(QUrl::FullyEncoded).toStdString().c_str());
        std::fflush(stdout);
    }

private:
    const QElapsedTimer& clock_;
};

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
    bool noOutput = false, answerNo = false, synth = false, closeAtEof = false, live = false;
    std::vector<Step> steps;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--no-output") { noOutput = true; continue; }
        if (arg == "--answer-no") { answerNo = true; continue; }
        if (arg == "--synth") { synth = true; continue; }
        if (arg == "--close-at-eof") { closeAtEof = true; continue; }
        if (arg == "--live") { live = true; continue; }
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
    // The program's own live settings, as its entry point makes them.
    preferences::LiveSettings liveSettings(runtime::UserSettings());
    preferences::LiveSettings::SetOfProgram(&liveSettings);
    auto port = std::make_shared<testing_support::RecordingMidiPort>("MIDI Mapper");
    port->onClose = [clock] {
        std::printf("device-closed %lld settings=%s\n", static_cast<long long>(clock.elapsed()),
                    SettingsFile().toBase64().toStdString().c_str());
        std::fflush(stdout);
    };
    if (noOutput) port->openResult = winmm::MMSYSERR_NODRIVER;
    if (synth)
        app::startup::WireSynthesizer(app::instruments::Programs(), liveSettings);
    else
        winmm::SetMidiMapperPort(port);
    testing_support::MessageBoxAnswerer boxes(answerNo ? QMessageBox::No : QMessageBox::Yes);
    PageReporter pages(clock);

    ModMain::Main();
    frmMain* window = ModMain::MainWindow();
    if (!window) return 3;

    std::string closedLine;
    double cpuAtClose = -1;
    auto closeWindow = [&closedLine, &cpuAtClose, &clock, window, port] {
        window->windowHandle()->close();
        cpuAtClose = CpuMs();
        const QByteArray saved = SettingsFile();
        closedLine = "closed " + std::to_string(clock.elapsed()) + " visible=" +
                     (window->isVisible() ? "1" : "0") + " device-open=" + (port->isOpen ? "1" : "0") +
                     " settings=" + saved.toBase64().toStdString();
    };
    const auto run = [&clock, &closeWindow, window](Step& step) {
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
            } else if (step.action == "report") {
                const QScreen* screen = window->screen();
                std::printf("report %lld frame=%s screen=%s available=%s\n", static_cast<long long>(clock.elapsed()),
                            RectText(window->frameGeometry()).c_str(),
                            RectText(screen ? screen->geometry() : QRect()).c_str(),
                            RectText(screen ? screen->availableGeometry() : QRect()).c_str());
                std::fflush(stdout);
            } else if (step.action == "close") {
                closeWindow();
            }
            step.ended = clock.elapsed();
    };
    for (Step& step : steps)
        QTimer::singleShot(step.at, Qt::PreciseTimer, [&step, &run] { run(step); });

    // Live: actions from standard input, and reports as things happen.
    std::unique_ptr<QSocketNotifier> input;
    std::list<Step> liveSteps;
    if (live || closeAtEof) {
        input = std::make_unique<QSocketNotifier>(STDIN_FILENO, QSocketNotifier::Read);
        QObject::connect(input.get(), &QSocketNotifier::activated, [&] {
            char buffer[256];
            const ssize_t got = read(STDIN_FILENO, buffer, sizeof buffer - 1);
            if (got <= 0) {
                input->setEnabled(false);
                if (closeAtEof)
                    closeWindow();
                return;
            }
            if (!live)
                return;
            static std::string pending;
            pending.append(buffer, static_cast<std::size_t>(got));
            for (auto end = pending.find('\n'); end != std::string::npos; end = pending.find('\n')) {
                const std::string line = pending.substr(0, end);
                pending.erase(0, end + 1);
                if (line.empty())
                    continue;
                Step step;
                step.at = static_cast<int>(clock.elapsed());
                step.action = line.substr(0, line.find('='));
                if (line.find('=') != std::string::npos) step.argument = line.substr(line.find('=') + 1);
                liveSteps.push_back(step);
                Step& queued = liveSteps.back();
                QTimer::singleShot(0, [&queued, &run] { run(queued); });
            }
        });
    }
    if (live) {
        const auto report = [&clock](const std::string& line) {
            std::printf("%s %lld%s\n", line.substr(0, line.find(' ')).c_str(), static_cast<long long>(clock.elapsed()),
                        line.find(' ') == std::string::npos ? "" : line.substr(line.find(' ')).c_str());
            std::fflush(stdout);
        };
        for (std::size_t i = 0; i < window->cmdNote.size(); ++i) {
            XPButton* button = window->cmdNote[i];
            const std::string n = std::to_string(i);
            QObject::connect(button, &XPButton::MouseEnters, [report, n](vb::Long, vb::Long) { report("hover " + n + " enter"); });
            QObject::connect(button, &XPButton::MouseLeaves, [report, n](vb::Long, vb::Long) { report("hover " + n + " leave"); });
            QObject::connect(button, &XPButton::Click, [report, n] { report("note " + n); });
        }
        if (window->windowHandle() && window->windowHandle()->isExposed())
            report("shown");
        else
            QTimer::singleShot(0, [window, report] {
                (void)QTest::qWaitForWindowExposed(window, 10000);
                report("shown");
            });
    }

    const int status = app.exec();
    const qint64 returned = clock.elapsed();
    ModMain::Shutdown();

    for (const Step& step : liveSteps)
        steps.push_back(step);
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

#include "strumlight_driver.moc"
