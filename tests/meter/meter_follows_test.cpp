// SPDX-License-Identifier: GPL-3.0-or-later
// The meter takes the strings, the sound and the reference pitch from the
// program's live settings, and follows them as they change.
#include "meter/meter_window.h"
#include "tests/meter/meter_readings.h"
#include "preferences/live_settings.h"
#include "runtime/settings_store.h"
#include "tuning/catalogue.h"
#include "tuning/temperament.h"
#include "support/memory_settings.h"

#include <gtest/gtest.h>

#include <map>

namespace {

using MemoryStore = testing_support::MemorySettings;

using meter_tests::Reading;

TEST(MeterFollowsTheLiveSettings, TheReferencePitchTuningAndSound) {
    MemoryStore store;
    store.values["Preferences/ReferencePitch"] = "432";
    preferences::LiveSettings live(store);
    meter::MeterWindow meter;
    meter.Follow(live);

    // The program's own A2 at 432 is in tune on its own meter.
    meter.ShowReading(Reading(tuning::NoteHz(45, 432)));
    EXPECT_EQ(meter.NoteText(), "A2");
    EXPECT_NEAR(meter.NeedleCents(), 0.0, 1e-9);
    EXPECT_EQ(meter.StringText(), "5th string (A2): +0.0 cents");

    // Back to 440: the same pitch is a third of a semitone flat, at once.
    preferences::Preferences chosen = live.Current();
    chosen.referenceTenths = 4400;
    live.SetPreferences(chosen);
    EXPECT_EQ(store.values["Preferences/ReferencePitch"], "440");
    EXPECT_NEAR(meter.NeedleCents(), 1200 * std::log2(432.0 / 440.0), 1e-6);

    // Another tuning: a D2 belongs to the dropped sixth string.
    live.SetTuning(*tuning::FindTuning("Dropped-D"));
    live.SetSound(6);
    meter.ShowReading(Reading(tuning::NoteHz(38) * std::pow(2.0, 3.0 / 1200)));
    EXPECT_EQ(meter.StringText(), "6th string (D2): +3.0 cents");
    EXPECT_EQ(meter.ReferencePitch(), 440.0);
}

TEST(LiveSettings, StoreAndTellEveryChangeOnce) {
    MemoryStore store;
    store.values["Preferences/ReferencePitch"] = "1e9";  // refused: read as 440
    preferences::LiveSettings live(store);
    EXPECT_EQ(live.ReferencePitchHz(), 440.0);
    EXPECT_EQ(live.Refused(), "ReferencePitch");
    EXPECT_EQ(live.TuningName(), "Standard Tuning");
    EXPECT_EQ(live.SoundName(), "Acoustic Guitar (Steel)");

    std::vector<preferences::LiveSettings::What> told;
    QObject::connect(&live, &preferences::LiveSettings::Changed,
                     [&](preferences::LiveSettings::What what) { told.push_back(what); });
    live.SetTuning(0);   // no change
    live.SetTuning(3);
    live.SetTuning(99);  // out of the catalogue: none
    EXPECT_EQ(live.Strings(), (std::array<int, 6>{}));
    live.SetSound(0);
    preferences::Preferences chosen = live.Current();
    live.SetPreferences(chosen);  // stored, but nothing changed
    chosen.repeat = true;
    live.SetPreferences(chosen);
    using W = preferences::LiveSettings::What;
    EXPECT_EQ(told, (std::vector<W>{W::Tuning, W::Tuning, W::Sound, W::Preferences}));
    EXPECT_EQ(store.values["Preferences/Repeat"], "1");
}

}  // namespace
