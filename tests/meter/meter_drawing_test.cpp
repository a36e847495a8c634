// SPDX-License-Identifier: GPL-3.0-or-later
// What the meter draws, and how often: the window stays open for minutes
// while a string rings, so it must draw only what moved: nothing while
// nothing is heard, the stripes (and not the needle) while a steady note is
// off by a fraction of a cent, and no flicker of the in-tune zone while a
// note wanders at its edge.
#include "listener/notes.h"
#include "meter/meter_widgets.h"
#include "meter/meter_window.h"
#include "tests/meter/meter_readings.h"
#include "meter/string_match.h"

#include <QElapsedTimer>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <cmath>
#include <map>

namespace {

using meter::MeterWindow;

TEST(MeterInTune, StaysInTuneUntilClearlyOut) {
    struct Case {
        double cents;
        bool wasInTune, inTune;
    };
    const Case cases[] = {
        {0.0, false, true},   {3.0, false, true},   {-3.0, false, true},  {3.01, false, false},
        {-3.2, false, false}, {3.2, true, true},    {-3.29, true, true},  {3.31, true, false},
        {-3.31, true, false}, {12.0, true, false},  {NAN, true, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(meter::InTune(c.cents, c.wasInTune), c.inTune) << c.cents << " cents, was in tune " << c.wasInTune;
}

// Counts the paint events of every widget it watches.
class PaintCounter : public QObject {
public:
    explicit PaintCounter(QWidget* window) {
        window->installEventFilter(this);
        for (QWidget* child : window->findChildren<QWidget*>())
            child->installEventFilter(this);
    }
    int Of(const QObject* widget) const {
        const auto it = counts_.find(widget);
        return it == counts_.end() ? 0 : it->second;
    }
    int Total() const {
        int total = 0;
        for (const auto& [widget, count] : counts_)
            total += count;
        return total;
    }
    void Reset() { counts_.clear(); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint)
            ++counts_[watched];
        return false;
    }

private:
    std::map<const QObject*, int> counts_;
};

using meter_tests::Reading;

// A shown meter whose capture has failed (no audio server), fed readings by
// hand at the detector's pace.
class ShownMeter {
public:
    ShownMeter() {
        qputenv("PULSE_SERVER", "unix:/nonexistent/strumlight/native");
        meter_.SetStrings("Acoustic Guitar (Steel)", "Standard Tuning", {64, 59, 55, 50, 45, 40});
        meter_.show();
        ok_ = QTest::qWaitForWindowExposed(&meter_);
        QTest::qWait(100);
        ok_ = ok_ && QTest::qWaitFor([&] { return !meter_.Listening(); }, 10000);
        QTest::qWait(200);  // the failure's line drawn
        feeder_.setInterval(43);
        QObject::connect(&feeder_, &QTimer::timeout, [this] {
            flip_ = !flip_;
            const double cents = flip_ ? centsA_ : centsB_;
            meter_.ShowReading(Reading(std::isnan(cents) ? 0 : listener::NoteHz(45, 440) * std::exp2(cents / 1200)));
        });
    }
    ~ShownMeter() {
        feeder_.stop();
        meter_.close();
        qunsetenv("PULSE_SERVER");
    }
    bool Ok() const { return ok_; }
    MeterWindow& Window() { return meter_; }
    // Readings alternate between the two (NAN: nothing heard).
    void Feed(double centsA, double centsB) {
        centsA_ = centsA;
        centsB_ = centsB;
        feeder_.start();
    }

private:
    MeterWindow meter_;
    QTimer feeder_;
    double centsA_ = NAN, centsB_ = NAN;
    bool flip_ = false;
    bool ok_ = false;
};

TEST(MeterWindowDraws, NothingWhileNothingIsHeard) {
    ShownMeter shown;
    ASSERT_TRUE(shown.Ok()) << "the meter window was not shown";
    PaintCounter paints(&shown.Window());
    shown.Feed(NAN, NAN);
    QTest::qWait(1000);
    EXPECT_EQ(paints.Total(), 0);
}

TEST(MeterWindowDraws, OnlyWhatMovesWhileANoteHolds) {
    struct Case {
        const char* what;
        double centsA, centsB;  // readings alternate between the two
        int minStripeFrames;    // within a few seconds
    };
    const Case cases[] = {
        {"in tune, still", 0.0, 0.0, 0},
        // The finest row creeps by about five pixels a second.
        {"a tenth of a cent sharp", 0.1, 0.1, 3},
        {"wandering at the edge of the in-tune zone", 2.99, 3.01, 8},
        {"twenty cents flat", -20.0, -20.0, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ShownMeter shown;
        ASSERT_TRUE(shown.Ok()) << "the meter window was not shown";
        auto* band = shown.Window().findChild<meter::StrobeBand*>();
        auto* gauge = shown.Window().findChild<meter::NeedleGauge*>();
        ASSERT_TRUE(band && gauge);
        PaintCounter paints(&shown.Window());
        shown.Feed(c.centsA, c.centsB);
        // The note appears (the machine may be busy: waited for, not timed).
        ASSERT_TRUE(QTest::qWaitFor([&] { return paints.Of(gauge) >= 1; }, 10000));
        QTest::qWait(200);
        paints.Reset();
        QElapsedTimer clock;
        clock.start();
        if (c.minStripeFrames == 0) {
            QTest::qWait(1000);
        } else {
            EXPECT_TRUE(QTest::qWaitFor([&] { return paints.Of(band) >= c.minStripeFrames; }, 5000))
                << paints.Of(band) << " frames in " << clock.elapsed() << " ms";
        }
        // The needle stays where it is (the readings differ by less than
        // a visible step), and so does the zone's lighting.
        EXPECT_EQ(paints.Of(gauge), 0);
        if (c.minStripeFrames == 0) {
            EXPECT_EQ(paints.Of(band), 0);
        }
        // Never more than a frame a reading.
        EXPECT_LE(paints.Of(band), clock.elapsed() / meter::StrobeBand::kMinFrameMs + 2);
    }
}

}  // namespace
