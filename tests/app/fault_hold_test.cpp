// SPDX-License-Identifier: GPL-3.0-or-later
// Holds under stress: the window closed in the middle of one with the real
// event loop and clock, and fifty string clicks each nested inside the hold
// of the one before.
#include "support/window_fixture.h"

#include "controls/xpbutton/XPButton.h"
#include "runtime/list_text.h"

#include <QApplication>
#include <QGuiApplication>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <chrono>
#include <cstdint>
#include <random>
#include <vector>

using testing_support::WindowTest;

namespace {

using Clock = std::chrono::steady_clock;

long Ms(Clock::time_point from, Clock::time_point to) {
    return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(to - from).count());
}

// Every note-on paired with its note-off, in the order the note-offs must
// come: each note-off closes the latest note still on.
struct Note {
    std::size_t on = 0, off = 0;  // message positions
    int number = 0;
};

std::vector<Note> PairLastInFirstOut(const std::vector<std::uint32_t>& words, std::string& problem) {
    std::vector<Note> notes, open;
    for (std::size_t i = 0; i < words.size(); ++i) {
        const int status = words[i] & 0xF0, number = (words[i] >> 8) & 0x7F;
        if (status == 0x90) {
            open.push_back({i, 0, number});
        } else if (status == 0x80) {
            if (open.empty() || open.back().number != number) {
                problem = "note-off " + std::to_string(i) + " for " + std::to_string(number) +
                          " does not close the latest note still on";
                return notes;
            }
            open.back().off = i;
            notes.push_back(open.back());
            open.pop_back();
        }
    }
    if (!open.empty()) problem = std::to_string(open.size()) + " notes never ended";
    return notes;
}

// A main window running on the real clock and the real event pump.
class RealTimeWindowTest : public WindowTest {
protected:
    frmMain& StartRealTime() {
        window = std::make_unique<frmMain>(runtime::UserSettings(), runtime::SystemClock(), runtime::QtEventPump());
        window->Show();
        return *window;
    }
};

// The application's own event loop runs the click; the window system closes
// the window 1.2 s into its 3 s hold. The close saves that moment's values and
// closes the device at once; the application, which quits on its last window
// closing, ends its loop only once the hold has run to its end.
TEST_F(RealTimeWindowTest, ClosingInsideAHoldEndsTheEventLoopOnlyAfterTheHold) {
    // As the program runs: the loop ends when the last window has closed.
    QGuiApplication::setQuitOnLastWindowClosed(true);
    struct Restore {
        ~Restore() { QGuiApplication::setQuitOnLastWindowClosed(false); }
    } restore;
    frmMain& w = StartRealTime();
    w.txtDur->setText("3");
    mapper->messages.clear();

    Clock::time_point clickStart{}, clickEnd{}, closedAt{};
    QTimer::singleShot(0, [&] {
        clickStart = Clock::now();
        QTest::mouseClick(w.cmdNote[3], Qt::LeftButton);
        clickEnd = Clock::now();
    });
    QTimer::singleShot(300, Qt::PreciseTimer, [&] {
        runtime::SetListText(*w.cmbTune, "Open D");
        emit w.cmbTune->activated(w.cmbTune->currentIndex());
        w.txtDur->setText("8");
    });
    bool hidden = false, deviceClosed = false;
    std::string savedTuning, savedDuration;
    QTimer::singleShot(1200, Qt::PreciseTimer, [&] {
        w.windowHandle()->close();
        closedAt = Clock::now();
        hidden = !w.isVisible();
        deviceClosed = !mapper->isOpen;
        runtime::SetUserSettingsFolder(ConfigPath().toStdString());
        savedTuning = runtime::UserSettings().GetSetting("Strumlight", "Main", "Tuning", "");
        savedDuration = runtime::UserSettings().GetSetting("Strumlight", "Main", "Dur", "");
    });
    // Should the loop never end by itself. Gone with the test: left pending,
    // it would end no loop but leave every later modal loop (message boxes)
    // returning at once.
    QTimer watchdog;
    watchdog.setSingleShot(true);
    QObject::connect(&watchdog, &QTimer::timeout, [] { QCoreApplication::exit(99); });
    watchdog.start(15000);
    const int status = QApplication::exec();
    const auto loopEnded = Clock::now();

    EXPECT_EQ(status, 0) << "the loop ends because the last window closed";
    ASSERT_NE(clickEnd, Clock::time_point{});
    ASSERT_NE(closedAt, Clock::time_point{}) << "the close ran inside the hold";
    EXPECT_LT(closedAt, clickEnd);
    EXPECT_TRUE(hidden);
    EXPECT_TRUE(deviceClosed);
    EXPECT_EQ(savedTuning, "Open D");
    EXPECT_EQ(savedDuration, "8");
    EXPECT_GT(Ms(clickStart, clickEnd), 2000) << "the hold keeps its own length after the close";
    EXPECT_LT(Ms(clickStart, clickEnd), 3500);
    EXPECT_GE(loopEnded, clickEnd) << "the loop ends only after the hold";
    EXPECT_LT(Ms(clickEnd, loopEnded), 500) << "and at once then";
    ASSERT_EQ(mapper->Words(), (std::vector<std::uint32_t>{0x007F3291}))
        << "note-on for D-4 only: the note-off meets a closed device";
    EXPECT_EQ(w.CurrentNotes[3], 50) << "the tuning chosen inside the hold is the window's from then on";
}

// Fifty clicks on the fake clock, each 20 ms after the one before and so
// inside every hold still running, with random strings and durations: the
// note-offs come last-in first-out, each after its own note's full duration
// and no later than a second after both that and the inner notes' ends, and
// the stack stays small.
TEST_F(WindowTest, FiftyClicksEachInsideTheHoldsBefore) {
    frmMain& w = Start();
    mapper->messages.clear();
    std::mt19937 rng(50);
    struct Click { int string, seconds; std::int64_t onMs = -1, offMs = -1; };
    std::vector<Click> clicks;
    for (int i = 0; i < 50; ++i)
        clicks.push_back({std::uniform_int_distribution<int>(0, 5)(rng), std::uniform_int_distribution<int>(2, 9)(rng)});

    const char* outerStack = nullptr;
    const char* deepestStack = nullptr;
    int depth = 0, deepest = 0;
    std::function<void(std::size_t)> click = [&](std::size_t i) {
        char marker = 0;
        if (!outerStack) outerStack = &marker;
        if (++depth > deepest) { deepest = depth; deepestStack = &marker; }
        if (i + 1 < clicks.size()) pump.At(20, [&, i] { click(i + 1); });
        w.txtDur->setText(QString::number(clicks[i].seconds));
        clicks[i].onMs = clock.Millis();
        QTest::mouseClick(w.cmdNote[clicks[i].string], Qt::LeftButton);
        clicks[i].offMs = clock.Millis();
        --depth;
    };
    click(0);

    EXPECT_EQ(deepest, 50) << "every click ran inside all the holds before it";
    const auto stackBytes = outerStack - deepestStack;
    EXPECT_LT(stackBytes, 1 << 20) << "50 nested holds take " << stackBytes << " bytes of stack";
    std::printf("[ measured ] 50 nested holds on the fake clock: %ld bytes of stack, %ld per level\n",
                static_cast<long>(stackBytes), static_cast<long>(stackBytes / 49));

    std::string problem;
    const auto notes = PairLastInFirstOut(mapper->Words(), problem);
    ASSERT_TRUE(problem.empty()) << problem;
    ASSERT_EQ(notes.size(), 50u);
    for (std::size_t i = 0; i < clicks.size(); ++i) {
        SCOPED_TRACE(testing::Message() << "click " << i << ", " << clicks[i].seconds << " s");
        EXPECT_EQ(notes[49 - i].number, w.CurrentNotes[clicks[i].string]) << "note-offs in reverse order";
        // A hold of n seconds lasts until the n-th whole second after its start.
        const std::int64_t ownEnd = clicks[i].onMs / 1000 * 1000 + clicks[i].seconds * 1000;
        const std::int64_t innerEnd = i + 1 < clicks.size() ? clicks[i + 1].offMs : 0;
        EXPECT_GE(clicks[i].offMs, ownEnd);
        EXPECT_GE(clicks[i].offMs, innerEnd);
        EXPECT_LE(clicks[i].offMs, std::max(ownEnd, innerEnd) + 1000);
    }
}

// The same with the real clock and event loop: fifty separate timers click
// the string buttons 10 ms apart, each firing inside the holds already
// running.
TEST_F(RealTimeWindowTest, FiftyClicksFromTheEventLoopEachInsideTheHoldsBefore) {
    frmMain& w = StartRealTime();
    mapper->messages.clear();
    std::mt19937 rng(51);
    struct Click { int string = 0, seconds = 0; Clock::time_point on{}, off{}; const char* stack = nullptr; };
    std::vector<Click> clicks;
    for (int i = 0; i < 50; ++i)
        clicks.push_back({std::uniform_int_distribution<int>(0, 5)(rng), std::uniform_int_distribution<int>(2, 3)(rng),
                          {}, {}, nullptr});
    int depth = 0, deepest = 0;
    auto run = [&](std::size_t i) {
        char marker = 0;
        clicks[i].stack = &marker;
        deepest = std::max(deepest, ++depth);
        w.txtDur->setText(QString::number(clicks[i].seconds));
        clicks[i].on = Clock::now();
        QTest::mouseClick(w.cmdNote[clicks[i].string], Qt::LeftButton);
        clicks[i].off = Clock::now();
        --depth;
    };
    for (std::size_t i = 1; i < clicks.size(); ++i)
        QTimer::singleShot(static_cast<int>(10 * i), Qt::PreciseTimer, [&, i] { run(i); });
    const auto start = Clock::now();
    run(0);
    const long total = Ms(start, Clock::now());

    EXPECT_EQ(deepest, 50);
    const auto stackBytes = clicks[0].stack - clicks[49].stack;
    EXPECT_LT(stackBytes, 4 << 20) << "50 nested holds take " << stackBytes << " bytes of stack";
    std::printf("[ measured ] 50 nested holds on the real event loop: %ld bytes of stack (%ld per level), %ld ms\n",
                static_cast<long>(stackBytes), static_cast<long>(stackBytes / 49), total);

    std::string problem;
    const auto notes = PairLastInFirstOut(mapper->Words(), problem);
    ASSERT_TRUE(problem.empty()) << problem;
    ASSERT_EQ(notes.size(), 50u);
    for (std::size_t i = 0; i < clicks.size(); ++i) {
        SCOPED_TRACE(testing::Message() << "click " << i << ", " << clicks[i].seconds << " s");
        EXPECT_EQ(notes[49 - i].number, w.CurrentNotes[clicks[i].string]);
        const long held = Ms(clicks[i].on, clicks[i].off);
        EXPECT_GT(held, (clicks[i].seconds - 1) * 1000) << "a hold of n seconds lasts more than n - 1";
        if (i + 1 < clicks.size()) {
            EXPECT_GE(clicks[i].off, clicks[i + 1].off);
        }
    }
    EXPECT_LT(total, 3 * 1000 + 2000) << "the outermost hold ends soon after the last inner one";
}

}  // namespace
