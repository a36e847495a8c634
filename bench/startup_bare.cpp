// The reference for startup_probe: a bare Qt window of the main window's
// size (467 x 450 pixels), no program code. Prints the same line (midi is
// always 0).
#include "bench_util.h"
#include "shown.h"

#include <QApplication>
#include <QWidget>

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
    // startup_bare [WIDTH HEIGHT] [--idle SECONDS]: with --idle it stays
    // that long once shown and prints "idle <percent of a core>".
    int width = 467, height = 450;
    double idle = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--idle" && i + 1 < argc)
            idle = std::atof(argv[++i]);
        else if (i + 1 < argc && std::atoi(argv[i]) > 0)
            width = std::atoi(argv[i]), height = std::atoi(argv[++i]);
    }
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("bare"));
    window.resize(width, height);
    window.show();
    double cpu0 = 0;
    long long t0 = 0;
    bench::ShownWatcher watcher(&window, [&] {
        std::printf("shown %lld rss_kb %ld midi 0\n", bench::NowNs(), bench::StatusKb("VmRSS"));
        std::fflush(stdout);
        if (idle <= 0) {
            QCoreApplication::quit();
            return;
        }
        cpu0 = bench::ProcessCpuSeconds();
        t0 = bench::NowNs();
        QTimer::singleShot(static_cast<int>(idle * 1000), [&] {
            std::printf("idle %.3f\n", 100 * (bench::ProcessCpuSeconds() - cpu0) /
                                           bench::Seconds(bench::NowNs() - t0));
            QCoreApplication::quit();
        });
    });
    return app.exec();
}
