// SPDX-License-Identifier: GPL-3.0-or-later
// The references for startup_probe, no program code in either. Prints the
// same line (midi is always 0).
//   - a bare Qt window of the main window's size (467 x 450 pixels);
//   - with --widgets, the same window holding stock Qt widgets where ours
//     has its controls (two filled lists, a text box, eight push buttons,
//     the labels in their fonts): what a window of this kind costs before
//     any of the program's own work.
#include "bench_util.h"
#include "shown.h"

#include <QApplication>
#include <QComboBox>
#include <QFont>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QWidget>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// The main window's controls, in pixels, as stock widgets.
void AddStockWidgets(QWidget& window) {
    QFont verdana(QStringLiteral("Verdana"));
    verdana.setPointSizeF(8.25);
    window.setFont(verdana);
    const char* const lists[2][3] = {{"Acoustic Guitar (nylon)", "Acoustic Guitar (steel)", "Electric Guitar (jazz)"},
                                     {"Standard", "Drop D", "Open G"}};
    for (int i = 0; i < 2; ++i) {
        auto* list = new QComboBox(&window);
        list->setGeometry(128, 8 + 24 * i, 185, 21);
        for (int copy = 0; copy < 12; ++copy)
            for (const char* text : lists[i])
                list->addItem(QString::fromLatin1(text));
    }
    auto* duration = new QLineEdit(QStringLiteral("2"), &window);
    duration->setGeometry(128, 56, 17, 19);
    const char* const labels[] = {"Instrument:", "Desired tuning:", "Note duration:          seconds."};
    for (int i = 0; i < 3; ++i)
        (new QLabel(QString::fromLatin1(labels[i]), &window))->move(32, 8 + 24 * i);
    for (int i = 0; i < 6; ++i)
        (new QPushButton(QStringLiteral("     E-%1 (String)").arg(i + 1), &window))->setGeometry(8, 104 + 40 * i, 177, 33);
    (new QPushButton(QStringLiteral("Load Defaults"), &window))->setGeometry(360, 8, 97, 25);
    (new QPushButton(QStringLiteral("Help"), &window))->setGeometry(360, 48, 97, 25);
    auto* banner = new QLabel(QStringLiteral("What?  No visitors to your website, blog or Facebook page?"), &window);
    QFont bold(QStringLiteral("MS Sans Serif"));
    bold.setPointSizeF(13.5);
    bold.setBold(true);
    banner->setFont(bold);
    banner->setWordWrap(true);
    banner->setGeometry(24, 352, 257, 81);
}

}  // namespace

int main(int argc, char** argv) {
    // startup_bare [WIDTH HEIGHT] [--widgets] [--idle SECONDS]: with --idle
    // it stays that long once shown and prints "idle <percent of a core>".
    int width = 467, height = 450;
    double idle = 0;
    bool widgets = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--idle" && i + 1 < argc)
            idle = std::atof(argv[++i]);
        else if (a == "--widgets")
            widgets = true;
        else if (i + 1 < argc && std::atoi(argv[i]) > 0)
            width = std::atoi(argv[i]), height = std::atoi(argv[++i]);
    }
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("bare"));
    window.resize(width, height);
    if (widgets)
        AddStockWidgets(window);
    window.show();
    double cpu0 = 0;
    long long t0 = 0;
    bench::ShownWatcher watcher(&window, [&] {
        std::printf("shown %lld rss_kb %ld midi 0 cpu_ns %lld queued_ns %lld\n", bench::NowNs(), bench::StatusKb("VmRSS"),
                    bench::ThreadCpuNs(), bench::ThreadRunQueueNs());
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
