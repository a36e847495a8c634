// SPDX-License-Identifier: GPL-3.0-or-later
#include "runtime/clock.h"
#include "runtime/numeric_text.h"
#include "runtime/vb.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

// Fixes by example how the runtime's checked arithmetic, number text and clock text behave, mostly
// at the edges where a result changes. Tables of inputs and expected outputs are walked in loops,
// and the input is often streamed into the failure message to tell which row broke. Some tests
// also run the functions against each other: what one writes the other must read back to the same
// value. The tests share no state, so they can run in any order.
TEST(CheckedArithmetic, RaisesOverflowAtTheEdgesOfEachWidth) {
    EXPECT_EQ(vb::Add(vb::Integer{32766}, vb::Integer{1}), 32767);
    EXPECT_THROW(vb::Add(vb::Integer{32767}, vb::Integer{1}), vb::OverflowError);
    EXPECT_THROW(vb::Sub(vb::Integer{-32768}, vb::Integer{1}), vb::OverflowError);
    EXPECT_EQ(vb::Mul(vb::Integer{127}, vb::Integer{256}), 32512);
    EXPECT_THROW(vb::Mul(vb::Integer{128}, vb::Integer{256}), vb::OverflowError);
    // -128 * 256 is exactly -32768 and fits, while 128 * 256 above is 32768, one past the top: the
    // range has one more value below zero than above.
    EXPECT_EQ(vb::Mul(vb::Integer{-128}, vb::Integer{256}), -32768);
    EXPECT_THROW(vb::Add(vb::Long{2147483647}, vb::Long{1}), vb::OverflowError);
    // 65536 * 32768 is 2^31, one more than a Long holds.
    EXPECT_THROW(vb::Mul(vb::Long{65536}, vb::Long{32768}), vb::OverflowError);
}

TEST(CheckedArithmetic, CIntRoundsHalvesToEven) {
    const struct { double in; vb::Integer out; } cases[] = {
        {0.5, 0}, {1.5, 2}, {2.5, 2}, {-0.5, 0}, {-1.5, -2}, {8.5, 8}, {9.5, 10}, {7.0, 7},
        {32767.4, 32767}, {-32768.5, -32768},
    };
    for (const auto& c : cases)
        EXPECT_EQ(vb::CInt(c.in), c.out) << c.in;
    // 32767.5 lies halfway and goes to the even 32768, out of range, while -32768.5 in the table
    // goes to the even -32768 and fits. The range check must therefore follow the rounding.
    for (double bad : {32767.5, -32768.51, 1e10, std::numeric_limits<double>::infinity(),
                       std::numeric_limits<double>::quiet_NaN()})
        EXPECT_THROW(vb::CInt(bad), vb::OverflowError) << bad;
}

TEST(NumericText, TellsNumbersFromOtherText) {
    for (const char* yes : {"0", "7", "12", " 3 ", "-1", "+2", "1.5", ".5", "5.", "1e3", "2E-2", "1234,5"})
        EXPECT_TRUE(runtime::IsNumeric(yes, ',')) << yes;
    for (const char* no : {"", " ", "x", "1x", "-", ".", "1.2.3", "1e", "e3", "&H10", "1 2", "\x01", "½"})
        EXPECT_FALSE(runtime::IsNumeric(no)) << no;
    for (char c = 0; c < 127; ++c) {
        // Built by length, so that the zero character makes a one-character string rather than an
        // empty one.
        const std::string one(1, c);
        EXPECT_EQ(runtime::IsNumeric(one), c >= '0' && c <= '9') << int(c);
    }
}

TEST(NumericText, ValReadsTheLeadingNumberWithAFullStop) {
    const struct { const char* in; double out; } cases[] = {
        {"", 0}, {"abc", 0}, {"12", 12}, {" 1 2 3", 123}, {"1234.5", 1234.5}, {"1234,5", 1234},
        {"-15", -15}, {"7x", 7}, {"1e3", 1000}, {"2.5E+1", 25}, {"1e", 1}, {"0x10", 0}, {"+4", 4},
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(runtime::Val(c.in), c.out) << c.in;
    EXPECT_TRUE(std::isinf(runtime::Val("1e999")));
    EXPECT_EQ(runtime::Val("1e-999"), 0.0);
    // Digits and exponent pulling opposite ways: the value decides, not the sign of the exponent.
    EXPECT_EQ(runtime::Val("0." + std::string(400, '0') + "1"), 0.0);
    // 1e400 scaled by 1e-10 is 1e390, still beyond a double's limit of about 1.8e308, so the
    // negative exponent must not lead to zero.
    EXPECT_TRUE(std::isinf(runtime::Val("1" + std::string(400, '0') + "e-10")));
    EXPECT_DOUBLE_EQ(runtime::Val("1" + std::string(300, '0') + "e-300"), 1.0);
}

TEST(NumericText, SingleToTextReadsBackExactly) {
    for (float v : {0.0f, 1.0f, -15.0f, 4230.0f, 1234.5f, 0.1f, 16777216.0f, -1e9f, 3.4e38f}) {
        const std::string text = runtime::SingleToText(v);
        // Val returns a double, so the narrowing back to float is part of the round trip.
        EXPECT_EQ(static_cast<float>(runtime::Val(text)), v) << text;
        EXPECT_NE(text.front(), ' ');
    }
    EXPECT_EQ(runtime::SingleToText(4230.0f), "4230");
    EXPECT_EQ(runtime::SingleToText(1234.5f, ','), "1234,5");
}

TEST(ClockText, RendersTwelveHourTextAndReadsItBack) {
    const struct { runtime::CivilTime t; const char* text; } cases[] = {
        {{2026, 12, 15, 0, 5, 9}, "12/15/2026 12:05:09 AM"},
        {{2026, 12, 15, 11, 59, 59}, "12/15/2026 11:59:59 AM"},
        {{2026, 12, 15, 12, 0, 0}, "12/15/2026 12:00:00 PM"},
        {{2026, 1, 2, 23, 1, 2}, "01/02/2026 11:01:02 PM"},
        {{2028, 2, 29, 13, 30, 0}, "02/29/2028 01:30:00 PM"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(runtime::FormatClockText(c.t), c.text);
        runtime::CivilTime back;
        ASSERT_TRUE(runtime::ParseClockText(c.text, back)) << c.text;
        EXPECT_EQ(runtime::ToSerialSeconds(back), runtime::ToSerialSeconds(c.t));
    }
    runtime::CivilTime ignored;
    for (const char* bad : {"", "13/01/2026 01:00:00 AM", "02/29/2027 01:00:00 AM", "12/15/2026 00:00:00 AM",
                            "12/15/2026 01:00:00 XM", "12-15-2026 01:00:00 AM", "12/15/2026 01:00:60 AM"})
        EXPECT_FALSE(runtime::ParseClockText(bad, ignored)) << bad;
}

TEST(ClockText, DifferenceCountsWholeSecondsAcrossDaysAndYears) {
    EXPECT_EQ(runtime::DateDiffSeconds("12/31/2026 11:59:59 PM", "01/01/2027 12:00:01 AM"), 2);
    // 2028 is a leap year: one hour left of the 28th, the whole 29th and one hour of March make
    // 26.
    EXPECT_EQ(runtime::DateDiffSeconds("02/28/2028 11:00:00 PM", "03/01/2028 01:00:00 AM"), 26 * 3600);
    EXPECT_EQ(runtime::DateDiffSeconds("12/15/2026 11:59:59 AM", "12/15/2026 12:00:00 PM"), 1);
    EXPECT_EQ(runtime::DateDiffSeconds("12/15/2026 10:01:00 AM", "12/15/2026 10:00:00 AM"), -60);
    EXPECT_THROW(runtime::DateDiffSeconds("garbage", "12/15/2026 10:00:00 AM"), std::invalid_argument);
    // The last two exceed 32 bits, so the count must stay 64 bits wide throughout.
    for (std::int64_t s : {0LL, 86399LL, 63900000000LL, 63929999999LL}) {
        EXPECT_EQ(runtime::ToSerialSeconds(runtime::FromSerialSeconds(s)), s);
    }
}

TEST(ClockText, SystemClockReadsBackOnEveryLocale) {
    // The rendering never depends on the locale, so what it writes it reads.
    const std::string now = runtime::SystemClock().Now();
    runtime::CivilTime t;
    EXPECT_TRUE(runtime::ParseClockText(now, t)) << now;
    // One reading against itself, since a second reading could fall in the next second and differ
    // by 1.
    EXPECT_EQ(runtime::DateDiffSeconds(now, now), 0);
    const int ms = runtime::SystemClock().MillisecondsToNextSecond();
    EXPECT_GE(ms, 1);
    EXPECT_LE(ms, 1000);
}

}  // namespace
