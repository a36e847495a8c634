// SPDX-License-Identifier: GPL-3.0-or-later
// The numeric-text rules the window relies on: when a text counts as a
// number, the value of its leading decimal number, and how a single-precision
// value is written back as text.
#pragma once

#include <string>

namespace runtime {

// True when the whole text, blanks around it aside, reads as one decimal
// number: an optional sign, digits with at most one decimal point (a full stop
// or the given separator), an optional exponent. Empty or blank text is not
// numeric.
bool IsNumeric(const std::string& text, char decimalSeparator = '.');

// The value of the text's leading decimal number, read with a full stop as the
// decimal point; blanks anywhere are skipped, reading stops at the first
// character that cannot continue the number, and a text with no number is 0.
// A number too large for a double comes back as an infinity. A separator
// given besides the full stop also counts as the decimal point (a value
// written with the user's separator reads back whole).
double Val(const std::string& text, char decimalSeparator = '.');

// The shortest decimal text that reads back as the same single-precision
// value, with the given decimal separator and no leading blank.
std::string SingleToText(float value, char decimalSeparator = '.');

}  // namespace runtime
