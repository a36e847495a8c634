// SPDX-License-Identifier: GPL-3.0-or-later
// Note names, cents and the command line's reading line.
#include "listener/notes.h"
#include "listener/reading_line.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using namespace listener;

// The octave number changes at C, not at A: 59 is B3 and 60 is C4. Below C0 it turns negative, and
// the black keys are named as sharps.
TEST(ListenerNotes, NamesInScientificPitchNotation) {
    const struct {
        int midi;
        const char* name;
    } cases[] = {{28, "E1"}, {40, "E2"}, {45, "A2"}, {54, "F#3"}, {59, "B3"}, {60, "C4"},
                 {61, "C#4"}, {69, "A4"}, {81, "A5"}, {12, "C0"}, {11, "B-1"}, {0, "C-1"}};
    for (const auto& c : cases)
        EXPECT_EQ(NoteName(c.midi), c.name) << c.midi;
}

// 51 cents above E2 is nearer to F2, so the expected reading is note 41 at 100 - 51 = 49 cents
// flat. The reference moves the whole scale: 440 Hz against 442 is still A4, about 7.85 cents
// flat.
TEST(ListenerNotes, NearestNoteAndCentsFollowTheReferencePitch) {
    const struct {
        double hz, reference;
        int midi;
        double cents;
    } cases[] = {
        {440.0, 440.0, 69, 0.0},
        {41.2034446, 440.0, 28, 0.0},
        {110.0 * std::pow(2.0, 0.73 / 1200), 440.0, 45, 0.73},
        {82.4068892 * std::pow(2.0, -49.0 / 1200), 440.0, 40, -49.0},
        {82.4068892 * std::pow(2.0, 51.0 / 1200), 440.0, 41, -49.0},
        // Exactly halfway: the lower note, 50 cents sharp.
        {440.0 * std::pow(2.0, 0.5 / 12), 440.0, 69, 50.0},
        {442.0, 442.0, 69, 0.0},
        {440.0, 442.0, 69, 1200 * std::log2(440.0 / 442.0)},
        {432.0 * 2, 432.0, 81, 0.0},
    };
    for (const auto& c : cases) {
        const NearestNote n = Nearest(c.hz, c.reference);
        EXPECT_EQ(n.midiNote, c.midi) << c.hz;
        EXPECT_NEAR(n.cents, c.cents, 1e-6) << c.hz;
        // The way back: the note's frequency moved by the cents must give the input again. The
        // bound is relative to the pitch, so low and high notes are held to the same accuracy.
        EXPECT_NEAR(NoteHz(c.midi, c.reference) * std::pow(2.0, c.cents / 1200), c.hz, 1e-9 * c.hz);
    }
}

// A deviation that rounds to nothing is expected as +0.00 even from below: -0.004 cents must not
// print as -0.00. Zero, negative and NaN frequencies keep the time and give a dash in each other
// field, so a line has four tab-separated fields with or without a pitch.
TEST(ListenerReadingLine, FieldsSignsAndNoPitch) {
    const struct {
        double seconds, hz, reference;
        const char* line;
    } cases[] = {
        {1.25, 110.0 * std::pow(2.0, 0.73 / 1200), 440.0, "1.250\tA2\t110.046\t+0.73"},
        {0.0427, 82.4068892 * std::pow(2.0, -12.345 / 1200), 440.0, "0.043\tE2\t81.821\t-12.35"},
        {3.0, 440.0, 440.0, "3.000\tA4\t440.000\t+0.00"},
        {3.0, 440.0 * std::pow(2.0, -0.004 / 1200), 440.0, "3.000\tA4\t439.999\t+0.00"},
        {2.5, 184.997, 440.0, "2.500\tF#3\t184.997\t+0.00"},
        {1.0, 442.0, 442.0, "1.000\tA4\t442.000\t+0.00"},
        {0.5, 0.0, 440.0, "0.500\t-\t-\t-"},
        {0.5, -1.0, 440.0, "0.500\t-\t-\t-"},
        {0.5, NAN, 440.0, "0.500\t-\t-\t-"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FormatReadingLine(c.seconds, c.hz, c.reference), c.line);
}

}  // namespace
