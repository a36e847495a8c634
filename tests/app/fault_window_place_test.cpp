// SPDX-License-Identifier: GPL-3.0-or-later
// The window's place under a real window manager (openbox on a private X
// display), as a user starts the program: the first start is centred with the
// frame, a stored place that fits comes back exactly, and one far away is
// brought wholly onto the screen.
#include "support/private_display.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRect>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace {

struct Placed {
    QRect frame, screen, available;
};

QRect ParseRect(const std::string& text) {
    int x = 0, y = 0, w = 0, h = 0;
    std::sscanf(text.c_str(), "%d,%d,%d,%d", &x, &y, &w, &h);
    return {x, y, w, h};
}

// Starts the program with `stored` as its settings file (none when empty)
// and reads where its window stands once the window manager has framed it.
std::optional<Placed> StartAndReport(const testing_support::PrivateDisplay& display, const QByteArray& stored,
                                     std::string& log) {
    QTemporaryDir home;
    if (!stored.isEmpty()) {
        QDir().mkpath(home.path() + "/Strumlight");
        QFile file(home.path() + "/Strumlight/Strumlight.ini");
        if (!file.open(QIODevice::WriteOnly)) return std::nullopt;
        file.write(stored);
    }
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_CONFIG_HOME", home.path());
    env.insert("QT_QPA_PLATFORM", "xcb");
    env.insert("DISPLAY", display.name);
    process.setProcessEnvironment(env);
    process.start(QStringLiteral(STRUMLIGHT_TOOLS_DIR "/strumlight_driver"), {"1000:report", "1100:close"});
    if (!process.waitForFinished(20000)) {
        process.kill();
        process.waitForFinished();
    }
    log = process.readAllStandardOutput().toStdString() + process.readAllStandardError().toStdString();
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("report ", 0) != 0) continue;
        Placed placed;
        std::istringstream in(line);
        std::string word;
        while (in >> word) {
            if (word.rfind("frame=", 0) == 0) placed.frame = ParseRect(word.substr(6));
            if (word.rfind("screen=", 0) == 0) placed.screen = ParseRect(word.substr(7));
            if (word.rfind("available=", 0) == 0) placed.available = ParseRect(word.substr(10));
        }
        return placed;
    }
    return std::nullopt;
}

class WindowPlaceUnderAWindowManager : public ::testing::Test {
protected:
    void SetUp() override {
        if (!display.why.empty()) GTEST_SKIP() << "no private X display with a window manager: " << display.why;
    }
    testing_support::PrivateDisplay display{true};
};

TEST_F(WindowPlaceUnderAWindowManager, TheFirstStartIsCentredFrameIncluded) {
    std::string log;
    const auto placed = StartAndReport(display, QByteArray(), log);
    ASSERT_TRUE(placed) << log;
    const QRect& f = placed->frame;
    const QRect& s = placed->screen;
    // Within a pixel of the centre: the frame's halves may differ by one.
    EXPECT_LE(std::abs(2 * (f.x() - s.x()) + f.width() - s.width()), 2)
        << "frame " << f.x() << "," << f.y() << " " << f.width() << "x" << f.height() << " on " << s.width();
    EXPECT_LE(std::abs(2 * (f.y() - s.y()) + f.height() - s.height()), 2)
        << "frame " << f.x() << "," << f.y() << " " << f.width() << "x" << f.height() << " on " << s.height();
    EXPECT_GT(f.height(), 450) << "the window manager framed the window";
}

TEST_F(WindowPlaceUnderAWindowManager, AStoredPlaceComesBackExactlyOrOntoTheScreen) {
    const struct {
        const char* stored;
        bool fits;
        QPoint at;
    } cases[] = {
        {"[Main]\nLeft=1500\nTop=1200\n", true, {100, 80}},
        {"[Main]\nLeft=-30000\nTop=200000\n", false, {}},
        {"[Main]\nLeft=18000\nTop=14000\n", false, {}},  // right and below: a monitor unplugged since
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        std::string log;
        const auto placed = StartAndReport(display, c.stored, log);
        ASSERT_TRUE(placed) << log;
        if (c.fits) {
            EXPECT_EQ(placed->frame.topLeft(), c.at);
        }
        EXPECT_TRUE(placed->available.contains(placed->frame))
            << "frame " << placed->frame.x() << "," << placed->frame.y() << " " << placed->frame.width() << "x"
            << placed->frame.height();
    }
}

}  // namespace
