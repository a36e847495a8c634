// SPDX-License-Identifier: GPL-3.0-or-later
// The meter's six lanes: a strum takes the window to them, each lane shows
// its string's note and cents or "not heard"; a single string gives the
// window back to the needle; a click on a lane, or Ctrl+1..6, asks for that
// string's reference.
#include "meter/meter_window.h"

#include <QApplication>
#include <QFontMetrics>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

namespace {

using meter::MeterWindow;

listener::StrumReading Heard(std::initializer_list<std::pair<int, double>> strings,
                             const std::array<int, 6>& notes = {64, 59, 55, 50, 45, 40}) {
    listener::StrumReading reading;
    for (const auto& [index, cents] : strings) {
        reading.strings[index].heard = true;
        reading.strings[index].cents = cents;
        reading.strings[index].hz = listener::NoteHz(notes[index]) * std::pow(2.0, cents / 1200);
    }
    return reading;
}

TEST(MeterLanes, AStrumShowsTheLanesAndASingleStringTheNeedle) {
    MeterWindow meter;
    meter.SetStrings(QStringLiteral("Steel"), QStringLiteral("Dropped-D"), {64, 59, 55, 50, 45, 38});
    EXPECT_FALSE(meter.ShowsLanes());

    listener::StrumReading strum = Heard({{0, 0.04}, {1, -7.26}, {2, 2.5}, {4, 31.0}, {5, -0.4}},
                                         {64, 59, 55, 50, 45, 38});
    meter.ShowStrum(strum);
    EXPECT_TRUE(meter.ShowsLanes());
    EXPECT_EQ(meter.LaneText(5).toStdString(), "6 D2 -0.4 cents");
    EXPECT_EQ(meter.LaneText(4).toStdString(), "5 A2 +31.0 cents");
    EXPECT_EQ(meter.LaneText(3).toStdString(), "4 D3 not heard");
    EXPECT_EQ(meter.LaneText(1).toStdString(), "2 B3 -7.3 cents");
    EXPECT_EQ(meter.LaneText(0).toStdString(), "1 E4 +0.0 cents");

    // Silence keeps the lanes; two single readings are not yet enough, the
    // third gives the window back to the needle; a strum again, the lanes.
    meter.ShowStrum(listener::StrumReading());
    EXPECT_TRUE(meter.ShowsLanes());
    const listener::StrumReading single = Heard({{4, 3.0}}, {64, 59, 55, 50, 45, 38});
    meter.ShowStrum(single);
    meter.ShowStrum(single);
    EXPECT_TRUE(meter.ShowsLanes());
    meter.ShowStrum(single);
    EXPECT_FALSE(meter.ShowsLanes());
    meter.ShowStrum(strum);
    EXPECT_TRUE(meter.ShowsLanes());
    // Two strings of one note heard alike are one string, not a strum.
    MeterWindow modal;
    modal.SetStrings(QStringLiteral("Steel"), QStringLiteral("D Modal (Type 5)"), {62, 57, 50, 50, 45, 38});
    modal.ShowStrum(Heard({{2, 1.0}, {3, 1.0}}, {62, 57, 50, 50, 45, 38}));
    EXPECT_FALSE(modal.ShowsLanes());
}

TEST(MeterLanes, AClickOrCtrlDigitAsksForTheStringsReference) {
    MeterWindow meter;
    meter.SetStrings(QStringLiteral("Steel"), QStringLiteral("Standard Tuning"), {64, 59, 55, 50, 45, 40});
    meter.ShowStrum(Heard({{0, 1}, {5, -1}}));
    meter.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&meter));
    QSignalSpy asked(&meter, &MeterWindow::SoundString);
    // The lanes in the order shown: the sixth string first.
    const QList<QPushButton*> lanes = meter.findChildren<QPushButton*>();
    ASSERT_EQ(lanes.size(), 6);
    QPushButton* sixth = nullptr;
    for (QPushButton* lane : lanes)
        if (lane->text().startsWith(QStringLiteral("6\n")))
            sixth = lane;
    ASSERT_NE(sixth, nullptr);
    QTest::mouseClick(sixth, Qt::LeftButton);
    ASSERT_EQ(asked.size(), 1);
    EXPECT_EQ(asked.at(0).at(0).toInt(), 5);

    meter.activateWindow();
    QTest::qWait(50);
    QTest::keyClick(&meter, Qt::Key_3, Qt::ControlModifier);
    QTest::keyClick(&meter, Qt::Key_1, Qt::ControlModifier);
    ASSERT_EQ(asked.size(), 3);
    EXPECT_EQ(asked.at(1).at(0).toInt(), 2);
    EXPECT_EQ(asked.at(2).at(0).toInt(), 0);
    meter.close();
}

// The meter is placed beside the main window at the width its smallest
// size hint gives where room is short (1280 pixels across, say): a strum
// must not widen it past that (off the screen's edge), and each lane still
// shows its lines whole.
TEST(MeterLanes, AStrumDoesNotWidenTheMeterAtItsSmallest) {
    MeterWindow meter;
    meter.SetStrings(QStringLiteral("Steel"), QStringLiteral("Standard Tuning"), {64, 59, 55, 50, 45, 40});
    const QSize least = meter.minimumSizeHint();
    meter.resize(least);
    meter.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&meter));
    const int placed = meter.width();
    EXPECT_EQ(placed, least.width());

    meter.ShowStrum(Heard({{0, 1.9}, {1, -12.0}, {2, 6.5}, {3, 0.5}, {4, -22.9}}));
    ASSERT_TRUE(meter.ShowsLanes());
    QApplication::processEvents();
    EXPECT_EQ(meter.width(), placed);
    for (QPushButton* lane : meter.findChildren<QPushButton*>()) {
        const QFontMetrics metrics(lane->font());
        for (const QString& line : lane->text().split('\n'))
            EXPECT_LE(metrics.horizontalAdvance(line), lane->width()) << line.toStdString();
    }
}

}  // namespace
