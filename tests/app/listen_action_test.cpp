// SPDX-License-Identifier: GPL-3.0-or-later
// "Listen..." on the main window: in its context menu and on Ctrl+L; the
// meter it opens follows the window's tuning and instrument.
#include "app/listen_action.h"
#include "meter/meter_window.h"
#include "support/window_fixture.h"

#include <QAction>
#include <QTest>

#include <cmath>

namespace {

using testing_support::WindowTest;

class ListenActionTest : public WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        // No capture in these tests: the meter shows why and goes on.
        qputenv("PULSE_SERVER", "unix:/nonexistent/strumlight/native");
    }
    void TearDown() override {
        qunsetenv("PULSE_SERVER");
        WindowTest::TearDown();
    }
    meter::MeterWindow* Meter() const { return window->findChild<meter::MeterWindow*>(); }
};

TEST_F(ListenActionTest, ContextMenuAndCtrlLOpenOneMeterThatFollowsTheTuning) {
    frmMain& w = Start();
    EXPECT_EQ(w.contextMenuPolicy(), Qt::ActionsContextMenu);
    QAction* listen = nullptr;
    for (QAction* a : w.actions())
        if (a->text() == "Listen...")
            listen = a;
    ASSERT_NE(listen, nullptr);
    EXPECT_EQ(listen->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_L));
    EXPECT_EQ(Meter(), nullptr);

    listen->trigger();
    meter::MeterWindow* meter = Meter();
    ASSERT_NE(meter, nullptr);
    EXPECT_TRUE(meter->isVisible());
    listen->trigger();  // raises the same one
    EXPECT_EQ(w.findChildren<meter::MeterWindow*>().size(), 1);

    listener::PitchReading d2;
    d2.hz = listener::NoteHz(38) * std::pow(2.0, 4.0 / 1200);
    meter->ShowReading(d2);
    EXPECT_EQ(meter->StringText(), "6th string (E2): -196.0 cents");
    // The user picks Dropped-D: the low string is now D2.
    w.cmbTune->setCurrentIndex(w.cmbTune->findText("Dropped-D"));
    EXPECT_EQ(meter->StringText(), "6th string (D2): +4.0 cents");

    // No capture here: the meter says so and the program goes on.
    QTRY_VERIFY_WITH_TIMEOUT(meter->StatusText().startsWith("Cannot capture"), 10000);

    // Closing the meter deletes it; Ctrl+L opens a new one.
    QPointer<meter::MeterWindow> closed = meter;
    meter->close();
    QTRY_VERIFY(closed.isNull());
    app::listening::OpenMeter(w, w.Live(), &w.Strings());
    ASSERT_NE(Meter(), nullptr);
    Meter()->ShowReading(d2);
    EXPECT_EQ(Meter()->StringText(), "6th string (D2): +4.0 cents");
}

}  // namespace
