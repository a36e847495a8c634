// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/Instruments.h"
#include "app/Tunings.h"

#include <gtest/gtest.h>

#include <set>

namespace {

// Pins the tuning and instrument catalogues against tables written out in the tests, so that a
// changed name, note or program number fails. The tuning tests fill a TuningTable with
// BuildTunings first and then read it by entry number, 1 to 36, with six notes each. The
// instrument test needs no such step: it calls a free function and compares its answers with the
// list of display names.
TEST(TuningCatalogue, HoldsEveryRowExactly) {
    // An independent transcription of the catalogue: entry k is row k - 1.
    const struct { const char* name; int notes[6]; } expected[36] = {
        {"Standard Tuning", {64, 59, 55, 50, 45, 40}}, {"Bass Standard", {47, 43, 38, 33, 28, 35}},
        {"Dropped-D", {64, 59, 55, 50, 45, 38}}, {"Double Dropped-D", {62, 59, 55, 50, 45, 38}},
        {"Down \xC2\xBD Step", {63, 58, 54, 49, 44, 39}}, {"Down 1 (Whole) Step", {62, 57, 53, 48, 43, 38}},
        {"Down 1\xC2\xBD Steps", {61, 56, 52, 47, 42, 37}}, {"Down 2 Steps", {60, 55, 51, 46, 41, 36}},
        {"Open D", {62, 57, 54, 50, 45, 38}}, {"Open G", {62, 59, 55, 50, 43, 38}},
        {"Open C (Type 1)", {64, 60, 55, 48, 43, 36}}, {"Open C (Type 2)", {64, 60, 55, 52, 43, 36}},
        {"Open E", {64, 59, 56, 52, 47, 40}}, {"Open A", {64, 61, 57, 52, 49, 45}},
        {"Cross-Note", {62, 57, 53, 50, 45, 38}}, {"D Modal (Type 1)", {62, 57, 54, 50, 45, 38}},
        {"D Modal (Type 2)", {64, 59, 55, 50, 43, 38}}, {"D Modal (Type 3)", {64, 59, 55, 50, 43, 36}},
        {"D Modal (Type 4)", {62, 57, 55, 50, 45, 38}}, {"Fourths", {65, 60, 55, 50, 45, 40}},
        {"Lute (Type 1)", {64, 59, 54, 50, 45, 40}}, {"Lute (Type 2)", {64, 57, 54, 50, 45, 40}},
        {"Big City", {69, 57, 54, 50, 45, 38}}, {"D Wahine", {62, 59, 54, 50, 45, 38}},
        {"D Minor", {62, 57, 53, 50, 45, 38}}, {"D Modal (Type 5)", {62, 57, 50, 50, 45, 38}},
        {"G6", {64, 59, 55, 50, 43, 38}}, {"G Minor", {62, 58, 55, 50, 43, 38}},
        {"C6 (Type 1)", {64, 59, 55, 48, 43, 36}}, {"Bron-Y-Aur", {64, 60, 55, 48, 45, 36}},
        {"Parvardigar", {62, 60, 55, 48, 43, 36}}, {"Vantrell Modal", {64, 59, 52, 52, 47, 40}},
        {"New Standard", {67, 64, 57, 50, 43, 36}}, {"Low C", {62, 57, 55, 50, 43, 36}},
        {"G Modal", {62, 60, 55, 50, 43, 38}}, {"A Minor", {64, 60, 57, 52, 48, 45}},
    };
    TuningTable table;
    table.BuildTunings();
    std::set<std::string> names;
    // Entries count from 1 and the table here from 0, so entry 2 is compared with expected[1],
    // "Bass Standard".
    for (int entry = 1; entry <= 36; ++entry) {
        SCOPED_TRACE(entry);
        EXPECT_EQ(table(entry).Name, expected[entry - 1].name);
        for (int s = 0; s < 6; ++s)
            EXPECT_EQ(table(entry).Notes[s], expected[entry - 1].notes[s]) << "string " << s + 1;
        names.insert(table(entry).Name);
    }
    EXPECT_EQ(names.size(), 36u) << "names must be distinct for selection by text";
    // The entries just outside the range, 0 and 37, must throw rather than return some row.
    EXPECT_THROW(table(0), std::out_of_range);
    EXPECT_THROW(table(37), std::out_of_range);
}

TEST(TuningCatalogue, ClearEmptiesAndRebuildRestores) {
    TuningTable table;
    table.BuildTunings();
    table.ClearTunings();
    // Clearing blanks the rows but keeps them: all 36 can still be read without the throw that an
    // entry out of range gives.
    for (int entry = 1; entry <= 36; ++entry) {
        EXPECT_TRUE(table(entry).Name.empty());
        for (auto note : table(entry).Notes) EXPECT_EQ(note, 0);
    }
    table.BuildTunings();
    // The sixth note of "Bass Standard" is 35, which cannot be mistaken for the 0 left by
    // clearing.
    EXPECT_EQ(table(2).Notes[5], 35);
}

TEST(InstrumentCatalogue, MatchesLowerCasedNamesExactly) {
    // Upper and lower case are treated alike, but a space before or after, a shortened name or an
    // extra character gives 0, the answer for no match.
    const struct { const char* name; int program; } cases[] = {
        {"Acoustic Guitar (Nylon)", 24}, {"Acoustic Guitar (Steel)", 25}, {"Electric Guitar (Jazz)", 26},
        {"Electric Guitar (Clean)", 27}, {"Electric Guitar (Muted)", 28}, {"Overdriven Guitar", 29},
        {"Distortion Guitar", 30}, {"ELECTRIC GUITAR (CLEAN)", 27}, {"distortion guitar", 30},
        {"Electric Guitar", 0}, {"", 0}, {"Overdriven Guitar ", 0}, {" Overdriven Guitar", 0},
        {"Acoustic Grand Piano", 0}, {"DISTORTION GUITAR\xC2\xBD", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(app::instruments::GetInstrumentNumber(c.name), c.program) << '"' << c.name << '"';
    // Position i must give program 24 + i, which fixes the order of DisplayNames: position 1 is
    // the steel guitar, program 25.
    for (int i = 0; i < app::instruments::Count; ++i)
        EXPECT_EQ(app::instruments::GetInstrumentNumber(app::instruments::DisplayNames[i]), 24 + i);
    EXPECT_STREQ(app::instruments::DisplayNames[app::instruments::DefaultPosition], "Acoustic Guitar (Steel)");
}

}  // namespace
