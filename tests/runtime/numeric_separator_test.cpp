// SPDX-License-Identifier: GPL-3.0-or-later
// A value written with the user's decimal separator reads back whole.
#include "runtime/numeric_text.h"

#include <gtest/gtest.h>

namespace {

TEST(NumericSeparator, ValuesWrittenWithASeparatorReadBackWhole) {
    const struct {
        const char* in;
        char separator;
        double out;
    } cases[] = {
        {"1234,5", ',', 1234.5}, {"1234.5", ',', 1234.5}, {"-0,25", ',', -0.25}, {"1,5e2", ',', 150},
        {"1,2,3", ',', 1.2},     {"1234,5", '.', 1234},   {"12'5", '\'', 12.5},  {",5", ',', 0.5},
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(runtime::Val(c.in, c.separator), c.out) << c.in << " with '" << c.separator << "'";
    // Writer and reader agree for every separator a locale may give.
    for (const char separator : {'.', ',', '\''}) {
        for (const float value : {1234.5f, -0.125f, 7.0f, 16777215.5f, 0.1f}) {
            const std::string text = runtime::SingleToText(value, separator);
            EXPECT_TRUE(runtime::IsNumeric(text, separator)) << text;
            EXPECT_EQ(static_cast<float>(runtime::Val(text, separator)), value) << text;
        }
    }
}

}  // namespace
