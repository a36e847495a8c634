// SPDX-License-Identifier: GPL-3.0-or-later
// The tuner's facts: the tunings, the sounds and the key range they span.
#include "tuning/catalogue.h"
#include "tuning/program.h"
#include "tuning/temperament.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

// The notes are MIDI numbers from the highest string to the lowest. 62 and 38 are 24 semitones
// apart, which is the two octaves between D4 and D2.
TEST(TuningCatalogue, DoubleDroppedDTunesBothEStringsDownToD) {
    const auto position = tuning::FindTuning("Double Dropped-D");
    // The fatal assertion ends the test here when the name is not found, so the dereferences of
    // position below always have a value.
    ASSERT_TRUE(position.has_value());
    const std::array<int, 6> expected = {62, 59, 55, 50, 45, 38};
    EXPECT_EQ(tuning::Tunings()[*position].notes, expected);
    // Both E strings are D, two octaves apart; the rest is standard.
    EXPECT_EQ(tuning::NoteName(tuning::Tunings()[*position].notes[0]), "D4");
    EXPECT_EQ(tuning::NoteName(tuning::Tunings()[*position].notes[5]), "D2");
    EXPECT_NE(tuning::Tunings()[*position].notes, tuning::Tunings()[*tuning::FindTuning("Dropped-D")].notes);
}

TEST(TuningCatalogue, NamesAreDistinctAndFoundExactly) {
    std::set<std::string> names;
    for (int i = 0; i < tuning::kTuningCount; ++i) {
        names.insert(tuning::Tunings()[i].name);
        // The lookup returns a position in the table, so two entries sharing a name would fail
        // here: both would get one position, and it can equal i for only one of them.
        EXPECT_EQ(tuning::FindTuning(tuning::Tunings()[i].name), i);
    }
    // The set drops repeats, so its size reaches the tuning count only when no name occurs twice.
    EXPECT_EQ(names.size(), static_cast<std::size_t>(tuning::kTuningCount));
    // These near misses show that the lookup neither ignores case, trims a trailing space nor
    // takes a space for a hyphen.
    for (const char* other : {"", "standard tuning", "Standard Tuning ", "Dropped D"})
        EXPECT_FALSE(tuning::FindTuning(other).has_value()) << other;
    EXPECT_STREQ(tuning::Tunings()[tuning::kDefaultTuning].name, "Standard Tuning");
}

TEST(TuningCatalogue, SoundsAndTheirPrograms) {
    const struct {
        const char* name;
        // 0 is the answer for a name that matches no sound. Unlike the tuning lookup, this one
        // ignores case, but a partial name or a trailing space still fails to match.
        int program;
    } cases[] = {{"Acoustic Guitar (Nylon)", 24}, {"ELECTRIC GUITAR (CLEAN)", 27}, {"distortion guitar", 30},
                 {"Electric Guitar", 0},          {"Overdriven Guitar ", 0},      {"", 0}};
    for (const auto& c : cases)
        EXPECT_EQ(tuning::ProgramForName(c.name), c.program) << c.name;
    EXPECT_STREQ(tuning::Sounds()[tuning::kDefaultSound].name, "Acoustic Guitar (Steel)");
    // Comparing whole vectors fixes the order as well as the contents: ascending, without repeats.
    EXPECT_EQ(tuning::Programs(), (std::vector<int>{24, 25, 26, 27, 28, 29, 30}));
}

TEST(TuningCatalogue, TheKeyRangeIsWhatTheTuningsAskFor) {
    // Starting at the opposite ends of the MIDI range 0 to 127 lets the first note replace both
    // values, or equal them.
    int low = 127, high = 0;
    for (const tuning::Tuning& t : tuning::Tunings())
        for (int note : t.notes) {
            low = std::min(low, note);
            high = std::max(high, note);
        }
    // The two key constants have to equal the extremes found in the table, so a new tuning that
    // reaches lower or higher needs them changed with it.
    EXPECT_EQ(low, tuning::kLowestKey);
    EXPECT_EQ(high, tuning::kHighestKey);
    EXPECT_STREQ(tuning::kProgramName, "Strumlight");
}

TEST(Temperament, NotesAtAnyReference) {
    const struct {
        int note;
        double reference, hz;
    } cases[] = {{69, 440, 440}, {69, 432, 432}, {45, 432, 108}, {57, 415.3, 207.65}, {40, 440, 82.4068892282}};
    // Note 69 sounds at the reference itself and each 12 semitones halve or double it: note 45 is
    // 24 below, so 432 / 4 = 108 Hz, and note 57 is 12 below, so 415.3 / 2 = 207.65 Hz.
    for (const auto& c : cases) {
        EXPECT_NEAR(tuning::NoteHz(c.note, c.reference), c.hz, 1e-6) << c.note << " at " << c.reference;
        // The way back from the frequency must give the same note with no cents left over,
        // provided both calls use the same reference.
        const tuning::NearestNote nearest = tuning::Nearest(c.hz, c.reference);
        EXPECT_EQ(nearest.midiNote, c.note);
        EXPECT_NEAR(nearest.cents, 0, 1e-9);
    }
    // A 432 Hz tone measured at 440 is a third of a semitone flat.
    EXPECT_NEAR(tuning::Nearest(432, 440).cents, -31.77, 0.01);
    // The result is positive when the first frequency is the higher one; a doubling is one octave,
    // 1200 cents.
    EXPECT_NEAR(tuning::CentsBetween(880, 440), 1200, 1e-9);
}

}  // namespace
