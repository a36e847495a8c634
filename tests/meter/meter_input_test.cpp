// SPDX-License-Identifier: GPL-3.0-or-later
// The meter's input: the audio server's sources in a list, the choice
// listened to at once and remembered under [Preferences] through the live
// settings; the input's level beside it; the meter's keys and title.
#include "listener/input_level.h"
#include "listener/wav_file.h"
#include "meter/meter_window.h"
#include "preferences/live_settings.h"
#include "runtime/settings_store.h"
#include "support/memory_settings.h"
#include "support/private_pulse.h"
#include "support/pulse_environment.h"
#include "tests/listener/tone_support.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>

namespace {

using meter::MeterWindow;

using MemoryStore = testing_support::MemorySettings;

// A source list built by hand, so that the tests using it need no audio server. Each entry gives
// the device name, the description shown to the user, and whether the source is a monitor of an
// output.
listener::SourceList TwoSources() {
    listener::SourceList list;
    list.ok = true;
    list.sources = {{"alsa_input.usb-mic", "USB Microphone", false},
                    {"alsa_output.speakers.monitor", "Monitor of Speakers", true}};
    // Naming a default source doesn't select its entry: with no input stored, the window stays on
    // "Default input".
    list.defaultSource = "alsa_input.usb-mic";
    return list;
}

// The level is 20 log10 of the largest absolute sample, with 1.0 as 0 dB: a peak of 0.5 gives
// -6.02 and 0.01 gives -40. The sign is ignored, so the -0.5 counts as the peak of its block.
TEST(MeterLevel, PeakOfABlockInDecibels) {
    const float zeros[4] = {0, 0, 0, 0};
    const float half[3] = {0.1f, -0.5f, 0.25f};
    const float full[2] = {-1.0f, 0.3f};
    // The NaN comes first on purpose: a running maximum that started from it could stay NaN. It
    // must be passed over, leaving 0.01 as the peak.
    const float nan[2] = {std::numeric_limits<float>::quiet_NaN(), 0.01f};
    EXPECT_EQ(listener::PeakDb(zeros, 4), -std::numeric_limits<double>::infinity());
    // With a count of 0 there is no sample to read, and the result is the same as for silence.
    EXPECT_EQ(listener::PeakDb(zeros, 0), -std::numeric_limits<double>::infinity());
    EXPECT_NEAR(listener::PeakDb(half, 3), -6.0206, 1e-3);
    EXPECT_NEAR(listener::PeakDb(full, 2), 0.0, 1e-9);
    EXPECT_NEAR(listener::PeakDb(nan, 2), -40.0, 1e-3);
}

// Minus infinity comes only from a block whose samples are all zero, and reads as no signal. Any
// finite level, however low, gets a figure: -71.6 is rounded to -72, and -120 is reported as below
// -80.
TEST(MeterLevel, ADeadInputIsToldFromAQuietOne) {
    MeterWindow meter;
    const struct {
        double db;
        const char* text;
    } cases[] = {
        {-std::numeric_limits<double>::infinity(), "Input: no signal"},
        {-71.6, "Input: -72 dBFS"},
        {-120.0, "Input: below -80 dBFS"},
        {-6.02, "Input: -6 dBFS"},
        {0.0, "Input: 0 dBFS"},
    };
    for (const auto& c : cases) {
        meter.ShowLevel(c.db);
        EXPECT_EQ(meter.LevelText(), c.text) << c.db;
    }
    // The level is looked up by its accessible name, the one a screen reader would announce,
    // whatever kind of widget carries it.
    bool named = false;
    for (QWidget* w : meter.findChildren<QWidget*>())
        named = named || w->accessibleName() == "Input level";
    EXPECT_TRUE(named);
}

// One choice is followed all the way: from the list to the stored setting, to the change signal
// and to the source the meter uses. New settings objects over the same store then stand for the
// next start of the program.
TEST(MeterInput, TheChoiceIsListedRememberedAndTaken) {
    MemoryStore store;
    preferences::LiveSettings live(store);
    EXPECT_EQ(live.Input(), "");
    MeterWindow meter;
    meter.Follow(live);
    meter.ShowSources(TwoSources());
    auto* input = meter.findChild<QComboBox*>();
    ASSERT_NE(input, nullptr);
    EXPECT_EQ(input->accessibleName(), "Input");
    // The two sources come after an extra first entry for the default input, so a source's row is
    // its place in the list plus one.
    ASSERT_EQ(input->count(), 3);
    EXPECT_EQ(input->itemText(0), "Default input");
    EXPECT_EQ(input->itemText(1), "USB Microphone");
    EXPECT_EQ(input->itemText(2), "Monitor of Speakers (what it plays)");
    EXPECT_EQ(input->currentIndex(), 0);

    // Chosen with the keyboard: stored at once, and listened to.
    QSignalSpy changed(&live, &preferences::LiveSettings::Changed);
    input->setFocus();
    QTest::keyClick(input, Qt::Key_Down);
    EXPECT_EQ(input->currentIndex(), 1);
    // The device name is stored, not the description on screen, because the name is what the
    // capture is opened with.
    EXPECT_EQ(store.values["Preferences/Input"], "alsa_input.usb-mic");
    // A flush shows that the choice was written out at once and isn't left waiting for the program
    // to end.
    EXPECT_GE(store.flushes, 1);
    EXPECT_EQ(live.Input(), "alsa_input.usb-mic");
    EXPECT_EQ(meter.Source(), "alsa_input.usb-mic");
    // Exactly one change is announced, although the list, the settings and the meter all take
    // part. The assertion also guards the at(0) below.
    ASSERT_EQ(changed.size(), 1);
    EXPECT_EQ(changed.at(0).at(0).value<preferences::LiveSettings::What>(), preferences::LiveSettings::What::Input);

    // The next start reads it back; a source no longer there stays chosen,
    // marked.
    store.values["Preferences/Input"] = "  gone.mic ";
    // The stored name has spaces around it, and they are trimmed when the settings are read.
    preferences::LiveSettings again(store);
    EXPECT_EQ(again.Input(), "gone.mic");
    MeterWindow second;
    second.Follow(again);
    // The remembered name isn't among the two sources, so the window shows an entry of its own for
    // it rather than falling back to the default.
    second.ShowSources(TwoSources());
    auto* list = second.findChild<QComboBox*>();
    EXPECT_EQ(list->currentText(), "gone.mic (not found)");
    EXPECT_EQ(second.Source(), "gone.mic");
    // Back to the default input.
    list->setFocus();
    QTest::keyClick(list, Qt::Key_Home);
    EXPECT_EQ(store.values["Preferences/Input"], "");
    EXPECT_EQ(second.Source(), "");
}

TEST(MeterKeys, TitleEscapeAndTheStringsNames) {
    // Set before the window exists, so that its capture finds no server and the test doesn't
    // depend on the machine's sound setup.
    qputenv("PULSE_SERVER", "unix:/nonexistent/strumlight/native");
    {
        MeterWindow meter;
        // The strings run from the first, E4 (64), to the sixth, E2 (40), so the sixth string has
        // index 5.
        meter.SetStrings("Acoustic Guitar (Steel)", "Standard Tuning", {64, 59, 55, 50, 45, 40});
        EXPECT_EQ(meter.windowTitle(), "Strumlight - Listen");
        meter.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&meter));
        QSignalSpy asked(&meter, &MeterWindow::SoundString);
        // The six names under the needle: buttons a screen reader can press.
        QAbstractButton* sixth = nullptr;
        int names = 0;
        for (QAbstractButton* b : meter.findChildren<QAbstractButton*>()) {
            // The accessible names have the form "6th string E2". The spaces on both sides of the
            // word keep buttons with other names out of the count.
            if (b->accessibleName().contains(" string ")) {
                ++names;
                if (b->accessibleName() == "6th string E2")
                    sixth = b;
            }
        }
        EXPECT_EQ(names, 6);
        ASSERT_NE(sixth, nullptr);
        EXPECT_TRUE(sixth->isVisible());
        QTest::mouseClick(sixth, Qt::LeftButton);
        ASSERT_EQ(asked.size(), 1);
        // The signal carries the string's index from 0, so the sixth string is 5.
        EXPECT_EQ(asked.at(0).at(0).toInt(), 5);
        // Keyboard shortcuts act only in the active window, and the short wait lets the activation
        // take effect before the key is sent.
        meter.activateWindow();
        QTest::qWait(50);
        // Ctrl+6 must ask for the same string as the click did. The spy keeps both requests, hence
        // the count of 2.
        QTest::keyClick(&meter, Qt::Key_6, Qt::ControlModifier);
        ASSERT_EQ(asked.size(), 2);
        EXPECT_EQ(asked.at(1).at(0).toInt(), 5);
        // Esc closes the meter, and the capture with it.
        QTest::keyClick(&meter, Qt::Key_Escape);
        EXPECT_FALSE(meter.isVisible());
        EXPECT_FALSE(meter.Listening());
    }
    qunsetenv("PULSE_SERVER");
}

// Through a real audio server: the meter listens to the input remembered
// (a quiet one: its level says no signal), the user picks the one a string
// plays into, and the meter hears it at once; when the string stops, the
// settled pitch stays, held.
TEST(MeterInput, ChosenFromTheServersSourcesAndHeardAtOnce) {
    testing_support::PrivatePulse pulse;
    if (!pulse.Running())
        GTEST_SKIP() << "private PulseAudio server did not start: " << pulse.Why();
    const QString paplay = QStandardPaths::findExecutable(QStringLiteral("paplay"));
    ASSERT_FALSE(paplay.isEmpty()) << "paplay is not installed (pulseaudio-utils)";
    // Nothing is played into this second sink, so its monitor delivers pure silence: an input that
    // works but has no signal.
    ASSERT_TRUE(pulse.Run({"pactl", "--server=" + pulse.Server(), "load-module", "module-null-sink",
                           "sink_name=quiet", "rate=48000"}));
    listener_test::Tone t;
    t.hz = listener::NoteHz(40, 440) * std::exp2(-12.0 / 1200);  // E2, 12 cents flat
    t.partials = {1, 0.8, 0.6, 0.45, 0.3, 0.2, 0.12};
    t.decayPerSecond = 1.4;
    t.seconds = 4.5;
    t.noiseDb = -62;
    // The half second of silence ahead of the pluck gives the meter time to change inputs after
    // the player has started.
    t.silenceBefore = 0.5;
    const QString wav = QString::fromStdString(pulse.Folder()) + "/e2.wav";
    ASSERT_TRUE(listener::WriteWavFloat(wav.toStdString(), listener_test::MakeTone(t), 48000));

    qputenv("PULSE_SERVER", QByteArray::fromStdString(pulse.Server()));
    {
        // The store and the settings are declared before the window, so they are destroyed after
        // it and outlive its use of them.
        MemoryStore store;
        store.values["Preferences/Input"] = "quiet.monitor";
        preferences::LiveSettings live(store);
        MeterWindow meter;
        meter.Follow(live);
        meter.show();
        EXPECT_EQ(meter.StatusText(), "Listening to quiet.monitor.");
        // Levels and the source list arrive while the event loop runs, so these checks are
        // repeated until they hold or five seconds have passed.
        QTRY_COMPARE_WITH_TIMEOUT(meter.LevelText(), QString("Input: no signal"), 5000);
        auto* input = meter.findChild<QComboBox*>();
        // Each entry carries the device name as its data, which is what is searched for here; the
        // visible text is only a description.
        QTRY_VERIFY_WITH_TIMEOUT(input->findData(QString("nullsink.monitor")) >= 0, 5000);
        // Filling in the server's list must not move the selection away from the remembered input.
        EXPECT_EQ(input->currentData().toString(), "quiet.monitor");

        QProcess player;
        // The player needs the private server's environment as well, or it would look for its sink
        // elsewhere.
        player.setProcessEnvironment(testing_support::PulseEnvironment(pulse));
        player.start(paplay, {"--device=nullsink", wav});
        input->setFocus();
        QTest::keyClick(input, Qt::Key_Home);  // the default input: nullsink's monitor
        EXPECT_EQ(store.values["Preferences/Input"], "");
        EXPECT_EQ(meter.StatusText(), "Listening to the default input.");
        QTRY_COMPARE_WITH_TIMEOUT(meter.NoteText(), QString("E2"), 5000);
        EXPECT_TRUE(meter.LevelText().endsWith(" dBFS")) << meter.LevelText().toStdString();
        // The string is still ringing at this point, so the figure is a live one.
        EXPECT_FALSE(meter.Held());
        // The tone lasts 4.5 s, and the value becomes held only once it has stopped, so the wait
        // is longer than the file.
        QTRY_VERIFY_WITH_TIMEOUT(meter.Held(), 10000);
        std::printf("  held through the server: %+.3f cents (%s)\n", meter.HeldCents(),
                    meter.FiguresText().toStdString().c_str());
        EXPECT_NEAR(meter.HeldCents(), -12.0, 0.5);
        EXPECT_TRUE(meter.FiguresText().endsWith("held"));
        EXPECT_EQ(meter.NoteText(), "E2");
        player.waitForFinished(5000);
        // Another second and a half of silent input passes, to show that the held value doesn't
        // fade with time.
        QTest::qWait(1500);
        EXPECT_TRUE(meter.Held());  // until the next note
        meter.close();
    }
    qunsetenv("PULSE_SERVER");
}

}  // namespace
